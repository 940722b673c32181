// GOST 28147-89 ECB, counter mode, CFB and MAC, with and without key meshing, against libgcrypt and
// OpenSSL's GOST provider.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "module/crypto/gost28147.h"
#include "module/crypto/vestra_api.h"
#include "pki/gostcore/gost_sboxes.h"
#include "tests/module/crypto/MallocHook.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_gost28147_test {

namespace {

using oracle::Bytes;

struct SboxSet
{
    // Used only to label failures, through SCOPED_TRACE and streamed messages.
    const char* name;
    // Handed to every init call. gcryptMeshes compares this pointer by address, and the
    // copied-table test reads 128 bytes starting here.
    const uint8_t* sbox;
    // Selects the matching table inside libgcrypt through the oracle helpers. The engine test also
    // exports it as CRYPT_PARAMS.
    const char* oid;
};

// The tests pick entries by position: index 1 is Gost28147_Test, index 2 is CryptoPro_A and index
// 7 is TC26_Z. Reordering or inserting entries silently changes which set those tests cover.
const SboxSet kSets[] = {
    {"GostR3411_94_Test", SBOXS_DEFAULT_1, "1.2.643.2.2.30.0"},
    {"Gost28147_Test", SBOXS_DEFAULT_2, "1.2.643.2.2.31.0"},
    {"CryptoPro_A", SBOXS_DEFAULT_3, "1.2.643.2.2.31.1"},
    {"CryptoPro_B", SBOXS_DEFAULT_4, "1.2.643.2.2.31.2"},
    {"CryptoPro_C", SBOXS_DEFAULT_5, "1.2.643.2.2.31.3"},
    {"CryptoPro_D", SBOXS_DEFAULT_6, "1.2.643.2.2.31.4"},
    {"GostR3411_94_CryptoPro", SBOXS_DEFAULT_7, "1.2.643.2.2.30.1"},
    {"TC26_Z", SBOXS_DEFAULT_8, "1.2.643.7.1.2.5.1.1"},
};

// Lengths around the meshing points (every 1024 bytes) and a few odd ones.
const size_t kLengths[] = {0,    1,    7,    8,    9,    15,   16,   17,   100,
                           1016, 1023, 1024, 1025, 1032, 2047, 2048, 2049, 3000};

// Adapts each C free function to std::unique_ptr, so every state is released when a test leaves
// scope, including early returns from a failed ASSERT.
template <class T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using Ecb = std::unique_ptr<gost28147_ecb_state, Deleter<gost28147_ecb_state, gost28147_ecb_free>>;
using Ctr = std::unique_ptr<gost28147_ctr_state, Deleter<gost28147_ctr_state, gost28147_ctr_free>>;
using Cfb = std::unique_ptr<gost28147_cfb_state, Deleter<gost28147_cfb_state, gost28147_cfb_free>>;
using Mac = std::unique_ptr<gost28147_mac_state, Deleter<gost28147_mac_state, gost28147_mac_free>>;

// Feeds data in random pieces (empty ones included) so the stream carry-over is exercised.
template <class Fn> void inPieces(oracle::SeededBytes& rng, size_t length, Fn&& fn)
{
    // With length 0 the loop body never runs, so fn is never called and the callers return an
    // empty output without any crypt call.
    size_t done = 0;
    while (done < length) {
        // When rng.below(4) yields 0 the piece is empty. This checks that a zero-length call
        // leaves the state alone. Otherwise the piece is 1 plus a draw bounded by the remaining
        // length and 70.
        size_t piece = rng.below(4) == 0 ? 0 : 1 + rng.below(std::min<size_t>(length - done, 70));
        fn(done, piece);
        done += piece;
    }
}

Bytes ctrCrypt(const SboxSet& set, const Bytes& key, const Bytes& iv, const Bytes& data, bool mesh,
               oracle::SeededBytes& rng)
{
    // Every call builds a fresh state, so two calls with the same key and IV start from the same
    // counter.
    Ctr s(gost28147_ctr_alloc());
    // EXPECT rather than ASSERT, so a failure is reported and a result is still returned for the
    // caller's comparison.
    EXPECT_EQ(gost28147_ctr_init(s.get(), set.sbox, iv.data(), key.data(), mesh), VESTRA_OK);
    Bytes out(data.size());
    inPieces(rng, data.size(), [&](size_t at, size_t n) {
        EXPECT_EQ(gost28147_ctr_crypt(s.get(), data.data() + at, out.data() + at, static_cast<uint32_t>(n)),
                  VESTRA_OK);
    });
    return out;
}

Bytes cfbCrypt(const SboxSet& set, const Bytes& key, const Bytes& iv, const Bytes& data, bool mesh, int dir,
               oracle::SeededBytes& rng)
{
    Cfb s(gost28147_cfb_alloc());
    // dir 0 encrypts and dir 1 decrypts. The CFB test checks this by feeding dir 1 the expected
    // ciphertext and getting the plaintext back.
    EXPECT_EQ(gost28147_cfb_init(s.get(), set.sbox, dir, iv.data(), key.data(), mesh), VESTRA_OK);
    Bytes out(data.size());
    inPieces(rng, data.size(), [&](size_t at, size_t n) {
        EXPECT_EQ(gost28147_cfb_crypt(s.get(), data.data() + at, out.data() + at, static_cast<uint32_t>(n)),
                  VESTRA_OK);
    });
    return out;
}

Bytes macOf(const SboxSet& set, const Bytes& key, const Bytes& data, bool mesh, oracle::SeededBytes& rng)
{
    Mac s(gost28147_mac_alloc());
    EXPECT_EQ(gost28147_mac_init(s.get(), set.sbox, key.data(), mesh), VESTRA_OK);
    inPieces(rng, data.size(), [&](size_t at, size_t n) {
        EXPECT_EQ(gost28147_mac_update(s.get(), data.data() + at, static_cast<uint32_t>(n)), VESTRA_OK);
    });
    // The tag is 4 bytes. References that return longer MACs are cut to their first 4 bytes before
    // comparing.
    Bytes out(4);
    EXPECT_EQ(gost28147_mac_dofinal(s.get(), out.data()), VESTRA_OK);
    return out;
}

Bytes gcryptEcb(const SboxSet& set, const Bytes& key, const Bytes& data, bool encrypt)
{
    // ECB takes no IV, hence the empty vector. The OID tells libgcrypt which table to use.
    return oracle::gcryptCipher(GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, key, {}, data, encrypt, set.oid);
}

Bytes gcryptImit(const SboxSet& set, const Bytes& key, const Bytes& data)
{
    return oracle::gcryptImit(key, data, set.oid);
}

// Counter mode composed from libgcrypt's block cipher: N = E(IV); per block step N, gamma = E(N);
// with meshing, after every 1024 bytes K' = D_K(C) and N = E_K'(N).
Bytes modelCtr(const SboxSet& set, Bytes key, const Bytes& iv, const Bytes& data, bool mesh)
{
    // The counter register starts as the encryption of the IV, not the IV itself.
    Bytes n = gcryptEcb(set, key, iv, true);
    Bytes out(data.size());
    // Reads the little-endian 32-bit half starting at byte at. word(0) is N1 and word(4) is N2.
    auto word = [&](size_t at) {
        return uint32_t(n[at]) | uint32_t(n[at + 1]) << 8 | uint32_t(n[at + 2]) << 16 |
               uint32_t(n[at + 3]) << 24;
    };
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            n[at + i] = uint8_t(v >> (8 * i));
        }
    };
    for (size_t at = 0; at < data.size(); at += 8) {
        // Meshing happens before the blocks at offsets 1024, 2048 and so on, never before the
        // first block. The key is replaced first, and the register is then re-encrypted under the
        // new key. Swapping these two steps would use the old key.
        if (mesh && at > 0 && at % 1024 == 0) {
            // K' = D_K(C): decrypts the 32-byte meshing constant in ECB under the current key.
            key = gcryptEcb(set, key, Bytes(KEY_MESHING_C, KEY_MESHING_C + 32), false);
            n = gcryptEcb(set, key, n, true);
        }
        // N1 += 0x01010101 with ordinary 32-bit wraparound.
        put(0, word(0) + 0x01010101u);
        // N2 += 0x01010104 modulo 2^32 - 1. A carry out of 32 bits is dropped and replaced by +1.
        // Example: N2 = 0xFFFFFFFF gives 0x101010103, then +1 gives 0x101010104, which truncates
        // to 0x01010104.
        uint64_t n2 = uint64_t(word(4)) + 0x01010104u;
        put(4, uint32_t(n2 >= 0x100000000ull ? n2 + 1 : n2));
        Bytes gamma = gcryptEcb(set, key, n, true);
        // A final partial block uses only the leading gamma bytes. The rest of that gamma is
        // discarded because the model always returns afterwards.
        for (size_t i = at; i < std::min(at + 8, data.size()); ++i) {
            out[i] = data[i] ^ gamma[i - at];
        }
    }
    return out;
}

