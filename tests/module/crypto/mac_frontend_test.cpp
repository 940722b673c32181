// The MAC front end: GOST 28147-89, Magma and Kuznyechik MACs against OpenSSL's GOST provider, HMAC over
// every hash against OpenSSL, usage limits (a refused update absorbs nothing), the meshing flag and
// the handle life cycle.
#include <gtest/gtest.h>

#include <string>

#include "module/crypto/mac.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/crypto/ListsFixture.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_mac_frontend_test {

namespace {

using oracle::Bytes;
using vardo_test::addKey;
using vardo_test::fields;

// Fixture that tracks every context made through context(), so TearDown frees them before the base
// fixture checks and clears the lists.
class MacFrontEnd : public vardo_test::ListsTest
{
protected:
    void TearDown() override
    {
        // MACs are freed first so their key links are dropped before the base TearDown runs.
        for (ctx_handle* c : contexts_) {
            mac_free(c);
        }
        ListsTest::TearDown();
    }

    ctx_handle* context()
    {
        // Each call makes a new handle, so tests can hold several contexts at once.
        ctx_handle* c = mac_alloc();
        EXPECT_NE(c, nullptr);
        contexts_.push_back(c);
        return c;
    }

    // MAC of data through a new context, fed in pieces of up to 100 bytes.
    Bytes macOf(int32_t alg, int32_t param, key_handle key, const Bytes& data)
    {
        ctx_handle* c = context();
        EXPECT_EQ(mac_init(c, alg, param, key), VESTRA_OK);
        for (size_t at = 0; at < data.size(); at += 100) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(100, data.size() - at));
            EXPECT_EQ(mac_update(c, data.data() + at, n, nullptr), VESTRA_OK);
        }
        return finish(c);
    }

    // The 64-byte buffer fits the largest MAC here (HMAC-SHA-512); the buffer is trimmed to the
    // length mac_dofinal reports.
    static Bytes finish(ctx_handle* c)
    {
        Bytes out(64);
        int32_t len = static_cast<int32_t>(out.size());
        EXPECT_EQ(mac_dofinal(c, out.data(), &len), VESTRA_OK);
        out.resize(static_cast<size_t>(len));
        return out;
    }

    // Freed in TearDown, so tests need not free contexts made through context().
    std::vector<ctx_handle*> contexts_;
};

// On a meshing key (CryptoPro-A S-box) the MAC equals the provider's gost-mac, which meshes every
// 1024 bytes, and the key keeps its meshing flag and an unlimited counter.
TEST_F(MacFrontEnd, Gost28147MacOnMeshingKeyKeepsTheFlag)
{
    oracle::SeededBytes rng(0x3c01);
    const Bytes value = rng.next(32);
    const key_handle key = addKey(value, LIB_KEY_GOST28147, LIB_PARAM_SBOX_CRYPTOPRO_A);
    // Sets the meshing flag that the checks below expect to survive each MAC.
    ASSERT_EQ(key_meshing_secret(key), VESTRA_OK);
    // The lengths 9, 1024 and 2100 give a MAC with no meshing step, one ending exactly at 1024
    // bytes, and one past two meshing points.
    for (size_t length : {9u, 1024u, 2100u}) {
        const Bytes data = rng.next(length);
        EXPECT_EQ(oracle::hex(macOf(LIB_ALG_GOST28147, LIB_PARAM_SBOX_CRYPTOPRO_A, key, data)),
                  oracle::hex(oracle::evpMac("gost-mac", "", value, data)))
            << length;
        EXPECT_EQ(fields(key).meshing, 1) << "the MAC cleared the key's meshing flag";
        // The counter stays 0 across all three MACs, so the meshing key is not counted.
        EXPECT_EQ(fields(key).counter, 0u);
    }
}

TEST_F(MacFrontEnd, MagmaMacAgreesWithProvider)
{
    oracle::SeededBytes rng(0x3c02);
    const Bytes value = rng.next(32);
    const key_handle key = addKey(value, LIB_KEY_MAGMA, 0);
    for (size_t length : {1u, 8u, 17u, 333u}) {
        const Bytes data = rng.next(length);
        EXPECT_EQ(oracle::hex(macOf(LIB_ALG_MAGMA, 0, key, data)),
                  oracle::hex(oracle::providerMacCli("magma-mac", value, data, 4)))
            << length;
    }
    // The counter sums the bytes of all four MACs on the same key (1+8+17+333 = 359), so counting
    // is per key, not per context.
    EXPECT_EQ(fields(key).counter, 1u + 8u + 17u + 333u);
}

