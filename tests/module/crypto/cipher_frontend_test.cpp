// The cipher front end: GOST 28147-89 and Magma against OpenSSL's GOST provider and libgcrypt, RSA
// decryption of OpenSSL's ciphertexts, the init tables, usage limits with cut calls and the handle
// life cycle.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <string>

#include "module/crypto/cipher.h"
#include "module/crypto/gost3412_64.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/crypto/ListsFixture.h"
#include "tests/module/crypto/RsaKeys.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_cipher_frontend_test {

namespace {

using oracle::Bytes;
using vardo_test::addKey;
using vardo_test::fields;

// Byte limit for GOST 28147-89 and Magma keys outside ECB, 0x400000 = 4 MiB. The limit rows put
// counters just below, at or above it.
constexpr uint64_t kLimit64 = 0x400000;

class CipherFrontEnd : public vardo_test::ListsTest
{
protected:
    // Frees every context made through `context` before the base teardown; ContextLinksItsKey
    // frees its own context and so does not use `context`.
    void TearDown() override
    {
        for (ctx_handle* c : contexts_) {
            cipher_free(c);
        }
        ListsTest::TearDown();
    }

    // Allocates a context, checks that it is not null and records it for TearDown.
    ctx_handle* context()
    {
        ctx_handle* c = cipher_alloc();
        EXPECT_NE(c, nullptr);
        contexts_.push_back(c);
        return c;
    }

    // Like `context`, but also binds the context with the given algorithm id, parameter and mode.
    // No digest or modulus is passed, and init must succeed.
    ctx_handle* bound(int32_t alg, int32_t param, int32_t mode, key_handle key, const Bytes& iv)
    {
        ctx_handle* c = context();
        EXPECT_EQ(cipher_init(c, alg, param, mode, key, iv.empty() ? nullptr : iv.data(),
                              static_cast<int32_t>(iv.size()), 0, nullptr, 0),
                  VESTRA_OK);
        return c;
    }

    // Runs data through the context in pieces of `piece` bytes (whole blocks for block modes).
    static Bytes run(ctx_handle* c, bool encrypt, const Bytes& data, size_t piece = 40)
    {
        // The output has the input's size, because these modes never pad.
        Bytes out(data.size());
        for (size_t at = 0; at < data.size(); at += piece) {
            // The default 40-byte piece is five 8-byte blocks, so ECB and CBC on GOST or Magma
            // always get whole blocks when the data is a multiple of 40, as 2400 and 800 are.
            const int32_t n = static_cast<int32_t>(std::min(piece, data.size() - at));
            // -1 catches a call that returns without setting `written`.
            int32_t written = -1;
            const uint32_t rc = encrypt ? cipher_encrypt(c, data.data() + at, n, out.data() + at, &written)
                                        : cipher_decrypt(c, data.data() + at, n, out.data() + at, &written);
            EXPECT_EQ(rc, VESTRA_OK);
            EXPECT_EQ(written, n);
        }
        return out;
    }