// CFB with meshing composed from libgcrypt's block cipher, for the sets libgcrypt does not mesh under.
Bytes modelMeshedCfb(const SboxSet& set, Bytes key, Bytes reg, const Bytes& data)
{
    // Encryption only. reg starts as the IV and then holds the previous ciphertext block, the
    // usual CFB feedback.
    Bytes out(data.size());
    for (size_t at = 0; at < data.size(); at += 8) {
        // Same meshing point and order as modelCtr: key first, then the feedback register is
        // encrypted under the new key.
        if (at > 0 && at % 1024 == 0) {
            key = gcryptEcb(set, key, Bytes(KEY_MESHING_C, KEY_MESHING_C + 32), false);
            reg = gcryptEcb(set, key, reg, true);
        }
        const Bytes gamma = gcryptEcb(set, key, reg, true);
        for (size_t i = at; i < std::min(at + 8, data.size()); ++i) {
            out[i] = data[i] ^ gamma[i - at];
            // Feeds back ciphertext, not plaintext. That is why the model cannot decrypt without
            // change.
            reg[i - at] = out[i];
        }
    }
    return out;
}

// libgcrypt meshes only under the CryptoPro and TC26 sets.
bool gcryptMeshes(const SboxSet& set)
{
    // Compares addresses, so only the kSets entries themselves are recognised. A copy of one of
    // the tables at another address would count as meshing.
    return set.sbox != SBOXS_DEFAULT_1 && set.sbox != SBOXS_DEFAULT_2 && set.sbox != SBOXS_DEFAULT_7;
}

