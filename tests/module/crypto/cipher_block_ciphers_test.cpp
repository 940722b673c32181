// The cipher front end over Kuznyechik, AES and triple DES against OpenSSL (the GOST provider for
// Kuznyechik): every mode, the IV and key tables, and the Kuznyechik usage bound.
#include <gtest/gtest.h>

#include <string>

#include "module/crypto/cipher.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/crypto/ListsFixture.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_cipher_block_ciphers_test {

namespace {

using oracle::Bytes;
using vardo_test::addKey;
using vardo_test::fields;

constexpr uint64_t kLimit128 = 0x1900000000ull;

class BlockCipherFrontEnd : public vardo_test::ListsTest
{
protected:
    // Frees every context that `bound` recorded, then runs the base fixture's teardown, so no test
    // has to free its own contexts.
    void TearDown() override
    {
        for (ctx_handle* c : contexts_) {
            cipher_free(c);
        }
        ListsTest::TearDown();
    }

    // Allocates a context, records it for TearDown and expects `cipher_init` to return `expected`,
    // with parameter 0, no digest and no modulus. The context comes back even when init is
    // expected to fail, so a test can still use it. An empty IV is passed as a null pointer with
    // length 0, which is how ECB rows are bound.
    ctx_handle* bound(int32_t alg, int32_t mode, key_handle key, const Bytes& iv,
                      uint32_t expected = VESTRA_OK)
    {
        ctx_handle* c = cipher_alloc();
        contexts_.push_back(c);
        EXPECT_EQ(cipher_init(c, alg, 0, mode, key, iv.empty() ? nullptr : iv.data(),
                              static_cast<int32_t>(iv.size()), 0, nullptr, 0),
                  expected);
        return c;
    }

    // The data through the context in calls of `piece` bytes.
    static Bytes run(ctx_handle* c, bool encrypt, const Bytes& data, size_t piece)
    {
        // The output has the input's size: every mode here writes exactly as many bytes as it
        // reads.
        Bytes out(data.size());
        for (size_t at = 0; at < data.size(); at += piece) {
            // The last call takes the remainder. For example, 40 blocks in pieces of 3 blocks make
            // 13 calls of 3 blocks and one of 1 block, so block modes still see whole blocks.
            const int32_t n = static_cast<int32_t>(std::min(piece, data.size() - at));
            // Starting at -1 makes a call that never sets `written` fail the check below, even
            // when `n` is 0.
            int32_t written = -1;
            EXPECT_EQ(encrypt ? cipher_encrypt(c, data.data() + at, n, out.data() + at, &written)
                              : cipher_decrypt(c, data.data() + at, n, out.data() + at, &written),
                      VESTRA_OK);
            EXPECT_EQ(written, n);
        }
        return out;
    }

