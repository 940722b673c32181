// Key derivation: RFC 7836's KDF vector, KDF_TREE and the HMACs against OpenSSL's HMAC, the RFC 4357
// KEK diversification against libgcrypt's CFB, the GOST R 34.11-94 derivations composed from
// OpenSSL's digest, and the keys ka_session_key adds.

#include <gcrypt.h>
#include <gtest/gtest.h>

#include "module/crypto/kdf.h"
#include "module/crypto/sbox_param.h"
#include "tests/module/crypto/KdfOracle.h"
#include "tests/module/crypto/ListsFixture.h"
#include "tests/module/oracle/Oracle.h"

namespace vardo_test {
namespace crypto_kdf_test {
namespace {

using oracle::Bytes;
using oracle::unhex;

// Takes data by value so the caller's copy is untouched, then XORs every byte with pad; hmacGost94
// uses it to build the 0x36 inner and 0x5c outer keys.
Bytes xorWith(Bytes data, uint8_t pad)
{
    for (auto& b : data) {
        b ^= pad;
    }
    return data;
}

// GOST R 34.11-94 with the CryptoPro S-box set (lib_param 7), in the RFC 4357 byte order.
Bytes gost94(const Bytes& data)
{
    return oracle::evpDigest("md_gost94", data);
}

// HMAC over that hash, composed by hand (RFC 2104, block 32 bytes, inner digest as written).
Bytes hmacGost94(Bytes key, const Bytes& data)
{
    // Keys longer than the 32-byte block are first replaced by their digest, and shorter ones are
    // zero-padded by the resize below. For example, a 33-byte key becomes its 32-byte hash, and a
    // 16-byte key gains 16 zero bytes.
    if (key.size() > 32) {
        key = gost94(key);
    }
    key.resize(32, 0);
    // Computes H((K xor 0x5c) || H((K xor 0x36) || data)). The inner hash must be finished before
    // it is appended to the outer key block.
    return gost94(cat({xorWith(key, 0x5c), gost94(cat({xorWith(key, 0x36), data}))}));
}

// Key and seed of the RFC 7836 KDF vector checked in Rfc7836Kdf256ForTypes3And4.
const Bytes kRfcKey = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const Bytes kRfcSeed = unhex("af21434145656378");

class Kdf : public ListsTest
{
protected:
    // Imports base as a shared secret and asks ka_session_key for a generic session key. It reads
    // the new key back at the length its own fields report, so the result length is whatever the
    // derivation chose. The default param is the CryptoPro hash S-box set.
    Bytes derived(const Bytes& base, int32_t kdfType, const Bytes& seed,
                  int32_t param = LIB_PARAM_SBOX_GOST3411_CRYPTOPRO)
    {
        key_handle in = addKey(base, LIB_KEY_SHARED_SECRET, 0);
        key_handle out = 0;
        EXPECT_EQ(ka_session_key(in, kdfType, param, seed.data(), static_cast<int32_t>(seed.size()),
                                 SESSION_KEY_GENERIC, &out),
                  VESTRA_OK)
            << "kdf_type " << kdfType;
        // When the call leaves out at 0, reading is skipped and an empty value is returned, so the
        // failed EXPECT above is what gets reported.
        Bytes value = out ? readValue(out, fields(out).length) : Bytes{};
        EXPECT_EQ(fields(out).type, LIB_KEY_GENERIC);
        return value;
    }
};

TEST_F(Kdf, Rfc7836Kdf256ForTypes3And4)
{
    const Bytes expected = unhex("a1aa5f7de402d7b3d323f2991c8d4534013137010a83754fd0af6d7cd4922ed9");
    // Both kdf types must give the published vector for the same key and seed.
    EXPECT_EQ(oracle::hex(derived(kRfcKey, KDF_GOSTR3411_2012_256, kRfcSeed)), oracle::hex(expected));
    EXPECT_EQ(oracle::hex(derived(kRfcKey, KDF_GOSTR3411_2012_256_B, kRfcSeed)), oracle::hex(expected));
}

TEST_F(Kdf, TreeCountersOfTwoToFourBytesAgainstOpenSslHmac)
{
    oracle::SeededBytes rng(21);
    for (int32_t r = 2; r <= 4; ++r) {
        // Key and seed lengths are drawn afresh for each counter width, so each width sees
        // different input sizes.
        const Bytes key = rng.next(32 + rng.below(33)), seed = rng.next(rng.below(40));
        Bytes counter(static_cast<size_t>(r), 0);
        // The counter is r bytes, big-endian, holding 1. For example, r = 3 gives 00 00 01.
        counter.back() = 1;
        // KDF_TREE input: counter || label || 0x00 || seed || L, where L = 0x01 0x00 = 256 bits,
        // one HMAC block.
        const Bytes expected = hmacStreebog(key, cat({counter, kLabel, {0}, seed, {0x01, 0x00}}));
        // Assumes the R2, R3 and R4 type constants are consecutive, so R2 + r - 2 selects the type
        // for width r.
        EXPECT_EQ(oracle::hex(derived(key, KDF_TREE_2012_256_R2 + r - 2, seed)), oracle::hex(expected)) << r;
    }
    // Two blocks: the second counts 2.
    const Bytes key = rng.next(32), seed = rng.next(8);
    Bytes out(64);
    // The 512 and the 1 match the L field 0x02 0x00 and the one-byte counters in the expected
    // value below.
    ASSERT_EQ(kdf_2012_tree(key.data(), 32, 512, 1, seed.data(), 8, out.data()), VESTRA_OK);
    // The 64 bytes are two 32-byte HMAC blocks, with counters 1 and 2 and the same L of 512 in
    // each.
    EXPECT_EQ(oracle::hex(out),
              oracle::hex(cat({hmacStreebog(key, cat({{1}, kLabel, {0}, seed, {0x02, 0x00}})),
                               hmacStreebog(key, cat({{2}, kLabel, {0}, seed, {0x02, 0x00}}))})));
}

TEST_F(Kdf, Hmac256KeyLengths)
{
    const Bytes data = unhex("0126bdb87800af21434145656378");
    // Lengths 32, 48 and 64 must be accepted; each key is drawn from a generator seeded with its
    // own length.
    for (size_t length : {32u, 48u, 64u}) {
        const Bytes key = oracle::SeededBytes(length).next(length);
        Bytes out(32);
        ASSERT_EQ(
            hmac256_gostr3411_2012(key.data(), static_cast<int32_t>(length), data.data(), 14, out.data()),
            VESTRA_OK);
        EXPECT_EQ(out, hmacStreebog(key, data)) << length;
    }
    // Lengths just outside that range, 31 and 65, are refused with VESTRA_E_PARAM.
    for (size_t length : {31u, 65u}) {
        const Bytes key(length, 7);
        Bytes out(32);
        EXPECT_EQ(
            hmac256_gostr3411_2012(key.data(), static_cast<int32_t>(length), data.data(), 14, out.data()),
            VESTRA_E_PARAM)
            << length;
    }
}

TEST_F(Kdf, HmacGost94EqualsOpenSslAndTheComposition)
{
    oracle::SeededBytes rng(2104);
    // Keys of 1, 16 and 32 bytes take the zero-pad branch of hmacGost94, while keys of 33 and 70
    // bytes are hashed down first.
    for (size_t keyLength : {1u, 16u, 32u, 33u, 70u}) {
        const Bytes key = rng.next(keyLength), data = rng.next(rng.below(100));
        Bytes out(32);
        ASSERT_EQ(hmac_gostr3411(LIB_PARAM_SBOX_GOST3411_CRYPTOPRO, key.data(),
                                 static_cast<int32_t>(keyLength), data.data(),
                                 static_cast<int32_t>(data.size()), out.data()),
                  VESTRA_OK);
        // The output is compared against two independent references: OpenSSL's HMAC and the
        // hand-written composition.
        EXPECT_EQ(oracle::hex(out), oracle::hex(oracle::evpMac("HMAC", "md_gost94", key, data))) << keyLength;
        EXPECT_EQ(oracle::hex(out), oracle::hex(hmacGost94(key, data))) << keyLength;
    }
    Bytes out(32);
    // An unknown S-box set (9) is refused even with null buffers and zero lengths.
    EXPECT_EQ(hmac_gostr3411(9, nullptr, 0, nullptr, 0, out.data()), VESTRA_E_PARAM);
}

TEST_F(Kdf, Gost94DerivationsComposedFromOpenSslDigest)
{
    oracle::SeededBytes rng(94);
    for (size_t keyLength : {16u, 32u, 45u}) {
        const Bytes key = rng.next(keyLength), seed = rng.next(8);
        // KDF_GOST3411_94 is the plain hash of key || seed.
        EXPECT_EQ(oracle::hex(derived(key, KDF_GOST3411_94, seed)), oracle::hex(gost94(cat({key, seed}))));
        // The second HMAC is keyed with the first 32 key bytes; a shorter key is zero-padded.
        Bytes first32 = key;
        first32.resize(32, 0);
        // The inner HMAC takes the whole key. For example, a 45-byte key is hashed inside
        // hmacGost94, while the outer HMAC uses only its first 32 bytes.
        const Bytes expected = hmacGost94(first32, cat({hmacGost94(key, seed), seed}));
        EXPECT_EQ(oracle::hex(derived(key, KDF_HMAC_GOST3411_94_2, seed)), oracle::hex(expected))
            << keyLength;
    }
    // The test S-box set agrees with libgcrypt's GOST R 34.11-94.
    const Bytes key = rng.next(32), seed = rng.next(8);
    EXPECT_EQ(oracle::hex(derived(key, KDF_GOST3411_94, seed, LIB_PARAM_SBOX_GOST3411_TEST)),
              oracle::hex(oracle::gcryptDigest(GCRY_MD_GOSTR3411_94, cat({key, seed}))));
}

// Called directly, so nothing pads the key but the derivation itself: the bytes after a short key
// are not zero here, and the second HMAC must not see them.
TEST(Kdf2001_2, ShortKeyIsZeroPaddedNotReadPastItsEnd)
{
    oracle::SeededBytes rng(4215);
    const Bytes seed = rng.next(8);
    for (size_t keyLength : {1u, 16u, 31u}) {
        Bytes buffer = rng.next(keyLength);
        const Bytes key = buffer;
        // Fills everything after the key with 0xa5 up to 64 bytes. For example, a 16-byte key is
        // followed by 48 bytes of 0xa5, so any read past keyLength would change the output.
        buffer.resize(64, 0xa5);
        Bytes padded = key;
        padded.resize(32, 0);
        Bytes out(32);
        ASSERT_EQ(kdf_2001_2(LIB_PARAM_SBOX_GOST3411_CRYPTOPRO, buffer.data(),
                             static_cast<int32_t>(keyLength), seed.data(), static_cast<int32_t>(seed.size()),
                             out.data()),
                  VESTRA_OK);
        EXPECT_EQ(oracle::hex(out), oracle::hex(hmacGost94(padded, cat({hmacGost94(key, seed), seed}))))
            << keyLength;
    }
}

TEST_F(Kdf, CryptoProDiversificationAgainstLibgcryptCfb)
{
    oracle::SeededBytes rng(4357);
    // Pairs each library S-box parameter with the OID string that libgcrypt's cipher needs for the
    // same set.
    const struct
    {
        int32_t param;
        const char* oid;
    } sets[] = {{LIB_PARAM_SBOX_CRYPTOPRO_A, "1.2.643.2.2.31.1"},
                {LIB_PARAM_SBOX_CRYPTOPRO_B, "1.2.643.2.2.31.2"}};
    for (const auto& set : sets) {
        const Bytes key = rng.next(32);
        // Uses a random UKM, an all-zero UKM and an all-0xff UKM, so the edge values of the
        // diversification input are covered.
        for (const Bytes& ukm : {rng.next(8), Bytes(8, 0), Bytes(8, 0xff)}) {
            EXPECT_EQ(oracle::hex(derived(key, KDF_CRYPTOPRO_KEK, ukm, set.param)),
                      oracle::hex(diversified(key, ukm, set.oid)))
                << set.oid << " ukm " << oracle::hex(ukm);
        }
    }
}

TEST_F(Kdf, SessionKeyKindsTakeTheirLength)
{
    const Bytes base = oracle::SeededBytes(9).next(32);
    const struct
    {
        int32_t kind;
        uint8_t type;
        int32_t length;
    } rows[] = {{SESSION_KEY_GENERIC, LIB_KEY_GENERIC, 32},
                {SESSION_KEY_GOST28147, LIB_KEY_GOST28147, 32},
                {SESSION_KEY_AES128, LIB_KEY_AES128, 16},
                {SESSION_KEY_AES192, LIB_KEY_AES192, 24},
                {SESSION_KEY_DES3, LIB_KEY_DES3, 24}};
    key_handle in = addKey(base, LIB_KEY_SHARED_SECRET, 0);
    // The expected value is the one-block KDF_TREE output (counter 1, L = 256) over kRfcSeed. Each
    // kind must keep a prefix of it; for example, AES128 keeps the first 16 bytes and DES3 the
    // first 24.
    const Bytes derivedValue = hmacStreebog(base, cat({{1}, kLabel, {0}, kRfcSeed, {0x01, 0x00}}));
    for (const auto& row : rows) {
        key_handle out = 0;
        ASSERT_EQ(ka_session_key(in, KDF_GOSTR3411_2012_256, 0, kRfcSeed.data(), 8, row.kind, &out),
                  VESTRA_OK);
        const KeyFields f = fields(out);
        EXPECT_EQ(f.type, row.type) << row.kind;
        EXPECT_EQ(f.length, row.length) << row.kind;
        // The derived key's param is always 0, whatever the kind.
        EXPECT_EQ(f.param, 0);
        EXPECT_EQ(readValue(out, row.length), Bytes(derivedValue.begin(), derivedValue.begin() + row.length));
    }
    // kdf_type 0 copies the base key with its own length.
    const Bytes odd = oracle::SeededBytes(10).next(13);
    key_handle oddKey = addKey(odd, LIB_KEY_SHARED_SECRET, 0), copy = 0;
    ASSERT_EQ(ka_session_key(oddKey, KDF_NONE, 0, nullptr, 0, SESSION_KEY_GENERIC, &copy), VESTRA_OK);
    EXPECT_EQ(fields(copy).length, 13);
    EXPECT_EQ(readValue(copy, 13), odd);
}

TEST_F(Kdf, FailuresAddNoKey)
{
    // The 16-byte base is too short for the HMAC-based types and too short for a 32-byte GOST key,
    // which is what the matching rows rely on.
    key_handle in = addKey(Bytes(16, 1), LIB_KEY_SHARED_SECRET, 0);
    const Bytes ukm(8, 3);
    const struct
    {
        const char* name;
        key_handle base;
        int32_t kdfType, param, seedLength, kind;
        uint32_t status;
    } rows[] = {
        {"unknown base key", 0x7ffffff0, KDF_GOSTR3411_2012_256, 0, 8, 1, VESTRA_E_NO_KEY},
        {"kdf_type 9", in, 9, 0, 8, 1, VESTRA_E_PARAM},
        {"kdf_type -1", in, -1, 0, 8, 1, VESTRA_E_PARAM},
        {"HMAC key of 16 bytes", in, KDF_GOSTR3411_2012_256, 0, 8, 1, VESTRA_E_PARAM},
        {"S-box set 9", in, KDF_CRYPTOPRO_KEK, 9, 8, 1, VESTRA_E_PARAM},
        {"UKM of 7 bytes", in, KDF_CRYPTOPRO_KEK, 3, 7, 1, VESTRA_E_PARAM},
        {"unknown kind", in, KDF_CRYPTOPRO_KEK, 3, 8, 5, VESTRA_E_ALG},
        {"16 bytes for a GOST key", in, KDF_NONE, 0, 0, SESSION_KEY_GOST28147, VESTRA_E_PARAM},
    };
    for (const auto& row : rows) {
        key_handle out = 0;
        EXPECT_EQ(
            ka_session_key(row.base, row.kdfType, row.param, ukm.data(), row.seedLength, row.kind, &out),
            row.status)
            << row.name;
        EXPECT_EQ(out, 0) << row.name;
        // Only the base key sits in the list, so khead->next stays null; any key added by a failed
        // call would give the list a second node.
        EXPECT_EQ(khead->next, nullptr) << row.name << ": a key was added";
    }
}

} // namespace
} // namespace crypto_kdf_test
} // namespace vardo_test