TEST(Gost28147, EcbEqualsLibgcryptForEverySboxSet)
{
    oracle::SeededBytes rng(28147);
    for (const SboxSet& set : kSets) {
        SCOPED_TRACE(set.name);
        const Bytes key = rng.next(32);
        // Whole blocks only, since ECB refuses partial ones. 375 blocks is 3000 bytes, matching
        // the longest entry of kLengths.
        for (size_t blocks : {1, 2, 3, 4, 5, 127, 128, 129, 375}) {
            const Bytes data = rng.next(8 * blocks);
            for (int dir : {0, 1}) {
                Ecb s(gost28147_ecb_alloc());
                ASSERT_EQ(gost28147_ecb_init(s.get(), set.sbox, dir, key.data()), VESTRA_OK);
                Bytes out(data.size());
                ASSERT_EQ(gost28147_ecb_crypt(s.get(), data.data(), out.data(), uint32_t(out.size())),
                          VESTRA_OK);
                // dir 0 maps to libgcrypt encryption and dir 1 to decryption.
                EXPECT_EQ(oracle::hex(out), oracle::hex(gcryptEcb(set, key, data, dir == 0))) << blocks;
            }
        }
    }
}

TEST(Gost28147, CfbEqualsLibgcryptWithAndWithoutMeshing)
{
    oracle::SeededBytes rng(4357);
    for (const SboxSet& set : kSets) {
        SCOPED_TRACE(set.name);
        for (size_t length : kLengths) {
            const Bytes key = rng.next(32), iv = rng.next(8), data = rng.next(length);
            for (bool mesh : {false, true}) {
                // algo is used only on the libgcrypt branch. For the three hash or test sets the
                // meshed result comes from modelMeshedCfb instead.
                const int algo = mesh ? GCRY_CIPHER_GOST28147_MESH : GCRY_CIPHER_GOST28147;
                const Bytes expected =
                    mesh && !gcryptMeshes(set)
                        ? modelMeshedCfb(set, key, iv, data)
                        : oracle::gcryptCipher(algo, GCRY_CIPHER_MODE_CFB, key, iv, data, true, set.oid);
                EXPECT_EQ(oracle::hex(cfbCrypt(set, key, iv, data, mesh, 0, rng)), oracle::hex(expected))
                    << length << " mesh " << mesh;
                // Decrypting the reference ciphertext with dir 1 must give back the plaintext, so
                // both directions are checked for every length.
                EXPECT_EQ(oracle::hex(cfbCrypt(set, key, iv, expected, mesh, 1, rng)), oracle::hex(data))
                    << length << " mesh " << mesh;
            }
        }
    }
}