    // Every context made through `context` or `bound`, freed in TearDown.
    std::vector<ctx_handle*> contexts_;
};

// ---- GOST 28147-89 and Magma against the references -------------------------------------------

TEST_F(CipherFrontEnd, Gost28147ModesAgreeWithReferences)
{
    oracle::SeededBytes rng(0x5c01);
    const Bytes value = rng.next(32);
    const Bytes iv = rng.next(8);
    const Bytes data = rng.next(2400); // past two meshing points

    // Counter mode with meshing, CryptoPro-A: the provider's gost89-cnt.
    const key_handle meshed = addKey(value, LIB_KEY_GOST28147, LIB_PARAM_SBOX_CRYPTOPRO_A);
    // Turns meshing on for this key. The final check shows meshed keys are not counted: two CTR
    // and two CFB runs leave its counter at 0.
    ASSERT_EQ(key_meshing_secret(meshed), VESTRA_OK);
    const Bytes ctr = oracle::evpCipher("gost89-cnt", value, iv, data, true);
    // Algorithm id 1 is GOST 28147-89 throughout this file; the S-box set is chosen by the init's
    // parameter argument.
    EXPECT_EQ(oracle::hex(run(bound(1, LIB_PARAM_SBOX_CRYPTOPRO_A, LIB_MODE_CTR, meshed, iv), true, data)),
              oracle::hex(ctr));
    EXPECT_EQ(run(bound(1, LIB_PARAM_SBOX_CRYPTOPRO_A, LIB_MODE_CTR, meshed, iv), false, ctr), data);

    // CFB with meshing under the Z set (the S-box set comes from the init, not from the key).
    const Bytes cfb = oracle::evpCipher("gost89", value, iv, data, true);
    // The key was added under CryptoPro-A, but binding with TC26-Z must still give the provider's
    // gost89 output, which shows that the S-box set passed at init wins.
    EXPECT_EQ(oracle::hex(run(bound(1, LIB_PARAM_SBOX_TC26_Z, LIB_MODE_CFB, meshed, iv), true, data)),
              oracle::hex(cfb));
    EXPECT_EQ(run(bound(1, LIB_PARAM_SBOX_TC26_Z, LIB_MODE_CFB, meshed, iv), false, cfb), data);

    // Without meshing: libgcrypt's ECB and CFB under the CryptoPro-B set.
    const key_handle plain = addKey(value, LIB_KEY_GOST28147, 0);
    const char* oid = "1.2.643.2.2.31.2";
    const Bytes ecb =
        oracle::gcryptCipher(GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, value, {}, data, true, oid);
    EXPECT_EQ(oracle::hex(run(bound(1, LIB_PARAM_SBOX_CRYPTOPRO_B, LIB_MODE_ECB, plain, {}), true, data)),
              oracle::hex(ecb));
    EXPECT_EQ(run(bound(1, LIB_PARAM_SBOX_CRYPTOPRO_B, LIB_MODE_ECB, plain, {}), false, ecb), data);
    const Bytes cfbPlain =
        oracle::gcryptCipher(GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CFB, value, iv, data, true, oid);
    // CFB in 13-byte calls cuts 8-byte blocks; this single encryption is the only counted run on
    // `plain`, so its counter ends at data.size().
    EXPECT_EQ(oracle::hex(run(bound(1, LIB_PARAM_SBOX_CRYPTOPRO_B, LIB_MODE_CFB, plain, iv), true, data, 13)),
              oracle::hex(cfbPlain));
    EXPECT_EQ(fields(meshed).counter, 0u);
    EXPECT_EQ(fields(plain).counter, data.size()) << "ECB is not counted, CFB is";
}

TEST_F(CipherFrontEnd, MagmaModesAgreeWithReferences)
{
    oracle::SeededBytes rng(0x5c02);
    const Bytes value = rng.next(32);
    const key_handle key = addKey(value, LIB_KEY_MAGMA, 0);
    const Bytes data = rng.next(800);
    const Bytes iv4 = rng.next(4);
    const Bytes iv8 = rng.next(8);
    // Magma CTR takes a 4-byte IV, half a block, and runs in 13-byte calls; CBC takes a full
    // 8-byte block.
    const Bytes ctr = oracle::evpCipher("magma-ctr", value, iv4, data, true);
    EXPECT_EQ(oracle::hex(run(bound(2, 0, LIB_MODE_CTR, key, iv4), true, data, 13)), oracle::hex(ctr));
    const Bytes cbc = oracle::evpCipher("magma-cbc", value, iv8, data, true);
    EXPECT_EQ(oracle::hex(run(bound(2, 0, LIB_MODE_CBC, key, iv8), true, data)), oracle::hex(cbc));
    EXPECT_EQ(run(bound(2, 0, LIB_MODE_CBC, key, iv8), false, cbc), data);

    // ECB, CFB and OFB with a two-block register: the mode objects themselves.
    const Bytes iv16 = rng.next(16);
    // ECB, CFB and OFB with a 16-byte register are checked against the gost3412_64 mode objects;
    // CFB and OFB get a 16-byte IV.
    struct Row
    {
        int32_t mode;
        Bytes iv;
    };
    for (const Row& row : {Row{LIB_MODE_ECB, {}}, Row{LIB_MODE_CFB, iv16}, Row{LIB_MODE_OFB, iv16}}) {
        Bytes expected(data.size());
        // VESTRA_E_MODE is only a starting value: each branch overwrites it, and any failure makes
        // the ASSERT below stop the test.
        uint32_t rc = VESTRA_E_MODE;
        if (row.mode == LIB_MODE_ECB) {
            gost3412_64_ecb* o = gost3412_64_ecb_alloc();
            rc = gost3412_64_ecb_init(o, 0, value.data());
            // The ternary chain skips the crypt call once init has failed but keeps its error; the
            // object is freed either way.
            rc = rc ? rc : gost3412_64_ecb_crypt(o, data.data(), expected.data(), 800);
            gost3412_64_ecb_free(o);
        } else if (row.mode == LIB_MODE_CFB) {
            gost3412_64_cfb* o = gost3412_64_cfb_alloc();
            rc = gost3412_64_cfb_init(o, 0, row.iv.data(), 16, value.data());
            rc = rc ? rc : gost3412_64_cfb_crypt(o, data.data(), expected.data(), 800);
            gost3412_64_cfb_free(o);
        } else {
            gost3412_64_ofb* o = gost3412_64_ofb_alloc();
            rc = gost3412_64_ofb_init(o, row.iv.data(), 16, value.data());
            rc = rc ? rc : gost3412_64_ofb_crypt(o, data.data(), expected.data(), 800);
            gost3412_64_ofb_free(o);
        }
        ASSERT_EQ(rc, VESTRA_OK);
        EXPECT_EQ(run(bound(2, 0, row.mode, key, row.iv), true, data), expected) << row.mode;
        EXPECT_EQ(run(bound(2, 0, row.mode, key, row.iv), false, expected), data) << row.mode;
    }
}

// ---- Usage limits -------------------------------------------------------------------------------

struct LimitRow
{
    // One limit case: algorithm id (1 GOST, 2 Magma), mode, meshing flag, starting counter, bytes
    // requested, then the expected return code, bytes written and counter afterwards.
    const char* name;
    int32_t alg;
    int32_t mode;
    bool meshing;
    uint64_t counter;
    int32_t length;
    uint32_t expected;
    int32_t written;
    uint64_t counterAfter;
};

// A call is cut only when it asks for more than remains. "Magma OFB, exact fit" ends exactly on
// kLimit64 and still returns OK, while "GOST CFB, one below" writes a single byte of 8 even in
// CFB. Meshed and ECB rows leave the counter as it was, even past the limit.
const LimitRow kLimitRows[] = {
    {"GOST CTR, 16 below, 32 bytes", 1, LIB_MODE_CTR, false, kLimit64 - 16, 32, VESTRA_E_USAGE_LIMIT, 16,
     kLimit64},
    {"GOST CTR, meshing", 1, LIB_MODE_CTR, true, 0, 32, VESTRA_OK, 32, 0},
    {"GOST CFB, one below", 1, LIB_MODE_CFB, false, kLimit64 - 1, 8, VESTRA_E_USAGE_LIMIT, 1, kLimit64},
    {"GOST ECB, exhausted", 1, LIB_MODE_ECB, false, kLimit64 + 5, 16, VESTRA_OK, 16, kLimit64 + 5},
    {"Magma CTR, 16 below", 2, LIB_MODE_CTR, false, kLimit64 - 16, 32, VESTRA_E_USAGE_LIMIT, 16, kLimit64},
    {"Magma OFB, exact fit", 2, LIB_MODE_OFB, false, kLimit64 - 32, 32, VESTRA_OK, 32, kLimit64},
    {"Magma ECB, exhausted", 2, LIB_MODE_ECB, false, kLimit64, 16, VESTRA_OK, 16, kLimit64},
};

TEST_F(CipherFrontEnd, UsageLimitCutsCalls)
{
    oracle::SeededBytes rng(0x5c03);
    for (const auto& row : kLimitRows) {
        SCOPED_TRACE(row.name);
        const Bytes value = rng.next(32);
        // GOST keys use CryptoPro-A and Magma keys take parameter 0; the same values are passed to
        // init.
        const uint8_t type = row.alg == 1 ? LIB_KEY_GOST28147 : LIB_KEY_MAGMA;
        const int32_t param = row.alg == 1 ? LIB_PARAM_SBOX_CRYPTOPRO_A : 0;
        // ECB gets no IV, Magma CTR a 4-byte IV, and every other case 8 bytes.
        const Bytes iv =
            row.mode == LIB_MODE_ECB ? Bytes{} : rng.next(row.alg == 1 || row.mode != LIB_MODE_CTR ? 8 : 4);
        const key_handle key = addKey(value, type, param);
        // Stores the row's starting counter; the last argument sets the meshing flag, which is
        // checked unchanged after the call.
        ASSERT_EQ(klist_update_node(key, nullptr, 0, nullptr, 0, row.counter, 0, row.meshing ? 1 : 0),
                  VESTRA_OK);
        ctx_handle* c = context();
        ASSERT_EQ(cipher_init(c, row.alg, param, row.mode, key, iv.empty() ? nullptr : iv.data(),
                              static_cast<int32_t>(iv.size()), 0, nullptr, 0),
                  VESTRA_OK);
        const Bytes data = rng.next(static_cast<size_t>(row.length));
        // Filled with 0xee so that any byte written past `written` shows up in the all_of check.
        Bytes out(data.size(), 0xee);
        int32_t written = -1;
        EXPECT_EQ(cipher_encrypt(c, data.data(), row.length, out.data(), &written), row.expected);
        EXPECT_EQ(written, row.written);
        EXPECT_EQ(fields(key).counter, row.counterAfter);
        EXPECT_EQ(fields(key).meshing, row.meshing ? 1 : 0);

        // The processed bytes are those of an unlimited run; the rest is untouched.
        const key_handle fresh = addKey(value, type, param);
        ASSERT_EQ(klist_update_node(fresh, nullptr, 0, nullptr, 0, 0, 0, row.meshing ? 1 : 0), VESTRA_OK);
        const Bytes full = run(bound(row.alg, param, row.mode, fresh, iv), true, data, data.size());
        EXPECT_EQ(oracle::hex(Bytes(out.begin(), out.begin() + row.written)),
                  oracle::hex(Bytes(full.begin(), full.begin() + row.written)));
        EXPECT_TRUE(std::all_of(out.begin() + row.written, out.end(), [](uint8_t b) { return b == 0xee; }));

        if (row.expected == VESTRA_E_USAGE_LIMIT) {
            written = -1;
            // The counter is already at the limit, so this 1-byte call writes nothing and leaves
            // the counter where it was.
            EXPECT_EQ(cipher_encrypt(c, data.data(), 1, out.data(), &written), VESTRA_E_USAGE_LIMIT);
            EXPECT_EQ(written, 0) << "the call after a cut processes nothing";
            EXPECT_EQ(fields(key).counter, row.counterAfter);
            // And a new context on the exhausted key is refused at init, except in ECB.
            EXPECT_EQ(cipher_init(c, row.alg, param, row.mode, key, iv.data(),
                                  static_cast<int32_t>(iv.size()), 0, nullptr, 0),
                      VESTRA_E_USAGE_LIMIT);
            EXPECT_EQ(cipher_init(c, row.alg, param, LIB_MODE_ECB, key, nullptr, 0, 0, nullptr, 0),
                      VESTRA_OK);
        }
    }
}

TEST_F(CipherFrontEnd, InitRefusesAKeyPastTheBound)
{
    // The fourth argument sets the starting counter to kLimit64 - 1; init in CTR still accepts it.
    const key_handle key = addKey(Bytes(32, 1), LIB_KEY_GOST28147, 0, static_cast<uint32_t>(kLimit64 - 1));
    const Bytes iv(8, 2);
    ctx_handle* c = context();
    EXPECT_EQ(cipher_init(c, 1, 3, LIB_MODE_CTR, key, iv.data(), 8, 0, nullptr, 0), VESTRA_OK)
        << "L - 1 is allowed";
    // The CFB refusal below follows only if this 1 is added to the stored counter, bringing it to
    // kLimit64.
    ASSERT_EQ(klist_update_node(key, nullptr, 0, nullptr, 0, 1, 0, 0), VESTRA_OK);
    EXPECT_EQ(cipher_init(c, 1, 3, LIB_MODE_CFB, key, iv.data(), 8, 0, nullptr, 0), VESTRA_E_USAGE_LIMIT);
}

// ---- Init tables --------------------------------------------------------------------------------

struct InitRow
{
    // One init case with the parameter (S-box set) added; the expected code shows which check
    // fails first.
    const char* name;
    int32_t alg;
    int32_t param;
    int32_t mode;
    uint8_t keyType;
    int32_t keyLen;
    int32_t ivLen; // -1: no IV
    uint32_t expected;
};

// "GOST S-box 9 before the key" pairs a bad S-box id with a Magma key and expects VESTRA_E_PARAM
// rather than VESTRA_E_KEY_TYPE, so the parameter is checked before the key type. GOST accepts
// only ECB, CTR and CFB here, while Magma also accepts CBC and OFB.
const InitRow kInitRows[] = {
    {"GOST CTR 8", 1, 3, LIB_MODE_CTR, LIB_KEY_GOST28147, 32, 8, VESTRA_OK},
    {"GOST CTR 7", 1, 3, LIB_MODE_CTR, LIB_KEY_GOST28147, 32, 7, VESTRA_E_PARAM},
    {"GOST CFB 9", 1, 3, LIB_MODE_CFB, LIB_KEY_GOST28147, 32, 9, VESTRA_E_PARAM},
    {"GOST CFB no IV", 1, 3, LIB_MODE_CFB, LIB_KEY_GOST28147, 32, -1, VESTRA_E_PARAM},
    {"GOST CBC", 1, 3, LIB_MODE_CBC, LIB_KEY_GOST28147, 32, 8, VESTRA_E_MODE},
    {"GOST OFB", 1, 3, LIB_MODE_OFB, LIB_KEY_GOST28147, 32, 8, VESTRA_E_MODE},
    {"GOST mode 6", 1, 3, LIB_MODE_RSA_PKCS1, LIB_KEY_GOST28147, 32, 8, VESTRA_E_MODE},
    {"GOST S-box 0", 1, 0, LIB_MODE_ECB, LIB_KEY_GOST28147, 32, -1, VESTRA_E_PARAM},
    {"GOST S-box 9 before the key", 1, 9, LIB_MODE_ECB, LIB_KEY_MAGMA, 32, -1, VESTRA_E_PARAM},
    {"GOST with a Magma key", 1, 3, LIB_MODE_ECB, LIB_KEY_MAGMA, 32, -1, VESTRA_E_KEY_TYPE},
    {"GOST with a 24-byte key", 1, 3, LIB_MODE_ECB, LIB_KEY_GOST28147, 24, -1, VESTRA_E_KEY_TYPE},
    {"Magma ECB", 2, 0, LIB_MODE_ECB, LIB_KEY_MAGMA, 32, -1, VESTRA_OK},
    {"Magma CTR 4", 2, 0, LIB_MODE_CTR, LIB_KEY_MAGMA, 32, 4, VESTRA_OK},
    {"Magma CTR 8", 2, 0, LIB_MODE_CTR, LIB_KEY_MAGMA, 32, 8, VESTRA_E_PARAM},
    {"Magma CFB 8", 2, 0, LIB_MODE_CFB, LIB_KEY_MAGMA, 32, 8, VESTRA_OK},
    {"Magma CFB 13", 2, 0, LIB_MODE_CFB, LIB_KEY_MAGMA, 32, 13, VESTRA_OK},
    {"Magma CFB 7", 2, 0, LIB_MODE_CFB, LIB_KEY_MAGMA, 32, 7, VESTRA_E_PARAM},
    {"Magma CBC 24", 2, 0, LIB_MODE_CBC, LIB_KEY_MAGMA, 32, 24, VESTRA_OK},
    {"Magma CBC 12", 2, 0, LIB_MODE_CBC, LIB_KEY_MAGMA, 32, 12, VESTRA_E_PARAM},
    {"Magma OFB 16", 2, 0, LIB_MODE_OFB, LIB_KEY_MAGMA, 32, 16, VESTRA_OK},
    {"Magma OFB 0", 2, 0, LIB_MODE_OFB, LIB_KEY_MAGMA, 32, 0, VESTRA_E_PARAM},
    {"Magma mode 7", 2, 0, LIB_MODE_RSA_OAEP, LIB_KEY_MAGMA, 32, 8, VESTRA_E_MODE},
    {"Magma with a GOST key", 2, 0, LIB_MODE_ECB, LIB_KEY_GOST28147, 32, -1, VESTRA_E_KEY_TYPE},
    {"unused id 21", 21, 0, LIB_MODE_ECB, LIB_KEY_GENERIC, 32, -1, VESTRA_E_ALG},
    {"digest id", 17, 0, LIB_MODE_ECB, LIB_KEY_GENERIC, 32, -1, VESTRA_E_ALG},
};

TEST_F(CipherFrontEnd, InitTable)
{
    const Bytes iv(64, 0x24);
    for (const auto& row : kInitRows) {
        // Each row gets its own key, filled with 0x11, so the link count checked below belongs to
        // that row alone.
        const key_handle key = addKey(Bytes(static_cast<size_t>(row.keyLen), 0x11), row.keyType, 0);
        ctx_handle* c = context();
        EXPECT_EQ(cipher_init(c, row.alg, row.param, row.mode, key, row.ivLen < 0 ? nullptr : iv.data(),
                              std::max(row.ivLen, 0), 0, nullptr, 0),
                  row.expected)
            << row.name;
        // A key is linked only by a successful init; a refused init leaves its key with no link.
        EXPECT_EQ(fields(key).links, row.expected == VESTRA_OK ? 1 : 0) << row.name;
    }
    ctx_handle* c = context();
    // For a symmetric algorithm, a key handle that does not exist reports VESTRA_E_KEY_TYPE; the
    // RSA table expects VESTRA_E_NO_KEY instead.
    EXPECT_EQ(cipher_init(c, 2, 0, LIB_MODE_ECB, 4242, nullptr, 0, 0, nullptr, 0), VESTRA_E_KEY_TYPE)
        << "no such key";
    // A handle value that `cipher_alloc` never returned is refused by init, encrypt and decrypt
    // with VESTRA_E_WRONG_CONTEXT.
    ctx_handle unknown = 987654;
    const key_handle magma = addKey(Bytes(32, 1), LIB_KEY_MAGMA, 0);
    EXPECT_EQ(cipher_init(&unknown, 2, 0, LIB_MODE_ECB, magma, nullptr, 0, 0, nullptr, 0),
              VESTRA_E_WRONG_CONTEXT);
    int32_t written = 0;
    uint8_t buf[8] = {};
    // `c` was allocated but never bound, so encryption fails with VESTRA_E_ALG.
    EXPECT_EQ(cipher_encrypt(c, buf, 8, buf, &written), VESTRA_E_ALG) << "never bound";
    EXPECT_EQ(cipher_decrypt(&unknown, buf, 8, buf, &written), VESTRA_E_WRONG_CONTEXT);
}

TEST_F(CipherFrontEnd, ContextLinksItsKey)
{
    const key_handle a = addKey(Bytes(32, 1), LIB_KEY_GOST28147, 0);
    const key_handle b = addKey(Bytes(32, 2), LIB_KEY_MAGMA, 0);
    // Freed by hand below, and so not recorded in contexts_, which would free it a second time in
    // TearDown.
    ctx_handle* c = cipher_alloc();
    ASSERT_EQ(cipher_init(c, 1, 3, LIB_MODE_ECB, a, nullptr, 0, 0, nullptr, 0), VESTRA_OK);
    // A key linked to a context cannot have its secret cleared.
    EXPECT_EQ(clear_secret(a), VESTRA_E_KEY_LINKED);
    // Re-binding the context to `b` releases its link to `a`, and cipher_free then releases `b`,
    // after which both secrets can be cleared.
    ASSERT_EQ(cipher_init(c, 2, 0, LIB_MODE_ECB, b, nullptr, 0, 0, nullptr, 0), VESTRA_OK);
    EXPECT_EQ(fields(a).links, 0);
    EXPECT_EQ(fields(b).links, 1);
    cipher_free(c);
    EXPECT_EQ(fields(b).links, 0);
    EXPECT_EQ(clear_secret(a), VESTRA_OK);
    EXPECT_EQ(clear_secret(b), VESTRA_OK);
}

// ---- RSA contexts -------------------------------------------------------------------------------

int32_t rsaAlg(int bits)
{
    // Algorithm ids step by one for each 256 bits: 1536 bits gives LIB_ALG_RSA1024 + 2, and 2048
    // gives + 4.
    return LIB_ALG_RSA1024 + (bits - 1024) / 256;
}

int32_t exponentId(uint32_t e)
{
    // 10001 is a decimal exponent here; any value other than 3 or 10001 maps to the 65537 id.
    return e == 3 ? LIB_PARAM_RSA_E3 : e == 10001 ? LIB_PARAM_RSA_E10001 : LIB_PARAM_RSA_E65537;
}

key_handle rsaKeyHandle(const vardo_test::RsaKey& key)
{
    // The private exponent d is stored as the key value, with the exponent id as its parameter;
    // init later checks that id against its own.
    return addKey(key.d, LIB_KEY_RSA_PRIVATE, static_cast<uint8_t>(exponentId(key.e)));
}

struct OaepDigest
{
    int32_t alg;
    const char* md;
    // `h` is the digest length in bytes, used for the OAEP size rule k >= 2h + 2.
    size_t h;
};

const OaepDigest kOaepDigests[] = {{LIB_ALG_SHA1, "sha1", 20},
                                   {LIB_ALG_SHA256, "sha256", 32},
                                   {LIB_ALG_SHA384, "sha384", 48},
                                   {LIB_ALG_SHA512, "sha512", 64}};

TEST_F(CipherFrontEnd, RsaDecryptsOpenSslCiphertexts)
{
    oracle::SeededBytes rng(0x5c04);
    for (int bits : {1024, 1280, 1536, 1792, 2048}) {
        for (uint32_t e : {3u, 10001u, 65537u}) {
            const vardo_test::RsaKey& key = vardo_test::rsaKey(bits, e);
            SCOPED_TRACE(std::to_string(bits) + "/" + std::to_string(e));
            const key_handle handle = rsaKeyHandle(key);
            const int32_t k = static_cast<int32_t>(key.k());
            ctx_handle* c = context();
            ASSERT_EQ(cipher_init(c, rsaAlg(bits), exponentId(e), LIB_MODE_RSA_PKCS1, handle, nullptr, 0, 0,
                                  key.n.data(), k),
                      VESTRA_OK);
            // PKCS#1 v1.5 fits at most k - 11 message bytes, so the length is drawn from 1 to k -
            // 11 if `below(n)` returns values under n.
            const Bytes message = rng.next(1 + rng.below(key.k() - 11));
            const Bytes ct = vardo_test::pkeyutl(key, "-encrypt", message, "-pkeyopt rsa_padding_mode:pkcs1");
            Bytes out(key.k());
            int32_t written = 0;
            ASSERT_EQ(cipher_decrypt(c, ct.data(), k, out.data(), &written), VESTRA_OK);
            EXPECT_EQ(oracle::hex(Bytes(out.begin(), out.begin() + written)), oracle::hex(message));

            for (const auto& digest : kOaepDigests) {
                SCOPED_TRACE(digest.md);
                // The same context is re-bound in OAEP mode for each digest, with the digest id in
                // the digest argument.
                ASSERT_EQ(cipher_init(c, rsaAlg(bits), exponentId(e), LIB_MODE_RSA_OAEP, handle, nullptr, 0,
                                      digest.alg, key.n.data(), k),
                          VESTRA_OK);
                // The key is too short for the digest: for 1024 bits k = 128, and SHA-512 needs
                // 2·64 + 2 = 130, so decryption is refused before any padding is parsed.
                if (key.k() < 2 * digest.h + 2) {
                    EXPECT_EQ(cipher_decrypt(c, ct.data(), k, out.data(), &written), VESTRA_E_BLOCK_LENGTH);
                    continue;
                }
                // OAEP fits at most k - 2h - 2 message bytes; OpenSSL uses the same digest for the
                // label hash and MGF1.
                const Bytes m = rng.next(1 + rng.below(key.k() - 2 * digest.h - 2));
                const std::string md = digest.md;
                const Bytes oaep =
                    vardo_test::pkeyutl(key, "-encrypt", m,
                                        "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:" + md +
                                            " -pkeyopt rsa_mgf1_md:" + md);
                ASSERT_EQ(cipher_decrypt(c, oaep.data(), k, out.data(), &written), VESTRA_OK);
                EXPECT_EQ(oracle::hex(Bytes(out.begin(), out.begin() + written)), oracle::hex(m));
            }
            // RSA contexts only decrypt; encrypting is refused as a mode error.
            EXPECT_EQ(cipher_encrypt(c, ct.data(), k, out.data(), &written), VESTRA_E_MODE);
        }
    }
}

// A key imported with its primes decrypts over p and q to what OpenSSL encrypted; primes of
// another key make cipher_init fail.
TEST_F(CipherFrontEnd, RsaKeyWithPrimesDecryptsOpenSslCiphertexts)
{
    oracle::SeededBytes rng(0x5c06);
    for (int bits : {1024, 2048}) {
        const vardo_test::RsaKey& key = vardo_test::rsaKey(bits, 65537);
        SCOPED_TRACE(bits);
        // The primes are passed to the import as p followed by q.
        Bytes primes = key.p;
        primes.insert(primes.end(), key.q.begin(), key.q.end());
        key_handle handle = 0;
        ASSERT_EQ(import_rsa_private(key.d.data(), static_cast<int32_t>(key.k()), primes.data(),
                                     static_cast<int32_t>(primes.size()), LIB_PARAM_RSA_E65537, &handle),
                  VESTRA_OK);
        const int32_t k = static_cast<int32_t>(key.k());
        ctx_handle* c = context();
        const Bytes message = rng.next(30);
        for (const auto& [mode, options] :
             {std::pair<int32_t, std::string>{LIB_MODE_RSA_PKCS1, "-pkeyopt rsa_padding_mode:pkcs1"},
              {LIB_MODE_RSA_OAEP, "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt "
                                  "rsa_mgf1_md:sha256"}}) {
            ASSERT_EQ(cipher_init(c, rsaAlg(bits), LIB_PARAM_RSA_E65537, mode, handle, nullptr, 0,
                                  mode == LIB_MODE_RSA_OAEP ? LIB_ALG_SHA256 : 0, key.n.data(), k),
                      VESTRA_OK);
            const Bytes ct = vardo_test::pkeyutl(key, "-encrypt", message, options);
            Bytes out(key.k());
            // `written` starts at k; the check against the message shows it is overwritten with
            // the message length.
            int32_t written = k;
            ASSERT_EQ(cipher_decrypt(c, ct.data(), k, out.data(), &written), VESTRA_OK);
            EXPECT_EQ(oracle::hex(Bytes(out.begin(), out.begin() + written)), oracle::hex(message));
        }
        Bytes wrong = primes;
        // Flips bit 1 of the byte just before the midpoint, which is p's last byte when p and q
        // have equal length. The import still accepts the changed primes, but init rejects them.
        wrong[primes.size() / 2 - 1] ^= 2; // p + 2 or p - 2
        key_handle bad = 0;
        ASSERT_EQ(import_rsa_private(key.d.data(), k, wrong.data(), static_cast<int32_t>(wrong.size()),
                                     LIB_PARAM_RSA_E65537, &bad),
                  VESTRA_OK);
        EXPECT_EQ(cipher_init(c, rsaAlg(bits), LIB_PARAM_RSA_E65537, LIB_MODE_RSA_PKCS1, bad, nullptr, 0, 0,
                              key.n.data(), k),
                  VESTRA_E_PARAM);
        // A primes length of 255 is refused at import.
        EXPECT_EQ(import_rsa_private(key.d.data(), k, primes.data(), 255, LIB_PARAM_RSA_E65537, &bad),
                  VESTRA_E_PARAM);
    }
}

// A null output gives no room: the message is not written anywhere; OAEP reports its length.
TEST_F(CipherFrontEnd, RsaDecryptionWithoutOutput)
{
    oracle::SeededBytes rng(0x5c05);
    const vardo_test::RsaKey& key = vardo_test::rsaKey(1280, 65537);
    const key_handle handle = rsaKeyHandle(key);
    const int32_t k = static_cast<int32_t>(key.k());
    const Bytes message = rng.next(20);
    struct Row
    {
        int32_t mode;
        int32_t digest;
        const char* options;
        int32_t reported;
    };
    // With no output buffer, PKCS#1 reports k as the length it needs, while OAEP reports the
    // message length, 20 bytes.
    const Row rows[] = {
        {LIB_MODE_RSA_PKCS1, 0, "-pkeyopt rsa_padding_mode:pkcs1", k},
        {LIB_MODE_RSA_OAEP, LIB_ALG_SHA256,
         "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256", 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        ctx_handle* c = context();
        ASSERT_EQ(cipher_init(c, rsaAlg(1280), LIB_PARAM_RSA_E65537, row.mode, handle, nullptr, 0, row.digest,
                              key.n.data(), k),
                  VESTRA_OK);
        const Bytes ct = vardo_test::pkeyutl(key, "-encrypt", message, row.options);
        int32_t written = 0;
        // A null output returns VESTRA_E_BUFFER and sets only `written`; the decryption with a
        // buffer that follows still succeeds.
        EXPECT_EQ(cipher_decrypt(c, ct.data(), k, nullptr, &written), VESTRA_E_BUFFER);
        EXPECT_EQ(written, row.reported);
        Bytes out(key.k());
        ASSERT_EQ(cipher_decrypt(c, ct.data(), k, out.data(), &written), VESTRA_OK);
        EXPECT_EQ(oracle::hex(Bytes(out.begin(), out.begin() + written)), oracle::hex(message));
    }
}

TEST_F(CipherFrontEnd, RsaInitChecks)
{
    const vardo_test::RsaKey& key = vardo_test::rsaKey(1536, 10001);
    const int32_t alg = rsaAlg(1536);
    // 1536 bits is 192 bytes.
    const int32_t k = 192;
    const key_handle handle = rsaKeyHandle(key);
    // Same d as `handle`, but stored under the 65537 id, so an init that asks for 10001 is refused
    // for it.
    const key_handle other = addKey(key.d, LIB_KEY_RSA_PRIVATE, LIB_PARAM_RSA_E65537);
    const key_handle gost = addKey(Bytes(32, 1), LIB_KEY_GOST28147, 0);
    struct Row
    {
        const char* name;
        int32_t alg;
        int32_t param;
        int32_t mode;
        key_handle key;
        int32_t digest;
        int32_t nLen;
        uint32_t expected;
    };
    const Row rows[] = {
        {"valid PKCS#1", alg, LIB_PARAM_RSA_E10001, LIB_MODE_RSA_PKCS1, handle, 0, k, VESTRA_OK},
        {"valid OAEP", alg, LIB_PARAM_RSA_E10001, LIB_MODE_RSA_OAEP, handle, LIB_ALG_SHA1, k, VESTRA_OK},
        {"OAEP without digest", alg, LIB_PARAM_RSA_E10001, LIB_MODE_RSA_OAEP, handle, 0, k, VESTRA_E_ALG},
        {"OAEP with SHA-224", alg, LIB_PARAM_RSA_E10001, LIB_MODE_RSA_OAEP, handle, LIB_ALG_SHA224, k,
         VESTRA_E_ALG},
        {"PKCS#1 with MD5 digest id", alg, LIB_PARAM_RSA_E10001, LIB_MODE_RSA_PKCS1, handle, LIB_ALG_MD5, k,
         VESTRA_E_ALG},
        {"mode 5", alg, LIB_PARAM_RSA_E10001, LIB_MODE_OFB, handle, 0, k, VESTRA_E_MODE},
        {"exponent id 43", alg, 43, LIB_MODE_RSA_PKCS1, handle, 0, k, VESTRA_E_PARAM},
        {"exponent id differs from the key's", alg, LIB_PARAM_RSA_E10001, LIB_MODE_RSA_PKCS1, other, 0, k,
         VESTRA_E_KEY_TYPE},
        {"GOST key", alg, LIB_PARAM_RSA_E10001, LIB_MODE_RSA_PKCS1, gost, 0, k, VESTRA_E_KEY_TYPE},
        {"unknown key", alg, LIB_PARAM_RSA_E10001, LIB_MODE_RSA_PKCS1, 31337, 0, k, VESTRA_E_NO_KEY},
        {"modulus length 191", alg, LIB_PARAM_RSA_E10001, LIB_MODE_RSA_PKCS1, handle, 0, 191,
         VESTRA_E_KEY_TYPE},
        {"key of another size", rsaAlg(2048), LIB_PARAM_RSA_E10001, LIB_MODE_RSA_PKCS1, handle, 0, 256,
         VESTRA_E_KEY_TYPE},
    };
    for (const auto& row : rows) {
        ctx_handle* c = context();
        Bytes n = key.n;
        // `n` is padded with 0x01 to at least the row's length, so the 256-byte row reads inside
        // the buffer; the 191-byte row passes a truncated modulus.
        n.resize(static_cast<size_t>(std::max(row.nLen, k)), 0x01);
        EXPECT_EQ(
            cipher_init(c, row.alg, row.param, row.mode, row.key, nullptr, 0, row.digest, n.data(), row.nLen),
            row.expected)
            << row.name;
    }
    // Only the two valid rows bound `handle`, each on its own context; `other` was never bound.
    EXPECT_EQ(fields(handle).links, 2);
    EXPECT_EQ(fields(other).links, 0);

    // Decryption takes exactly k input bytes.
    ctx_handle* c = context();
    ASSERT_EQ(
        cipher_init(c, alg, LIB_PARAM_RSA_E10001, LIB_MODE_RSA_PKCS1, handle, nullptr, 0, 0, key.n.data(), k),
        VESTRA_OK);
    Bytes in(193, 0x01), out(193);
    int32_t written = 0;
    // The input must be exactly k = 192 bytes and, read as a number, below N: 191 and 193 bytes
    // are range errors, and so is N itself. All-0x01 passes these checks but fails the padding
    // check.
    EXPECT_EQ(cipher_decrypt(c, in.data(), 191, out.data(), &written), VESTRA_E_RSA_RANGE);
    EXPECT_EQ(cipher_decrypt(c, in.data(), 193, out.data(), &written), VESTRA_E_RSA_RANGE);
    EXPECT_EQ(cipher_decrypt(c, key.n.data(), 192, out.data(), &written), VESTRA_E_RSA_RANGE) << "input = N";
    EXPECT_EQ(cipher_decrypt(c, in.data(), 192, out.data(), &written), VESTRA_E_RSA_PADDING);

    // A refusal after the old states were released leaves the context unbound.
    EXPECT_EQ(cipher_init(c, alg, LIB_PARAM_RSA_E10001, LIB_MODE_RSA_PKCS1, handle, nullptr, 0, 0,
                          key.n.data(), 191),
              VESTRA_E_KEY_TYPE);
    // The refused init released the context's earlier binding, so decryption now reports
    // VESTRA_E_ALG, as on a context that was never bound.
    EXPECT_EQ(cipher_decrypt(c, in.data(), 192, out.data(), &written), VESTRA_E_ALG);
}

} // namespace

} // namespace crypto_cipher_frontend_test