TEST_F(MacFrontEnd, KuznyechikMacAgreesWithProviderAndItsBound)
{
    oracle::SeededBytes rng(0x3c05);
    const Bytes value = rng.next(32);
    const key_handle key = addKey(value, LIB_KEY_KUZNYECHIK, 0);
    for (size_t length : {1u, 16u, 33u, 500u}) {
        const Bytes data = rng.next(length);
        EXPECT_EQ(oracle::hex(macOf(LIB_ALG_KUZNYECHIK, 0, key, data)),
                  oracle::hex(oracle::providerMacCli("kuznyechik-mac", value, data, 8)))
            << length;
    }
    // 100 GiB per key; one byte below, a 10-byte update is refused whole.
    const key_handle limited = addKey(value, LIB_KEY_KUZNYECHIK, 0);
    // Puts the counter one below MAC_LIMIT_128, as the check after the one-byte update confirms.
    ASSERT_EQ(klist_update_node(limited, nullptr, 0, nullptr, 0, MAC_LIMIT_128 - 1, 0, 0), VESTRA_OK);
    ctx_handle* c = context();
    ASSERT_EQ(mac_init(c, LIB_ALG_KUZNYECHIK, 0, limited), VESTRA_OK);
    const Bytes data = rng.next(10);
    // Preset to nonzero so that reading 0 afterwards proves the refused call wrote it.
    int32_t processed = 10;
    EXPECT_EQ(mac_update(c, data.data(), 10, &processed), VESTRA_E_USAGE_LIMIT);
    EXPECT_EQ(processed, 0);
    // One byte brings the counter exactly to the limit, which is still accepted.
    EXPECT_EQ(mac_update(c, data.data(), 1, &processed), VESTRA_OK);
    EXPECT_EQ(fields(limited).counter, MAC_LIMIT_128);
    // The MAC equals the provider's MAC of the single accepted byte, so the refused 10 bytes were
    // not absorbed.
    EXPECT_EQ(oracle::hex(finish(c)),
              oracle::hex(oracle::providerMacCli("kuznyechik-mac", value, Bytes(1, data[0]), 8)));
    uint8_t small[7];
    int32_t len = 7;
    // A 7-byte buffer is refused, and len is set to the 8 bytes needed.
    EXPECT_EQ(mac_dofinal(c, small, &len), VESTRA_E_BUFFER);
    EXPECT_EQ(len, 8);
}

// Pairs a front-end algorithm and parameter with the digest name the OpenSSL oracle uses for HMAC.
struct HmacRow
{
    int32_t alg;
    int32_t param;
    const char* evp;
};

const HmacRow kHmacRows[] = {
    {LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_CRYPTOPRO, "md_gost94"},
    {LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_256, "md_gost12_256"},
    {LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_512, "md_gost12_512"},
    {LIB_ALG_MD5, 0, "MD5"},
    {LIB_ALG_SHA1, 0, "SHA1"},
    {LIB_ALG_SHA224, 0, "SHA224"},
    {LIB_ALG_SHA256, 0, "SHA256"},
    {LIB_ALG_SHA384, 0, "SHA384"},
    {LIB_ALG_SHA512, 0, "SHA512"},
};

// HMAC contexts take any key type and are not counted, also on a key past its limit.
TEST_F(MacFrontEnd, HmacOverAnyKeyIsNeverCut)
{
    oracle::SeededBytes rng(0x3c03);
    struct KeyKind
    {
        uint8_t type;
        size_t length;
        uint32_t counter;
    };
    // The GOST key starts at 0x400001, past the limit the LimitRow table shows, yet its HMACs
    // still succeed. The RSA key shows the key type is not checked.
    for (const KeyKind& kind : {KeyKind{LIB_KEY_GENERIC, 40, 0}, KeyKind{LIB_KEY_GOST28147, 32, 0x400001},
                                KeyKind{LIB_KEY_RSA_PRIVATE, 128, 0}}) {
        const Bytes value = rng.next(kind.length);
        const key_handle key = addKey(value, kind.type, 0, kind.counter);
        for (const auto& row : kHmacRows) {
            const Bytes data = rng.next(250);
            EXPECT_EQ(oracle::hex(macOf(row.alg, row.param, key, data)),
                      oracle::hex(oracle::evpMac("HMAC", row.evp, value, data)))
                << row.evp << " key type " << int(kind.type);
        }
        // Nine HMACs later the counter is unchanged, so HMAC does not count key use.
        EXPECT_EQ(fields(key).counter, kind.counter);
    }
    // MD2 gives 16 bytes.
    const key_handle key = addKey(rng.next(17), LIB_KEY_GENERIC, 0);
    // The OpenSSL oracle has no MD2 row here, so only the output length is checked.
    EXPECT_EQ(macOf(LIB_ALG_MD2, 0, key, rng.next(5)).size(), 16u);
}