TEST(Gost28147, MeshedCfbEqualsOpensslGost89)
{
    oracle::SeededBytes rng(89);
    // Only lengths over 1024 are used, so every case crosses at least one meshing point.
    const SboxSet& z = kSets[7]; // the provider's default parameter set
    for (size_t length : {1025, 2048, 3000}) {
        const Bytes key = rng.next(32), iv = rng.next(8), data = rng.next(length);
        EXPECT_EQ(oracle::hex(cfbCrypt(z, key, iv, data, true, 0, rng)),
                  oracle::hex(oracle::evpCipher("gost89", key, iv, data, true)))
            << length;
    }
}

// The engine takes the S-box set from CRYPT_PARAMS and meshes under every set it knows, the test set
// included.
TEST(Gost28147, MeshedCfbEqualsOpensslEngineUnderCryptParams)
{
    oracle::SeededBytes rng(2);
    const Bytes key = rng.next(32), iv = rng.next(8), data = rng.next(2100);
    // The process id keeps parallel test processes from writing to the same input file.
    const std::string path = testing::TempDir() + "gost89_cfb_in_" + std::to_string(getpid()) + ".bin";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
    fclose(f);
    for (int index : {1, 2, 7}) { // test set, CryptoPro-A, Z (the engine knows no hash S-box sets)
        const SboxSet& set = kSets[index];
        // Set just for the CLI call and unset right after, so the parameter set does not leak into
        // later iterations or tests.
        setenv("CRYPT_PARAMS", set.oid, 1);
        const std::string out = oracle::opensslCli("enc -engine gost -gost89 -K " + oracle::hex(key) +
                                                   " -iv " + oracle::hex(iv) + " -in " + path);
        unsetenv("CRYPT_PARAMS");
        EXPECT_EQ(oracle::hex(cfbCrypt(set, key, iv, data, true, 0, rng)),
                  oracle::hex(Bytes(out.begin(), out.end())))
            << set.name;
    }
    // Removed after the loop. EXPECT failures inside the loop do not skip this.
    std::remove(path.c_str());
}

TEST(Gost28147, MeshedCounterModeEqualsOpenssl)
{
    oracle::SeededBytes rng(1989);
    struct Row
    {
        const char* cipher;
        const SboxSet& set;
    };
    // Each cipher name is paired with the S-box set it is compared under: CryptoPro_A for
    // gost89-cnt and TC26_Z for gost89-cnt-12.
    const Row rows[] = {{"gost89-cnt", kSets[2]}, {"gost89-cnt-12", kSets[7]}};
    for (const Row& row : rows) {
        for (size_t length : kLengths) {
            // The draws come before the length-0 skip, so the random stream for later lengths is
            // the same as if nothing were skipped.
            const Bytes key = rng.next(32), iv = rng.next(8), data = rng.next(length);
            if (length == 0) {
                continue; // the provider refuses empty input
            }
            EXPECT_EQ(oracle::hex(ctrCrypt(row.set, key, iv, data, true, rng)),
                      oracle::hex(oracle::evpCipher(row.cipher, key, iv, data, true)))
                << row.cipher << " " << length;
        }
    }
}