    // Every context made through `bound`, freed in TearDown.
    std::vector<ctx_handle*> contexts_;
};

// One cipher mode: the library's mode id, the suffix that completes the OpenSSL cipher name, and
// whether calls may cut blocks.
struct ModeRow
{
    int32_t mode;
    const char* suffix; // OpenSSL's mode name
    bool stream;        // any length per call
};

// ECB and CBC need whole blocks per call; CFB, OFB and CTR are run in 13-byte calls that cut
// blocks anywhere.
const ModeRow kModes[] = {{LIB_MODE_ECB, "ecb", false},
                          {LIB_MODE_CBC, "cbc", false},
                          {LIB_MODE_CFB, "cfb", true},
                          {LIB_MODE_OFB, "ofb", true},
                          {LIB_MODE_CTR, "ctr", true}};

// One block cipher: key type and length, block size, CTR IV length, and the OpenSSL name prefix
// that `kModes` suffixes complete, as in "aes-128-" plus "cbc".
struct CipherRow
{
    const char* name;
    int32_t alg;
    uint8_t keyType;
    size_t keyLen;
    size_t block;
    size_t ctrIv;
    std::string evpPrefix;
};

// Kuznyechik takes an 8-byte CTR IV, half its 16-byte block; the AES variants take a full block.
const CipherRow kCiphers[] = {
    {"Kuznyechik", LIB_ALG_KUZNYECHIK, LIB_KEY_KUZNYECHIK, 32, 16, 8, "kuznyechik-"},
    {"AES-128", LIB_ALG_AES128, LIB_KEY_AES128, 16, 16, 16, "aes-128-"},
    {"AES-192", LIB_ALG_AES192, LIB_KEY_AES192, 24, 16, 16, "aes-192-"},
    {"AES-256", LIB_ALG_AES256, LIB_KEY_AES256, 32, 16, 16, "aes-256-"},
    {"triple DES", LIB_ALG_DES3, LIB_KEY_DES3, 24, 8, 8, "des-ede3-"},
};

// The counter mode of triple DES, which OpenSSL lacks: E(IV), E(IV + 1), ... from its ECB, the
// 64-bit counter big-endian.
Bytes tdesCtr(const Bytes& key, Bytes counter, const Bytes& data)
{
    // The counter blocks are concatenated until they cover the data, at most one block past its
    // end, and then encrypted in a single ECB call.
    Bytes blocks;
    while (blocks.size() < data.size()) {
        blocks.insert(blocks.end(), counter.begin(), counter.end());
        // Big-endian increment: bump the last byte and carry leftward only while a byte wraps to
        // 0. For example, ...00 FF becomes ...01 00, and an all-FF counter wraps to all zeros.
        // `counter` is taken by value, so the caller's IV is unchanged.
        for (size_t i = counter.size(); i-- > 0 && ++counter[i] == 0;) {
        }
    }
    // ECB takes no IV; the gamma may be longer than the data, and only its first data.size() bytes
    // are used.
    const Bytes gamma = oracle::evpCipher("des-ede3-ecb", key, {}, blocks, true);
    Bytes out(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        out[i] = data[i] ^ gamma[i];
    }
    return out;
}

// Each cipher gets one key and 40 blocks of data, which every mode encrypts and decrypts on fresh
// contexts. The results are compared with OpenSSL, or with `tdesCtr` for triple DES CTR.
TEST_F(BlockCipherFrontEnd, EveryModeAgreesWithOpenSsl)
{
    oracle::SeededBytes rng(0x6c01);
    for (const auto& cipher : kCiphers) {
        const Bytes value = rng.next(cipher.keyLen);
        const key_handle key = addKey(value, cipher.keyType, 0);
        const Bytes data = rng.next(cipher.block * 40);
        for (const auto& mode : kModes) {
            SCOPED_TRACE(std::string(cipher.name) + " " + mode.suffix);
            // ECB is bound without an IV, CTR with the cipher's CTR IV length, and the other modes
            // with one block.
            const Bytes iv = mode.mode == LIB_MODE_ECB   ? Bytes{}
                             : mode.mode == LIB_MODE_CTR ? rng.next(cipher.ctrIv)
                                                         : rng.next(cipher.block);
            const Bytes expected =
                cipher.alg == LIB_ALG_DES3 && mode.mode == LIB_MODE_CTR
                    ? tdesCtr(value, iv, data)
                    : oracle::evpCipher(cipher.evpPrefix + mode.suffix, value, iv, data, true);
            // Stream modes use 13-byte calls to test that the keystream carries across calls;
            // block modes use 3-block calls.
            const size_t piece = mode.stream ? 13 : cipher.block * 3;
            EXPECT_EQ(oracle::hex(run(bound(cipher.alg, mode.mode, key, iv), true, data, piece)),
                      oracle::hex(expected));
            // Decryption uses its own fresh context, so no state is left over from the encryption.
            EXPECT_EQ(run(bound(cipher.alg, mode.mode, key, iv), false, expected, piece), data);
        }
        // Four counted modes (CFB, OFB, CTR, CBC), each run once to encrypt and once to decrypt,
        // add 8 × data.size() bytes to the Kuznyechik key; AES and triple DES keys stay at 0.
        EXPECT_EQ(fields(key).counter, cipher.alg == LIB_ALG_KUZNYECHIK ? 8 * data.size() : 0u)
            << "only Kuznyechik counts, and not in ECB";
    }
}

// AES CFB with 64-bit segments against a CFB-64 made by hand from OpenSSL's AES-ECB, in calls that
// cut the segments anywhere; whole-block CFB on the same data differs.
TEST_F(BlockCipherFrontEnd, AesCfb64MatchesCfb64OverOpenSslEcb)
{
    oracle::SeededBytes rng(0x6c03);
    for (const auto& cipher : kCiphers) {
        // Only the AES variants remain: they have 16-byte blocks and are not Kuznyechik.
        if (cipher.block != 16 || cipher.alg == LIB_ALG_KUZNYECHIK) {
            continue;
        }
        SCOPED_TRACE(cipher.name);
        const Bytes value = rng.next(cipher.keyLen);
        const key_handle key = addKey(value, cipher.keyType, 0);
        const Bytes iv = rng.next(16);
        // 117 bytes make 14 full 8-byte segments and a final 5-byte one, so the last segment is
        // partial.
        const Bytes data = rng.next(16 * 7 + 5);
        // A 16-byte shift register: each segment XORs the first 8 bytes of E(reg) into the data.
        Bytes reg = iv;
        Bytes expected(data.size());
        for (size_t at = 0; at < data.size(); at += 8) {
            const Bytes gamma = oracle::evpCipher(cipher.evpPrefix + "ecb", value, {}, reg, true);
            for (size_t i = 0; i < 8 && at + i < data.size(); ++i) {
                expected[at + i] = data[at + i] ^ gamma[i];
            }
            // After a full segment, the register drops its oldest 8 bytes and takes the 8
            // ciphertext bytes just made. The partial tail never feeds the register because
            // nothing follows it.
            if (at + 8 <= data.size()) {
                reg.erase(reg.begin(), reg.begin() + 8);
                reg.insert(reg.end(), expected.begin() + static_cast<long>(at),
                           expected.begin() + static_cast<long>(at + 8));
            }
        }
        // Piece sizes of 1, 5 and 13 cut segments at odd points, 8 matches segments exactly, and
        // the whole length is one call. Both directions must match for every split.
        for (const size_t piece : {size_t{1}, size_t{5}, size_t{8}, size_t{13}, data.size()}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(oracle::hex(run(bound(cipher.alg, LIB_MODE_CFB64, key, iv), true, data, piece)),
                      oracle::hex(expected));
            EXPECT_EQ(run(bound(cipher.alg, LIB_MODE_CFB64, key, iv), false, expected, piece), data);
        }
        // The first 8 bytes agree, both being data XOR E(IV), but whole-block CFB feeds back 16
        // bytes, so later bytes differ.
        EXPECT_NE(run(bound(cipher.alg, LIB_MODE_CFB, key, iv), true, data, data.size()), expected);
    }
}

// One init case: algorithm, mode, key type and length, IV length (-1 means none), and the expected
// result of `cipher_init`.
struct InitRow
{
    const char* name;
    int32_t alg;
    int32_t mode;
    uint8_t keyType;
    int32_t keyLen;
    int32_t ivLen;
    uint32_t expected;
};

const InitRow kInitRows[] = {
    {"Kuznyechik CFB 16", LIB_ALG_KUZNYECHIK, LIB_MODE_CFB, LIB_KEY_KUZNYECHIK, 32, 16, VESTRA_OK},
    {"Kuznyechik CFB 15", LIB_ALG_KUZNYECHIK, LIB_MODE_CFB, LIB_KEY_KUZNYECHIK, 32, 15, VESTRA_E_PARAM},
    {"Kuznyechik CFB 40", LIB_ALG_KUZNYECHIK, LIB_MODE_CFB, LIB_KEY_KUZNYECHIK, 32, 40, VESTRA_OK},
    {"Kuznyechik CTR 8", LIB_ALG_KUZNYECHIK, LIB_MODE_CTR, LIB_KEY_KUZNYECHIK, 32, 8, VESTRA_OK},
    {"Kuznyechik CTR 16", LIB_ALG_KUZNYECHIK, LIB_MODE_CTR, LIB_KEY_KUZNYECHIK, 32, 16, VESTRA_E_PARAM},
    {"Kuznyechik CBC 32", LIB_ALG_KUZNYECHIK, LIB_MODE_CBC, LIB_KEY_KUZNYECHIK, 32, 32, VESTRA_OK},
    {"Kuznyechik CBC 24", LIB_ALG_KUZNYECHIK, LIB_MODE_CBC, LIB_KEY_KUZNYECHIK, 32, 24, VESTRA_E_PARAM},
    {"Kuznyechik OFB 48", LIB_ALG_KUZNYECHIK, LIB_MODE_OFB, LIB_KEY_KUZNYECHIK, 32, 48, VESTRA_OK},
    {"Kuznyechik with a Magma key", LIB_ALG_KUZNYECHIK, LIB_MODE_ECB, LIB_KEY_MAGMA, 32, 0,
     VESTRA_E_KEY_TYPE},
    {"Kuznyechik mode 6", LIB_ALG_KUZNYECHIK, LIB_MODE_RSA_PKCS1, LIB_KEY_KUZNYECHIK, 32, 0, VESTRA_E_MODE},
    {"AES-192 with an AES-256 key", LIB_ALG_AES192, LIB_MODE_ECB, LIB_KEY_AES256, 32, 0, VESTRA_E_KEY_TYPE},
    {"AES-192 type with 32 bytes", LIB_ALG_AES192, LIB_MODE_ECB, LIB_KEY_AES192, 32, 0, VESTRA_E_KEY_TYPE},
    {"AES-128 CTR 8", LIB_ALG_AES128, LIB_MODE_CTR, LIB_KEY_AES128, 16, 8, VESTRA_E_PARAM},
    {"AES-256 CFB 32", LIB_ALG_AES256, LIB_MODE_CFB, LIB_KEY_AES256, 32, 32, VESTRA_E_PARAM},
    {"AES-256 OFB 16", LIB_ALG_AES256, LIB_MODE_OFB, LIB_KEY_AES256, 32, 16, VESTRA_OK},
    {"AES mode 7", LIB_ALG_AES128, LIB_MODE_RSA_OAEP, LIB_KEY_AES128, 16, 16, VESTRA_E_MODE},
    {"AES-192 CFB64 16", LIB_ALG_AES192, LIB_MODE_CFB64, LIB_KEY_AES192, 24, 16, VESTRA_OK},
    {"AES-128 CFB64 8", LIB_ALG_AES128, LIB_MODE_CFB64, LIB_KEY_AES128, 16, 8, VESTRA_E_PARAM},
    {"Kuznyechik CFB64", LIB_ALG_KUZNYECHIK, LIB_MODE_CFB64, LIB_KEY_KUZNYECHIK, 32, 16, VESTRA_E_MODE},
    {"triple DES CFB64", LIB_ALG_DES3, LIB_MODE_CFB64, LIB_KEY_DES3, 24, 8, VESTRA_E_MODE},
    {"triple DES CBC 16", LIB_ALG_DES3, LIB_MODE_CBC, LIB_KEY_DES3, 24, 16, VESTRA_E_PARAM},
    {"triple DES CTR 8", LIB_ALG_DES3, LIB_MODE_CTR, LIB_KEY_DES3, 24, 8, VESTRA_OK},
    {"triple DES with 16 bytes", LIB_ALG_DES3, LIB_MODE_ECB, LIB_KEY_DES3, 16, 0, VESTRA_E_KEY_TYPE},
    {"triple DES without IV", LIB_ALG_DES3, LIB_MODE_OFB, LIB_KEY_DES3, 24, -1, VESTRA_E_PARAM},
};

TEST_F(BlockCipherFrontEnd, InitTable)
{
    // 64 bytes covers the longest IV in the table, 48; each row reads only its first ivLen bytes.
    const Bytes iv(64, 0x5a);
    for (const auto& row : kInitRows) {
        // The key length can disagree with the key type: "AES-192 type with 32 bytes" and "triple
        // DES with 16 bytes" must be refused as a key-type error.
        const key_handle key = addKey(Bytes(static_cast<size_t>(row.keyLen), 0x33), row.keyType, 0);
        ctx_handle* c = cipher_alloc();
        contexts_.push_back(c);
        // A negative ivLen gives a null pointer and length 0, as in "triple DES without IV".
        EXPECT_EQ(cipher_init(c, row.alg, 0, row.mode, key, row.ivLen < 0 ? nullptr : iv.data(),
                              std::max(row.ivLen, 0), 0, nullptr, 0),
                  row.expected)
            << row.name;
    }
}

// Kuznyechik keys carry 100 GiB outside ECB: init refuses a counter above 0x18FFFFFFFF and a call
// that reaches the limit is cut. AES and triple DES are not counted.
TEST_F(BlockCipherFrontEnd, KuznyechikBoundAndUncountedCiphers)
{
    oracle::SeededBytes rng(0x6c02);
    const Bytes iv = rng.next(8);
    const key_handle key = addKey(rng.next(32), LIB_KEY_KUZNYECHIK, 0);
    // The counter is 16 bytes short of the limit, so the 32-byte call below stops after 16 bytes
    // and leaves the counter at exactly kLimit128.
    ASSERT_EQ(klist_update_node(key, nullptr, 0, nullptr, 0, kLimit128 - 16, 0, 0), VESTRA_OK);
    ctx_handle* c = bound(LIB_ALG_KUZNYECHIK, LIB_MODE_CTR, key, iv);
    const Bytes data = rng.next(32);
    Bytes out(32);
    int32_t written = 0;
    EXPECT_EQ(cipher_encrypt(c, data.data(), 32, out.data(), &written), VESTRA_E_USAGE_LIMIT);
    EXPECT_EQ(written, 16);
    EXPECT_EQ(fields(key).counter, kLimit128);
    // Once the limit is reached, even a 1-byte call writes nothing.
    EXPECT_EQ(cipher_encrypt(c, data.data(), 1, out.data(), &written), VESTRA_E_USAGE_LIMIT);
    EXPECT_EQ(written, 0);

    const key_handle atBound = addKey(rng.next(32), LIB_KEY_KUZNYECHIK, 0);
    // 0x18FFFFFFFF is kLimit128 - 1, the highest counter init still accepts, as the CFB binding
    // below shows.
    ASSERT_EQ(klist_update_node(atBound, nullptr, 0, nullptr, 0, 0x18FFFFFFFFull, 0, 0), VESTRA_OK);
    bound(LIB_ALG_KUZNYECHIK, LIB_MODE_CFB, atBound, rng.next(16));
    // The OFB refusal below follows only if this 1 is added to the stored counter, bringing it to
    // kLimit128.
    ASSERT_EQ(klist_update_node(atBound, nullptr, 0, nullptr, 0, 1, 0, 0), VESTRA_OK);
    bound(LIB_ALG_KUZNYECHIK, LIB_MODE_OFB, atBound, rng.next(16), VESTRA_E_USAGE_LIMIT);
    // ECB is not counted, so it still binds on a key at the limit.
    bound(LIB_ALG_KUZNYECHIK, LIB_MODE_ECB, atBound, {});

    const key_handle aes = addKey(rng.next(16), LIB_KEY_AES128, 0);
    // An AES key already past kLimit128 still encrypts all 32 bytes, and its counter does not
    // move.
    ASSERT_EQ(klist_update_node(aes, nullptr, 0, nullptr, 0, kLimit128 + 5, 0, 0), VESTRA_OK);
    ctx_handle* a = bound(LIB_ALG_AES128, LIB_MODE_CTR, aes, rng.next(16));
    EXPECT_EQ(cipher_encrypt(a, data.data(), 32, out.data(), &written), VESTRA_OK);
    EXPECT_EQ(written, 32);
    EXPECT_EQ(fields(aes).counter, kLimit128 + 5);
}

} // namespace

} // namespace crypto_cipher_block_ciphers_test