// An update that would take the key past its limit is refused whole and absorbs nothing.
struct LimitRow
{
    const char* name;
    // Counter set on the key before the single update; 0 leaves the freshly added key as it is.
    uint64_t counter; // before the update
    int32_t length;
    uint32_t expected;
    int32_t processed;
    uint64_t counterAfter;
};

// Rows around a limit of 0x400000. At 0x3FFFFF, 10 bytes would pass the limit and are refused,
// while 1 byte reaches exactly 0x400000 and is accepted. Once at the limit, a 0-byte update still
// passes, but past it even 0 bytes are refused.
const LimitRow kLimitRows[] = {
    {"one below, 10 bytes", 0x3FFFFF, 10, VESTRA_E_USAGE_LIMIT, 0, 0x3FFFFF},
    {"one below, 1 byte", 0x3FFFFF, 1, VESTRA_OK, 1, 0x400000},
    {"at the limit, 0 bytes", 0x400000, 0, VESTRA_OK, 0, 0x400000},
    {"at the limit, 1 byte", 0x400000, 1, VESTRA_E_USAGE_LIMIT, 0, 0x400000},
    {"past the limit, 0 bytes", 0x400001, 0, VESTRA_E_USAGE_LIMIT, 0, 0x400001},
    {"fresh key, 4 MiB at once", 0, 0x400000, VESTRA_OK, 0x400000, 0x400000},
};

TEST_F(MacFrontEnd, UsageLimitRefusesWholeUpdates)
{
    oracle::SeededBytes rng(0x3c04);
    // One 4 MiB buffer serves every row; each row reads only its first row.length bytes.
    const Bytes big(0x400000, 0x42);
    for (int32_t alg : {LIB_ALG_GOST28147, LIB_ALG_MAGMA}) {
        const uint8_t type = alg == LIB_ALG_GOST28147 ? LIB_KEY_GOST28147 : LIB_KEY_MAGMA;
        // GOST 28147-89 needs an S-box set; Magma takes none.
        const int32_t param = alg == LIB_ALG_GOST28147 ? LIB_PARAM_SBOX_TC26_Z : 0;
        for (const auto& row : kLimitRows) {
            SCOPED_TRACE(std::to_string(alg) + ": " + row.name);
            const Bytes value = rng.next(32);
            const key_handle key = addKey(value, type, 0, 0);
            if (row.counter != 0) {
                ASSERT_EQ(klist_update_node(key, nullptr, 0, nullptr, 0, row.counter, 0, 0), VESTRA_OK);
            }
            ctx_handle* c = context();
            ASSERT_EQ(mac_init(c, alg, param, key), VESTRA_OK);
            // Preset to the requested length so that a refused call visibly resets it to 0.
            int32_t processed = row.length;
            EXPECT_EQ(mac_update(c, big.data(), row.length, &processed), row.expected);
            EXPECT_EQ(processed, row.processed);
            EXPECT_EQ(fields(key).counter, row.counterAfter);

            // The MAC covers exactly the accepted bytes: compare with a key that has no history.
            const key_handle fresh = addKey(value, type, 0, 0);
            // Only the prefix the update reported as processed: empty for refused rows, all 4 MiB
            // for the last row.
            Bytes accepted(big.begin(), big.begin() + row.processed);
            EXPECT_EQ(oracle::hex(finish(c)), oracle::hex(macOf(alg, param, fresh, accepted)));
        }
    }
}

TEST_F(MacFrontEnd, MeshingKeyIsNotLimited)
{
    // The counter starts one below the limit, where a 10-byte update on a limited key would be
    // refused.
    const key_handle key = addKey(Bytes(32, 3), LIB_KEY_GOST28147, 0, 0x3FFFFF);
    ASSERT_EQ(key_meshing_secret(key), VESTRA_OK);
    ctx_handle* c = context();
    ASSERT_EQ(mac_init(c, LIB_ALG_GOST28147, LIB_PARAM_SBOX_CRYPTOPRO_A, key), VESTRA_OK);
    const Bytes data(10, 1);
    int32_t processed = 10;
    EXPECT_EQ(mac_update(c, data.data(), 10, &processed), VESTRA_OK);
    EXPECT_EQ(processed, 10);
    // After the 10-byte update the counter reads 0 and the flag is still set, so meshing keys are
    // not limited.
    EXPECT_EQ(fields(key).counter, 0u);
    EXPECT_EQ(fields(key).meshing, 1);
}