TEST(Gost28147, CounterModeEqualsModelOnLibgcryptForEverySboxSet)
{
    oracle::SeededBytes rng(2023);
    for (const SboxSet& set : kSets) {
        SCOPED_TRACE(set.name);
        // 9 is one block plus a byte. 1025 is one byte past the first meshing point and 2049 one
        // byte past the second.
        for (size_t length : {9, 1025, 2049}) {
            const Bytes key = rng.next(32), iv = rng.next(8), data = rng.next(length);
            for (bool mesh : {false, true}) {
                const Bytes out = ctrCrypt(set, key, iv, data, mesh, rng);
                EXPECT_EQ(oracle::hex(out), oracle::hex(modelCtr(set, key, iv, data, mesh))) << length;
                // Counter mode is its own inverse: the same key and IV applied to the output must
                // restore the input.
                EXPECT_EQ(oracle::hex(ctrCrypt(set, key, iv, out, mesh, rng)), oracle::hex(data)); // decrypts
            }
        }
    }
}

TEST(Gost28147, CounterModeSplitIntoCallsOfThreeZeroSeven)
{
    oracle::SeededBytes rng(10);
    const Bytes key = rng.next(32), iv = rng.next(8), data = rng.next(10);
    // Both states get the same key, IV and set.
    Ctr one(gost28147_ctr_alloc()), split(gost28147_ctr_alloc());
    ASSERT_EQ(gost28147_ctr_init(one.get(), SBOXS_DEFAULT_3, iv.data(), key.data(), 1), VESTRA_OK);
    ASSERT_EQ(gost28147_ctr_init(split.get(), SBOXS_DEFAULT_3, iv.data(), key.data(), 1), VESTRA_OK);
    Bytes a(10), b(10);
    ASSERT_EQ(gost28147_ctr_crypt(one.get(), data.data(), a.data(), 10), VESTRA_OK);
    // After 3 bytes, 5 bytes of the first gamma block remain. The next call must use them before
    // making a new block.
    ASSERT_EQ(gost28147_ctr_crypt(split.get(), data.data(), b.data(), 3), VESTRA_OK);
    // A zero-length call between the pieces must leave the pending gamma and the counter
    // unchanged.
    ASSERT_EQ(gost28147_ctr_crypt(split.get(), data.data() + 3, b.data() + 3, 0), VESTRA_OK);
    ASSERT_EQ(gost28147_ctr_crypt(split.get(), data.data() + 3, b.data() + 3, 7), VESTRA_OK);
    EXPECT_EQ(a, b);
}

TEST(Gost28147, MacEqualsLibgcryptFromNineBytes)
{
    oracle::SeededBytes rng(5830);
    for (const SboxSet& set : kSets) {
        SCOPED_TRACE(set.name);
        for (size_t length : kLengths) {
            // Lengths below 9 fit in one block, the case where results differ from the references
            // per MacOfOneBlockIsNotPaddedToTwo.
            if (length < 9) {
                continue;
            }
            const Bytes key = rng.next(32), data = rng.next(length);
            EXPECT_EQ(oracle::hex(macOf(set, key, data, false, rng)), oracle::hex(gcryptImit(set, key, data)))
                << length;
        }
    }
}

TEST(Gost28147, MeshedMacEqualsOpensslFromNineBytes)
{
    oracle::SeededBytes rng(7836);
    struct Row
    {
        const char* mac;
        const SboxSet& set;
    };
    const Row rows[] = {{"gost-mac", kSets[2]}, {"gost-mac-12", kSets[7]}};
    for (const Row& row : rows) {
        for (size_t length : kLengths) {
            if (length < 9) {
                continue;
            }
            const Bytes key = rng.next(32), data = rng.next(length);
            const Bytes expected = oracle::evpMac(row.mac, "", key, data);
            EXPECT_EQ(oracle::hex(macOf(row.set, key, data, true, rng)),
                      oracle::hex(Bytes(expected.begin(), expected.begin() + 4)))
                << row.mac << " " << length;
        }
    }
}

