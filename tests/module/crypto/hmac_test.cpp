// The HMAC engine against published vectors (RFC 2202, RFC 4231, RFC 7836), OpenSSL's HMAC,
// libgcrypt's HMAC-GOST R 34.11-94 and an HMAC-MD2 composed over nettle's MD2.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "module/crypto/hmac.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_hmac_test {

namespace {

using oracle::Bytes;

// Lets unique_ptr release each state through h_mac_free, also when an ASSERT leaves a test early.
struct Deleter
{
    void operator()(h_mac_state* s) const { h_mac_free(s); }
};
using Hmac = std::unique_ptr<h_mac_state, Deleter>;

// Copies the characters only, with no terminating zero, so Jefe gives 4 bytes.
Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Computes HMAC in one pass: init with the key, one update with all the data, then h_mac_len sizes
// the buffer that dofinal fills. Using EXPECT rather than ASSERT lets the helper return after a
// failure. If h_mac_len fails, len stays 0 and the returned buffer is empty.
Bytes hmac(int32_t hashId, const Bytes& key, const Bytes& data, int32_t sbox = 0)
{
    Hmac s(h_mac_alloc());
    EXPECT_EQ(h_mac_init(s.get(), hashId, key.data(), static_cast<int32_t>(key.size()), sbox), VESTRA_OK);
    EXPECT_EQ(h_mac_update(s.get(), data.data(), static_cast<int32_t>(data.size())), VESTRA_OK);
    int32_t len = 0;
    EXPECT_EQ(h_mac_len(s.get(), &len), VESTRA_OK);
    Bytes out(static_cast<size_t>(len));
    EXPECT_EQ(h_mac_dofinal(s.get(), out.data()), VESTRA_OK);
    return out;
}

// One published case: hash id, key, message and the expected tag in lowercase hex, compared with
// oracle::hex of the result.
struct Vector
{
    const char* name;
    int32_t hashId;
    Bytes key;
    Bytes data;
    const char* expected;
};

const Bytes kHiThere = bytesOf("Hi There");
const Bytes kJefe = bytesOf("Jefe");
const Bytes kWhat = bytesOf("what do ya want for nothing?");
const Bytes kLargeKey = bytesOf("Test Using Larger Than Block-Size Key - Hash Key First");

// The sixth cases use keys longer than the block (80 bytes for 64-byte blocks, 131 for 128-byte
// blocks), so they cover keys that are hashed before padding.
TEST(Hmac, PublishedVectors)
{
    const Vector vectors[] = {
        {"RFC 2202 MD5 1", HMAC_HASH_MD5, Bytes(16, 0x0b), kHiThere, "9294727a3638bb1c13f48ef8158bfc9d"},
        {"RFC 2202 MD5 2", HMAC_HASH_MD5, kJefe, kWhat, "750c783e6ab0b503eaa86e310a5db738"},
        {"RFC 2202 MD5 6", HMAC_HASH_MD5, Bytes(80, 0xaa), kLargeKey, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {"RFC 2202 SHA-1 1", HMAC_HASH_SHA1, Bytes(20, 0x0b), kHiThere,
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"RFC 2202 SHA-1 2", HMAC_HASH_SHA1, kJefe, kWhat, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"RFC 2202 SHA-1 6", HMAC_HASH_SHA1, Bytes(80, 0xaa), kLargeKey,
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"RFC 4231 SHA-224 2", HMAC_HASH_SHA224, kJefe, kWhat,
         "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
        {"RFC 4231 SHA-256 2", HMAC_HASH_SHA256, kJefe, kWhat,
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"RFC 4231 SHA-384 2", HMAC_HASH_SHA384, kJefe, kWhat,
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
        {"RFC 4231 SHA-512 2", HMAC_HASH_SHA512, kJefe, kWhat,
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {"RFC 4231 SHA-224 6", HMAC_HASH_SHA224, Bytes(131, 0xaa), kLargeKey,
         "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
        {"RFC 4231 SHA-256 6", HMAC_HASH_SHA256, Bytes(131, 0xaa), kLargeKey,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"RFC 4231 SHA-384 6", HMAC_HASH_SHA384, Bytes(131, 0xaa), kLargeKey,
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
        {"RFC 4231 SHA-512 6", HMAC_HASH_SHA512, Bytes(131, 0xaa), kLargeKey,
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {"RFC 7836 A.1.1", HMAC_HASH_STREEBOG_256,
         oracle::unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"),
         oracle::unhex("0126bdb87800af214341456563780100"),
         "a1aa5f7de402d7b3d323f2991c8d4534013137010a83754fd0af6d7cd4922ed9"},
        {"RFC 7836 A.1.2", HMAC_HASH_STREEBOG_512,
         oracle::unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"),
         oracle::unhex("0126bdb87800af214341456563780100"),
         "a59bab22ecae19c65fbde6e5f4e9f5d8549d31f037f9df9b905500e171923a77"
         "3d5f1530f2ed7e964cb2eedc29e9ad2f3afe93b2814f79f5000ffc0366c251e6"},
    };
    // The vector name goes into the failure message so a mismatch names its case.
    for (const auto& v : vectors) {
        EXPECT_EQ(oracle::hex(hmac(v.hashId, v.key, v.data)), v.expected) << v.name;
    }
}

// block is the hash's input block length in bytes; the key lengths are chosen around it.
struct Hash
{
    int32_t id;
    const char* evp; // OpenSSL's digest name
    size_t block;
};

// Each hash paired with its EVP name. The GOST R 34.11-94 block is 32 bytes, Streebog's 64, and
// SHA-384/512's 128.
const Hash kHashes[] = {
    {HMAC_HASH_MD5, "MD5", 64},
    {HMAC_HASH_SHA1, "SHA1", 64},
    {HMAC_HASH_SHA224, "SHA224", 64},
    {HMAC_HASH_SHA256, "SHA256", 64},
    {HMAC_HASH_SHA384, "SHA384", 128},
    {HMAC_HASH_SHA512, "SHA512", 128},
    {HMAC_HASH_GOST3411_94, "md_gost94", 32},
    {HMAC_HASH_STREEBOG_256, "md_gost12_256", 64},
    {HMAC_HASH_STREEBOG_512, "md_gost12_512", 64},
};

// Key lengths around the block length, data of several lengths, against OpenSSL's HMAC. For
// GOST R 34.11-94 the digests go in the RFC 4357 byte order with the CryptoPro S-box set.
TEST(Hmac, AgreesWithOpenSsl)
{
    // A fixed seed makes every run draw the same keys and messages.
    oracle::SeededBytes rng(0x4a01);
    for (const auto& h : kHashes) {
        // Keys up to block bytes are used as given, and longer ones are hashed first. For SHA-256
        // this gives 1, 63, 64, 65, 192 and 256 bytes.
        for (size_t keyLen : {size_t{1}, h.block - 1, h.block, h.block + 1, 3 * h.block, size_t{256}}) {
            for (size_t dataLen : {size_t{1}, size_t{55}, h.block, size_t{300}}) {
                const Bytes key = rng.next(keyLen);
                const Bytes data = rng.next(dataLen);
                // Only GOST R 34.11-94 takes an S-box set; every other hash gets 0.
                const int32_t sbox = h.id == HMAC_HASH_GOST3411_94 ? LIB_PARAM_SBOX_GOST3411_CRYPTOPRO : 0;
                EXPECT_EQ(oracle::hex(hmac(h.id, key, data, sbox)),
                          oracle::hex(oracle::evpMac("HMAC", h.evp, key, data)))
                    << h.evp << " key " << keyLen << " data " << dataLen;
            }
        }
    }
}

// HMAC-GOST R 34.11-94 agrees with libgcrypt's CryptoPro HMAC too, also when the caller gives
// no S-box set (the CryptoPro set applies).
TEST(Hmac, Gost94AgreesWithLibgcrypt)
{
    oracle::SeededBytes rng(0x4a02);
    for (size_t keyLen : {size_t{32}, size_t{33}, size_t{100}}) {
        const Bytes key = rng.next(keyLen);
        const Bytes data = rng.next(77);
        // The reference is computed once per key. Both calls below must equal it: one naming the
        // CryptoPro set and one passing 0.
        const std::string ref = oracle::hex(oracle::gcryptMac(GCRY_MAC_HMAC_GOSTR3411_CP, key, data));
        EXPECT_EQ(oracle::hex(hmac(HMAC_HASH_GOST3411_94, key, data, LIB_PARAM_SBOX_GOST3411_CRYPTOPRO)),
                  ref);
        EXPECT_EQ(oracle::hex(hmac(HMAC_HASH_GOST3411_94, key, data, 0)), ref);
    }
    // The test parameter set gives another value.
    EXPECT_NE(hmac(HMAC_HASH_GOST3411_94, Bytes(32, 1), Bytes(10, 2), LIB_PARAM_SBOX_GOST3411_TEST),
              hmac(HMAC_HASH_GOST3411_94, Bytes(32, 1), Bytes(10, 2), LIB_PARAM_SBOX_GOST3411_CRYPTOPRO));
}

// MD2 has a 16-byte block: a 17-byte key is hashed first. Reference composed over nettle's MD2.
TEST(Hmac, Md2AgainstNettle)
{
    oracle::SeededBytes rng(0x4a03);
    for (size_t keyLen : {size_t{5}, size_t{16}, size_t{17}, size_t{100}}) {
        Bytes key = rng.next(keyLen);
        const Bytes data = rng.next(40);
        const Bytes originalKey = key;
        // Keys over the 16-byte block are replaced by their MD2 digest, so the 17- and 100-byte
        // keys become 16 bytes. Shorter keys are zero-padded to 16.
        if (key.size() > 16) {
            key = oracle::nettleDigest("md2", key);
        }
        key.resize(16, 0);
        Bytes inner(16), outer(16);
        // Builds the inner and outer pads, each key byte XOR 0x36 and XOR 0x5c.
        for (size_t i = 0; i < 16; ++i) {
            inner[i] = key[i] ^ 0x36;
            outer[i] = key[i] ^ 0x5c;
        }
        // The inner hash covers the inner pad followed by data. The outer hash covers the outer
        // pad followed by that 16-byte inner digest.
        inner.insert(inner.end(), data.begin(), data.end());
        const Bytes innerDigest = oracle::nettleDigest("md2", inner);
        outer.insert(outer.end(), innerDigest.begin(), innerDigest.end());
        // The engine gets the original key, so its own long-key hashing is what is checked.
        EXPECT_EQ(oracle::hex(hmac(HMAC_HASH_MD2, originalKey, data)),
                  oracle::hex(oracle::nettleDigest("md2", outer)))
            << keyLen;
    }
}

// A 100-byte key exceeds the 64-byte SHA-256 block, so HMAC under it must equal HMAC under its
// 32-byte digest.
TEST(Hmac, LongKeyEqualsItsDigest)
{
    oracle::SeededBytes rng(0x4a04);
    const Bytes key = rng.next(100);
    const Bytes data = rng.next(33);
    EXPECT_EQ(hmac(HMAC_HASH_SHA256, key, data),
              hmac(HMAC_HASH_SHA256, oracle::evpDigest("SHA256", key), data));
}

// After a final step the state computes the next message under the same key.
TEST(Hmac, SecondMessageUnderTheSameKey)
{
    oracle::SeededBytes rng(0x4a05);
    for (const auto& h : kHashes) {
        const Bytes key = rng.next(20);
        const Bytes first = rng.next(70);
        const Bytes second = rng.next(30);
        Hmac s(h_mac_alloc());
        const int32_t sbox = h.id == HMAC_HASH_GOST3411_94 ? LIB_PARAM_SBOX_GOST3411_CRYPTOPRO : 0;
        ASSERT_EQ(h_mac_init(s.get(), h.id, key.data(), 20, sbox), VESTRA_OK);
        // HMAC_MAX_DIGEST bytes hold any hash's tag; the buffer is trimmed to the real length only
        // at the end.
        Bytes out(HMAC_MAX_DIGEST);
        ASSERT_EQ(h_mac_update(s.get(), first.data(), 70), VESTRA_OK);
        ASSERT_EQ(h_mac_dofinal(s.get(), out.data()), VESTRA_OK);
        // Update after dofinal is accepted. The second tag equals a fresh HMAC of second alone, so
        // dofinal returns the state to the keyed start rather than carrying the first message on.
        ASSERT_EQ(h_mac_update(s.get(), second.data(), 30), VESTRA_OK);
        ASSERT_EQ(h_mac_dofinal(s.get(), out.data()), VESTRA_OK);
        int32_t len = 0;
        // h_mac_len still answers after dofinal.
        ASSERT_EQ(h_mac_len(s.get(), &len), VESTRA_OK);
        out.resize(static_cast<size_t>(len));
        EXPECT_EQ(oracle::hex(out), oracle::hex(oracle::evpMac("HMAC", h.evp, key, second))) << h.evp;
    }
}

TEST(Hmac, Refusals)
{
    Hmac s(h_mac_alloc());
    const Bytes key(16, 7);
    uint8_t out[HMAC_MAX_DIGEST];
    int32_t len = 0;
    // An unused state rejects update, dofinal and len.
    EXPECT_EQ(h_mac_update(s.get(), key.data(), 16), VESTRA_E_WRONG_CONTEXT) << "not initialised";
    EXPECT_EQ(h_mac_dofinal(s.get(), out), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(h_mac_len(s.get(), &len), VESTRA_E_WRONG_CONTEXT);
    // Hash ids 0 and 11 are refused as unknown algorithms. S-box 9 and key length -1 are refused
    // as bad parameters.
    EXPECT_EQ(h_mac_init(s.get(), 0, key.data(), 16, 0), VESTRA_E_ALG);
    EXPECT_EQ(h_mac_init(s.get(), 11, key.data(), 16, 0), VESTRA_E_ALG);
    EXPECT_EQ(h_mac_init(s.get(), HMAC_HASH_GOST3411_94, key.data(), 16, 9), VESTRA_E_PARAM);
    EXPECT_EQ(h_mac_init(s.get(), HMAC_HASH_SHA1, key.data(), -1, 0), VESTRA_E_PARAM);
    // The failed inits above left no key, so update is still refused.
    EXPECT_EQ(h_mac_update(s.get(), key.data(), 16), VESTRA_E_WRONG_CONTEXT)
        << "a refused init leaves no key";
    // A null state is refused as a wrong context.
    EXPECT_EQ(h_mac_init(nullptr, HMAC_HASH_SHA1, key.data(), 16, 0), VESTRA_E_WRONG_CONTEXT);
    // Null data with a length is refused and absorbs nothing.
    ASSERT_EQ(h_mac_init(s.get(), HMAC_HASH_SHA1, key.data(), 16, 0), VESTRA_OK);
    EXPECT_EQ(h_mac_update(s.get(), nullptr, 5), VESTRA_E_WRONG_CONTEXT);
    // Null data with length 0 is accepted as an empty update.
    EXPECT_EQ(h_mac_update(s.get(), nullptr, 0), VESTRA_OK);
    ASSERT_EQ(h_mac_update(s.get(), key.data(), 3), VESTRA_OK);
    ASSERT_EQ(h_mac_dofinal(s.get(), out), VESTRA_OK);
    // The first 20 bytes are the SHA-1 tag. They match HMAC over only the three bytes of 7, so the
    // refused null update added nothing.
    EXPECT_EQ(oracle::hex(Bytes(out, out + 20)),
              oracle::hex(oracle::evpMac("HMAC", "SHA1", key, Bytes(3, 7))));
}

} // namespace

} // namespace crypto_hmac_test