// Null data with a length is refused before the key is counted, and the MAC goes on unchanged.
TEST_F(MacFrontEnd, NullDataIsRefusedAndNotCounted)
{
    oracle::SeededBytes rng(0x3c06);
    // One Magma key serves both rows; the SHA-256 row uses it as an HMAC key.
    const Bytes value = rng.next(32);
    const Bytes data = rng.next(40);
    const key_handle key = addKey(value, LIB_KEY_MAGMA, 0);
    struct Row
    {
        int32_t alg;
        std::string reference;
    };
    const Row rows[] = {{LIB_ALG_MAGMA, oracle::hex(oracle::providerMacCli("magma-mac", value, data, 4))},
                        {LIB_ALG_SHA256, oracle::hex(oracle::evpMac("HMAC", "SHA256", value, data))}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.alg);
        // Read per row because both rows use the same key.
        const uint64_t counterBefore = fields(key).counter;
        ctx_handle* c = context();
        ASSERT_EQ(mac_init(c, row.alg, 0, key), VESTRA_OK);
        ASSERT_EQ(mac_update(c, data.data(), 16, nullptr), VESTRA_OK);
        // Preset to nonzero so that the refused call must write 0.
        int32_t processed = 7;
        EXPECT_EQ(mac_update(c, nullptr, 10, &processed), VESTRA_E_PARAM);
        EXPECT_EQ(processed, 0);
        // A null pointer with zero length is accepted as an empty update.
        EXPECT_EQ(mac_update(c, nullptr, 0, &processed), VESTRA_OK);
        // The MAC is continued after the refusal, so the result must match the reference over all
        // 40 bytes.
        ASSERT_EQ(mac_update(c, data.data() + 16, 24, nullptr), VESTRA_OK);
        EXPECT_EQ(oracle::hex(finish(c)), row.reference);
        // Only the Magma row counts bytes, and only 40 of them: the refused 10 bytes were not
        // counted, and HMAC counts nothing.
        EXPECT_EQ(fields(key).counter, counterBefore + (row.alg == LIB_ALG_MAGMA ? 40u : 0u));
    }
}

TEST_F(MacFrontEnd, DofinalBufferLength)
{
    const key_handle key = addKey(Bytes(32, 3), LIB_KEY_GOST28147, 0);
    ctx_handle* gost = context();
    ASSERT_EQ(mac_init(gost, LIB_ALG_GOST28147, LIB_PARAM_SBOX_CRYPTOPRO_A, key), VESTRA_OK);
    ctx_handle* sha = context();
    ASSERT_EQ(mac_init(sha, LIB_ALG_SHA256, 0, key), VESTRA_OK);
    uint8_t out[64];
    struct Row
    {
        ctx_handle* ctx;
        int32_t given;
        uint32_t expected;
        int32_t after;
    };
    // Order matters. The two refusals must leave their contexts able to finish, which the third
    // and fourth rows then do. A refusal reports the needed size: 4 bytes for the GOST MAC and 32
    // for HMAC-SHA-256.
    for (const Row& row : {Row{gost, 3, VESTRA_E_BUFFER, 4}, Row{sha, 31, VESTRA_E_BUFFER, 32},
                           Row{sha, 64, VESTRA_OK, 32}, Row{gost, 4, VESTRA_OK, 4}}) {
        int32_t len = row.given;
        EXPECT_EQ(mac_dofinal(row.ctx, out, &len), row.expected);
        EXPECT_EQ(len, row.after);
    }
    // This runs after the third row has already finished sha, and still reports 32.
    int32_t len = 0;
    EXPECT_EQ(mac_dofinal(sha, nullptr, &len), VESTRA_OK) << "a null output asks for the length";
    EXPECT_EQ(len, 32);
}