// Messages of one block keep the stored-container rule: no padding to two blocks. The references pad,
// so their MAC of B is ours of B || 0^8, and ours of B differs.
TEST(Gost28147, MacOfOneBlockIsNotPaddedToTwo)
{
    oracle::SeededBytes rng(8);
    const SboxSet& a = kSets[2];
    const Bytes key = rng.next(32), block = rng.next(8);
    // twoBlocks is block followed by eight zero bytes.
    Bytes twoBlocks = block;
    twoBlocks.resize(16, 0);
    const Bytes reference = oracle::evpMac("gost-mac", "", key, block);
    const Bytes reference4(reference.begin(), reference.begin() + 4);
    // The reference MAC of the single block matches our MAC of the zero-padded 16 bytes.
    EXPECT_EQ(oracle::hex(macOf(a, key, twoBlocks, true, rng)), oracle::hex(reference4));
    EXPECT_NE(oracle::hex(macOf(a, key, block, true, rng)), oracle::hex(reference4));
    // An empty message gives an all-zero tag.
    EXPECT_EQ(oracle::hex(macOf(a, key, {}, true, rng)), "00000000");
}

TEST(Gost28147, MacStartsAfreshAfterDofinal)
{
    oracle::SeededBytes rng(44);
    const Bytes key = rng.next(32), first = rng.next(2100), second = rng.next(1500);
    Mac s(gost28147_mac_alloc());
    ASSERT_EQ(gost28147_mac_init(s.get(), SBOXS_DEFAULT_3, key.data(), 1), VESTRA_OK);
    Bytes out(4);
    // The first message crosses two meshing points, so the key has been replaced before dofinal.
    ASSERT_EQ(gost28147_mac_update(s.get(), first.data(), uint32_t(first.size())), VESTRA_OK);
    ASSERT_EQ(gost28147_mac_dofinal(s.get(), out.data()), VESTRA_OK);
    // After dofinal the same state must MAC the second message as if freshly initialised with the
    // original key. The comparison is with a new state built by macOf.
    ASSERT_EQ(gost28147_mac_update(s.get(), second.data(), uint32_t(second.size())), VESTRA_OK);
    ASSERT_EQ(gost28147_mac_dofinal(s.get(), out.data()), VESTRA_OK);
    EXPECT_EQ(oracle::hex(out), oracle::hex(macOf(kSets[2], key, second, true, rng)));
}

// The named sets run on shared tables; a copy of one at another address is expanded into the state
// and must give the references' results in every mode, also when one state switches between both.
TEST(Gost28147, CopiedSboxSetEqualsLibgcryptInEveryMode)
{
    oracle::SeededBytes rng(2814);
    for (const SboxSet& named : {kSets[0], kSets[2], kSets[7]}) {
        SCOPED_TRACE(named.name);
        // 128 bytes is the table length copied for every set. The copy lives at a different
        // address from the named table.
        const Bytes copy(named.sbox, named.sbox + 128);
        const SboxSet copied{named.name, copy.data(), named.oid};
        const Bytes key = rng.next(32), iv = rng.next(8), data = rng.next(1100);
        Ecb ecb(gost28147_ecb_alloc());
        // One ECB state is initialised with copied, then named, then copied again. Every switch
        // must give libgcrypt's result.
        for (const SboxSet* set : {&copied, &named, &copied}) {
            ASSERT_EQ(gost28147_ecb_init(ecb.get(), set->sbox, 0, key.data()), VESTRA_OK);
            // 1100 - 4 = 1096 bytes, or 137 whole blocks. This trims the 4 trailing bytes that ECB
            // would refuse.
            Bytes out(data.size() - 4);
            ASSERT_EQ(gost28147_ecb_crypt(ecb.get(), data.data(), out.data(), uint32_t(out.size())),
                      VESTRA_OK);
            EXPECT_EQ(oracle::hex(out),
                      oracle::hex(gcryptEcb(named, key, Bytes(data.begin(), data.end() - 4), true)));
        }
        // Counter mode with meshing is compared between the copied and the named table. CFB and
        // MAC below are compared with libgcrypt without meshing.
        EXPECT_EQ(oracle::hex(ctrCrypt(copied, key, iv, data, true, rng)),
                  oracle::hex(ctrCrypt(named, key, iv, data, true, rng)));
        EXPECT_EQ(oracle::hex(cfbCrypt(copied, key, iv, data, false, 0, rng)),
                  oracle::hex(oracle::gcryptCipher(GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CFB, key, iv, data,
                                                   true, named.oid)));
        EXPECT_EQ(oracle::hex(macOf(copied, key, data, false, rng)),
                  oracle::hex(gcryptImit(named, key, data)));
    }
}

TEST(Gost28147, OwnTableOutOfMemoryLeavesStateUninitialised)
{
    oracle::SeededBytes rng(77);
    const Bytes key = rng.next(32), iv = rng.next(8), copy(SBOXS_DEFAULT_3, SBOXS_DEFAULT_3 + 128);
    Ecb ecb(gost28147_ecb_alloc());
    Ctr ctr(gost28147_ctr_alloc());
    Cfb cfb(gost28147_cfb_alloc());
    Mac mac(gost28147_mac_alloc());
    // Each state is first set up successfully with a named set, so the later failures act on
    // states that were usable.
    ASSERT_EQ(gost28147_ecb_init(ecb.get(), SBOXS_DEFAULT_3, 0, key.data()), VESTRA_OK);
    ASSERT_EQ(gost28147_ctr_init(ctr.get(), SBOXS_DEFAULT_3, iv.data(), key.data(), 1), VESTRA_OK);
    ASSERT_EQ(gost28147_cfb_init(cfb.get(), SBOXS_DEFAULT_3, 0, iv.data(), key.data(), 1), VESTRA_OK);
    ASSERT_EQ(gost28147_mac_init(mac.get(), SBOXS_DEFAULT_3, key.data(), 1), VESTRA_OK);
    {
        // The braces limit the allocation failure to the four init calls that expand a copied
        // table.
        vardo_test::MallocFailure failure;
        EXPECT_EQ(gost28147_ecb_init(ecb.get(), copy.data(), 0, key.data()), VESTRA_E_NO_MEMORY);
        EXPECT_EQ(gost28147_ctr_init(ctr.get(), copy.data(), iv.data(), key.data(), 1), VESTRA_E_NO_MEMORY);
        EXPECT_EQ(gost28147_cfb_init(cfb.get(), copy.data(), 0, iv.data(), key.data(), 1),
                  VESTRA_E_NO_MEMORY);
        EXPECT_EQ(gost28147_mac_init(mac.get(), copy.data(), key.data(), 1), VESTRA_E_NO_MEMORY);
    }
    uint8_t block[8] = {0}, out[8];
    // A failed re-init does not leave the earlier setup usable: every mode refuses work
    // afterwards.
    EXPECT_EQ(gost28147_ecb_crypt(ecb.get(), block, out, 8), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost28147_ctr_crypt(ctr.get(), block, out, 8), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost28147_cfb_crypt(cfb.get(), block, out, 8), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost28147_mac_update(mac.get(), block, 8), VESTRA_E_WRONG_CONTEXT);
}