TEST_F(MacFrontEnd, InitRefusals)
{
    const key_handle gostKey = addKey(Bytes(32, 1), LIB_KEY_GOST28147, 0);
    const key_handle magmaKey = addKey(Bytes(32, 2), LIB_KEY_MAGMA, 0);
    const key_handle shortKey = addKey(Bytes(16, 2), LIB_KEY_GOST28147, 0);
    ctx_handle* c = context();
    struct Row
    {
        const char* name;
        int32_t alg;
        int32_t param;
        key_handle key;
        uint32_t expected;
    };
    // Rows that differ only in the key show the refusal codes depend on the MAC kind. Unknown key
    // 9999 gives VESTRA_E_KEY_TYPE for a cipher MAC but VESTRA_E_NO_KEY for HMAC.
    const Row rows[] = {
        {"S-box set 0", LIB_ALG_GOST28147, 0, gostKey, VESTRA_E_PARAM},
        {"S-box set 9", LIB_ALG_GOST28147, 9, gostKey, VESTRA_E_PARAM},
        {"Magma key for GOST 28147-89", LIB_ALG_GOST28147, 3, magmaKey, VESTRA_E_KEY_TYPE},
        {"16-byte GOST key", LIB_ALG_GOST28147, 3, shortKey, VESTRA_E_KEY_TYPE},
        {"unknown key, cipher MAC", LIB_ALG_MAGMA, 0, 9999, VESTRA_E_KEY_TYPE},
        {"GOST key for Magma", LIB_ALG_MAGMA, 0, gostKey, VESTRA_E_KEY_TYPE},
        {"unknown key, HMAC", LIB_ALG_SHA1, 0, 9999, VESTRA_E_NO_KEY},
        {"HMAC GOST R 34.11-94 set 0", LIB_ALG_GOST3411_94, 0, gostKey, VESTRA_E_PARAM},
        {"HMAC Streebog parameter 40", LIB_ALG_GOST3411_2012, 40, gostKey, VESTRA_E_PARAM},
        {"GOST key for Kuznyechik", LIB_ALG_KUZNYECHIK, 0, gostKey, VESTRA_E_KEY_TYPE},
        {"verification id", LIB_ALG_GOST3410_2001, 0, gostKey, VESTRA_E_ALG},
        {"SHA-3", LIB_ALG_SHA3, 41, gostKey, VESTRA_E_ALG},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(mac_init(c, row.alg, row.param, row.key), row.expected) << row.name;
    }
    // A handle never returned by mac_alloc is refused, as is a null pointer.
    ctx_handle unknown = 123456;
    EXPECT_EQ(mac_init(&unknown, LIB_ALG_SHA1, 0, gostKey), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(mac_init(nullptr, LIB_ALG_MAGMA, 0, magmaKey), VESTRA_E_WRONG_CONTEXT);
    // After all the refused inits, the context still has no MAC to update or finish.
    EXPECT_EQ(mac_update(c, nullptr, 0, nullptr), VESTRA_E_ALG) << "never initialised";
    int32_t len = 4;
    uint8_t out[4];
    EXPECT_EQ(mac_dofinal(c, out, &len), VESTRA_E_ALG);
    // None of the refused inits left a link on the key.
    EXPECT_EQ(fields(gostKey).links, 0);
}

TEST_F(MacFrontEnd, LinksFollowTheKey)
{
    const key_handle a = addKey(Bytes(32, 1), LIB_KEY_GOST28147, 0);
    const key_handle b = addKey(Bytes(32, 2), LIB_KEY_GENERIC, 0);
    // Allocated directly, not through context(), because this test frees it itself; TearDown must
    // not free it again.
    ctx_handle* c = mac_alloc();
    ASSERT_EQ(mac_init(c, LIB_ALG_GOST28147, LIB_PARAM_SBOX_CRYPTOPRO_B, a), VESTRA_OK);
    EXPECT_EQ(fields(a).links, 1);
    EXPECT_EQ(clear_secret(a), VESTRA_E_KEY_LINKED);
    // Re-initialising with another key moves the link from a to b.
    ASSERT_EQ(mac_init(c, LIB_ALG_SHA384, 0, b), VESTRA_OK);
    EXPECT_EQ(fields(a).links, 0);
    EXPECT_EQ(fields(b).links, 1);
    // A refused init leaves the context without a MAC and without a key.
    EXPECT_EQ(mac_init(c, LIB_ALG_MAGMA, 0, a), VESTRA_E_KEY_TYPE);
    // Freeing the context drops the link on b, after which both keys can be cleared.
    mac_free(c);
    EXPECT_EQ(fields(b).links, 0);
    EXPECT_EQ(clear_secret(a), VESTRA_OK);
    EXPECT_EQ(clear_secret(b), VESTRA_OK);
}

} // namespace

} // namespace crypto_mac_frontend_test