TEST(Gost28147, Checks)
{
    oracle::SeededBytes rng(101);
    const Bytes key = rng.next(32), iv = rng.next(8);
    Bytes buf = rng.next(40);

    Ecb ecb(gost28147_ecb_alloc());
    Ctr ctr(gost28147_ctr_alloc());
    Cfb cfb(gost28147_cfb_alloc());
    Mac mac(gost28147_mac_alloc());
    uint8_t tag[4];
    // Never initialised.
    EXPECT_EQ(gost28147_ecb_crypt(ecb.get(), buf.data(), buf.data(), 8), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost28147_ctr_crypt(ctr.get(), buf.data(), buf.data(), 8), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost28147_cfb_crypt(cfb.get(), buf.data(), buf.data(), 8), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost28147_mac_dofinal(mac.get(), tag), VESTRA_E_WRONG_CONTEXT);

    ASSERT_EQ(gost28147_ecb_init(ecb.get(), SBOXS_DEFAULT_3, 0, key.data()), VESTRA_OK);
    ASSERT_EQ(gost28147_ctr_init(ctr.get(), SBOXS_DEFAULT_3, iv.data(), key.data(), 1), VESTRA_OK);
    ASSERT_EQ(gost28147_cfb_init(cfb.get(), SBOXS_DEFAULT_3, 0, iv.data(), key.data(), 1), VESTRA_OK);
    // A state of another kind.
    EXPECT_EQ(
        gost28147_ecb_crypt(reinterpret_cast<gost28147_ecb_state*>(ctr.get()), buf.data(), buf.data(), 8),
        VESTRA_E_WRONG_CONTEXT);
    // Init also checks the kind of state, so a CFB state is not rewritten as ECB.
    EXPECT_EQ(
        gost28147_ecb_init(reinterpret_cast<gost28147_ecb_state*>(cfb.get()), SBOXS_DEFAULT_3, 0, key.data()),
        VESTRA_E_WRONG_CONTEXT);

    // ECB: partial block refused, nothing written; length 0 does nothing.
    const Bytes before = buf;
    // 12 is not a multiple of 8, so the call is refused and buf stays as it was.
    EXPECT_EQ(gost28147_ecb_crypt(ecb.get(), before.data(), buf.data(), 12), VESTRA_E_BLOCK_LENGTH);
    EXPECT_EQ(buf, before);
    EXPECT_EQ(gost28147_ecb_crypt(ecb.get(), before.data(), buf.data(), 0), VESTRA_OK);
    EXPECT_EQ(buf, before);

    // Overlap by one byte refused in every mode, nothing written; in place allowed.
    EXPECT_EQ(gost28147_ecb_crypt(ecb.get(), buf.data(), buf.data() + 1, 16), VESTRA_E_OVERLAP);
    // The one-byte overlap check applies whichever pointer comes first. Here the output trails the
    // input, and in the CFB call it leads.
    EXPECT_EQ(gost28147_ctr_crypt(ctr.get(), buf.data(), buf.data() + 1, 16), VESTRA_E_OVERLAP);
    EXPECT_EQ(gost28147_cfb_crypt(cfb.get(), buf.data() + 1, buf.data(), 16), VESTRA_E_OVERLAP);
    EXPECT_EQ(buf, before);

    Bytes separate(16);
    ASSERT_EQ(gost28147_ecb_crypt(ecb.get(), before.data(), separate.data(), 16), VESTRA_OK);
    ASSERT_EQ(gost28147_ecb_crypt(ecb.get(), buf.data(), buf.data(), 16), VESTRA_OK);
    // In-place ECB must match encryption into a separate buffer.
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 16), separate);

    buf = before;
    Ctr ctr2(gost28147_ctr_alloc());
    // ctr's only earlier call was the refused overlap. This comparison with a fresh state
    // therefore also shows that a refused call did not advance the counter.
    ASSERT_EQ(gost28147_ctr_init(ctr2.get(), SBOXS_DEFAULT_3, iv.data(), key.data(), 1), VESTRA_OK);
    ASSERT_EQ(gost28147_ctr_crypt(ctr.get(), before.data(), separate.data(), 16), VESTRA_OK);
    ASSERT_EQ(gost28147_ctr_crypt(ctr2.get(), buf.data(), buf.data(), 16), VESTRA_OK);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 16), separate);

    buf = before;
    Cfb cfb2(gost28147_cfb_alloc());
    // Same reasoning for CFB: the refused overlap call must not have moved cfb's feedback
    // register.
    ASSERT_EQ(gost28147_cfb_init(cfb2.get(), SBOXS_DEFAULT_3, 0, iv.data(), key.data(), 1), VESTRA_OK);
    ASSERT_EQ(gost28147_cfb_crypt(cfb.get(), before.data(), separate.data(), 16), VESTRA_OK);
    ASSERT_EQ(gost28147_cfb_crypt(cfb2.get(), buf.data(), buf.data(), 16), VESTRA_OK);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 16), separate);

    // Free ignores null and foreign states.
    gost28147_ecb_free(nullptr);
    // Freeing an ECB state through the MAC free function is ignored, and the ECB state still works
    // afterwards.
    gost28147_mac_free(reinterpret_cast<gost28147_mac_state*>(ecb.get()));
    EXPECT_EQ(gost28147_ecb_crypt(ecb.get(), before.data(), separate.data(), 8), VESTRA_OK);
}

} // namespace

} // namespace crypto_gost28147_test
