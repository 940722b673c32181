// The digest front end: contexts that hash several messages, re-initialisation and refusals.

#include "tests/module/crypto/DigestFixture.h"
#include "tests/module/oracle/Oracle.h"

namespace vardo_test {
namespace crypto_digest_frontend_test {
namespace {

// Built once on first use; only Gost94Set7 carries a start vector (32 bytes of 0x5a), and the
// other choices start without one.
const std::vector<DigestChoice>& everyChoice()
{
    static const std::vector<DigestChoice> table = {
        {"Gost94Set1", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_TEST},
        {"Gost94Set7", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_CRYPTOPRO, Bytes(32, 0x5a)},
        {"Streebog256", LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_256},
        {"Streebog512", LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_512},
        {"MD2", LIB_ALG_MD2, 0},
        {"MD5", LIB_ALG_MD5, 0},
        {"SHA1", LIB_ALG_SHA1, 0},
        {"SHA224", LIB_ALG_SHA224, 0},
        {"SHA256", LIB_ALG_SHA256, 0},
        {"SHA384", LIB_ALG_SHA384, 0},
        {"SHA512", LIB_ALG_SHA512, 0},
        {"SHA3_224", LIB_ALG_SHA3, LIB_PARAM_SHA3_224},
        {"SHA3_512", LIB_ALG_SHA3, LIB_PARAM_SHA3_512},
    };
    return table;
}

class DigestFrontEnd : public ListsTest
{
};

// After each final step the context hashes a new message with the same algorithm exactly as a
// fresh context would, and a final step with nothing fed gives the digest of the empty message.
// The seed 42 keeps the data the same on every run.
TEST_F(DigestFrontEnd, OneContextHashesMessagesInTurnLikeFreshContexts)
{
    oracle::SeededBytes random(42);
    for (const DigestChoice& choice : everyChoice()) {
        SCOPED_TRACE(choice.name);
        const Bytes first = random.next(200), second = random.next(77);
        ctx_handle* ctx = digest_alloc();
        ASSERT_EQ(initDigest(ctx, choice), VESTRA_OK);
        feed(ctx, first, {13, 150});
        EXPECT_EQ(finish(ctx), digestOf(choice, first));
        feed(ctx, second, {1});
        EXPECT_EQ(finish(ctx), digestOf(choice, second));
        EXPECT_EQ(finish(ctx), digestOf(choice, {})); // nothing fed after the final step
        digest_free(ctx);
    }
}

// The second init drops both the SHA-256 state and the bytes fed to it, so the result is
// Streebog-512 of just "abc".
TEST_F(DigestFrontEnd, TheSecondInitReplacesTheFirstHash)
{
    const Bytes abc = toBytes("abc");
    ctx_handle* ctx = digest_alloc();
    ASSERT_EQ(digest_init(ctx, LIB_ALG_SHA256, 0, nullptr, 0), VESTRA_OK);
    ASSERT_EQ(digest_update(ctx, abc.data(), 3), VESTRA_OK);
    ASSERT_EQ(digest_init(ctx, LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_512, nullptr, 0), VESTRA_OK);
    ASSERT_EQ(digest_update(ctx, abc.data(), 3), VESTRA_OK);
    EXPECT_EQ(oracle::hex(finish(ctx)), oracle::hex(oracle::evpDigest("md_gost12_512", abc)));
    digest_free(ctx);
}

// Each final step runs on an empty message; only Streebog and SHA-3 take their length from the
// parameter, while the others ignore it (MD5 with 99 still gives 16).
TEST_F(DigestFrontEnd, OutputLengthFollowsTheParameter)
{
    const struct
    {
        int32_t alg, param, length;
    } cases[] = {
        {LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_256, 32},
        {LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_512, 64},
        {LIB_ALG_SHA3, LIB_PARAM_SHA3_224, 28},
        {LIB_ALG_SHA3, LIB_PARAM_SHA3_256, 32},
        {LIB_ALG_SHA3, LIB_PARAM_SHA3_384, 48},
        {LIB_ALG_SHA3, LIB_PARAM_SHA3_512, 64},
        {LIB_ALG_MD2, 0, 16},
        {LIB_ALG_MD5, 99, 16},
        {LIB_ALG_SHA1, 0, 20},
        {LIB_ALG_SHA224, 0, 28},
        {LIB_ALG_SHA384, 0, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.alg) + "/" + std::to_string(c.param));
        ctx_handle* ctx = digest_alloc();
        ASSERT_EQ(digest_init(ctx, c.alg, c.param, nullptr, 0), VESTRA_OK);
        // Large enough for the longest output here, 64 bytes.
        uint8_t out[DIGEST_MAX_LENGTH];
        int32_t length = 0;
        EXPECT_EQ(digest_dofinal(ctx, out, &length), VESTRA_OK);
        EXPECT_EQ(length, c.length);
        digest_free(ctx);
    }
}

// GOST R 34.11-94 needs a 32-byte start vector and a set in range; Streebog and SHA-3 refuse
// parameters of other families with VESTRA_E_PARAM. Unknown ids, and ids of a cipher, give
// VESTRA_E_ALG.
TEST_F(DigestFrontEnd, RefusedInitsGiveTheirStatus)
{
    const Bytes v31(31, 0), v32(32, 0), v33(33, 0);
    const struct
    {
        const char* name;
        int32_t alg, param;
        const Bytes* vector;
        uint32_t status;
    } cases[] = {
        {"gost94 vector of 31", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_TEST, &v31, VESTRA_E_PARAM},
        {"gost94 vector of 33", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_TEST, &v33, VESTRA_E_PARAM},
        {"gost94 no vector", LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_TEST, nullptr, VESTRA_E_PARAM},
        {"gost94 set 0", LIB_ALG_GOST3411_94, 0, &v32, VESTRA_E_PARAM},
        {"gost94 set 9", LIB_ALG_GOST3411_94, 9, &v32, VESTRA_E_PARAM},
        {"streebog 40", LIB_ALG_GOST3411_2012, LIB_PARAM_SHA3_224, nullptr, VESTRA_E_PARAM},
        {"streebog 37", LIB_ALG_GOST3411_2012, LIB_PARAM_ECDSA_P521, nullptr, VESTRA_E_PARAM},
        {"sha3 44", LIB_ALG_SHA3, LIB_PARAM_RSA_E3, nullptr, VESTRA_E_PARAM},
        {"sha3 39", LIB_ALG_SHA3, LIB_PARAM_STREEBOG_512, nullptr, VESTRA_E_PARAM},
        {"id 0", 0, 0, nullptr, VESTRA_E_ALG},
        {"id 21", 21, 0, nullptr, VESTRA_E_ALG},
        {"cipher id", LIB_ALG_GOST28147, LIB_PARAM_SBOX_CRYPTOPRO_A, nullptr, VESTRA_E_ALG},
        {"id -1", -1, 0, nullptr, VESTRA_E_ALG},
    };
    const Bytes data = toBytes("data");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ctx_handle* ctx = digest_alloc();
        // Without a vector the pointer is null and the length 0.
        const uint8_t* vector = c.vector ? c.vector->data() : nullptr;
        const int32_t length = c.vector ? static_cast<int32_t>(c.vector->size()) : 0;
        EXPECT_EQ(digest_init(ctx, c.alg, c.param, vector, length), c.status);
        // Nothing was started: update and the final step are refused.
        uint8_t out[DIGEST_MAX_LENGTH];
        int32_t outLength = 0;
        // The handle itself is valid, so the refusal is VESTRA_E_ALG (no hash started), not
        // VESTRA_E_WRONG_CONTEXT.
        EXPECT_EQ(digest_update(ctx, data.data(), 4), VESTRA_E_ALG);
        EXPECT_EQ(digest_dofinal(ctx, out, &outLength), VESTRA_E_ALG);
        digest_free(ctx);
    }
}

// A refused start vector leaves the SHA-256 state: "ab" before the refused init and "c" after it
// hash as "abc".
TEST_F(DigestFrontEnd, ARefusedGost94InitLeavesTheRunningMessageUsable)
{
    const Bytes ab = toBytes("ab"), c = toBytes("c"), v33(33, 0);
    ctx_handle* ctx = digest_alloc();
    ASSERT_EQ(digest_init(ctx, LIB_ALG_SHA256, 0, nullptr, 0), VESTRA_OK);
    ASSERT_EQ(digest_update(ctx, ab.data(), 2), VESTRA_OK);
    EXPECT_EQ(digest_init(ctx, LIB_ALG_GOST3411_94, LIB_PARAM_SBOX_GOST3411_TEST, v33.data(), 33),
              VESTRA_E_PARAM);
    EXPECT_EQ(digest_update(ctx, c.data(), 1), VESTRA_OK);
    EXPECT_EQ(oracle::hex(finish(ctx)), oracle::hex(oracle::evpDigest("SHA256", toBytes("abc"))));
    digest_free(ctx);
}

// Unlike the refused start vector above, these refusals leave no hash running, so the MD5 state is
// gone and update gives VESTRA_E_ALG.
TEST_F(DigestFrontEnd, OtherRefusedInitsDropTheRunningMessage)
{
    const Bytes ab = toBytes("ab");
    // Each value is written as int32_t so the braced list has one element type.
    for (int32_t alg : {int32_t{LIB_ALG_GOST3411_2012}, int32_t{LIB_ALG_SHA3}, int32_t{77}}) {
        SCOPED_TRACE(alg);
        ctx_handle* ctx = digest_alloc();
        ASSERT_EQ(digest_init(ctx, LIB_ALG_MD5, 0, nullptr, 0), VESTRA_OK);
        ASSERT_EQ(digest_update(ctx, ab.data(), 2), VESTRA_OK);
        EXPECT_NE(digest_init(ctx, alg, 1, nullptr, 0), VESTRA_OK);
        EXPECT_EQ(digest_update(ctx, ab.data(), 2), VESTRA_E_ALG);
        digest_free(ctx);
    }
}

// After digest_free the copied id names no context, so init, update and final step all refuse it,
// and so does a null cell.
TEST_F(DigestFrontEnd, UnknownHandlesAreRefusedOrIgnored)
{
    ctx_handle* ctx = digest_alloc();
    ctx_handle stale = *ctx;
    digest_free(ctx);
    uint8_t out[DIGEST_MAX_LENGTH];
    int32_t length = 0;
    EXPECT_EQ(digest_init(&stale, LIB_ALG_SHA1, 0, nullptr, 0), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(digest_update(&stale, out, 1), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(digest_dofinal(&stale, out, &length), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(digest_init(nullptr, LIB_ALG_SHA1, 0, nullptr, 0), VESTRA_E_WRONG_CONTEXT);
    digest_free(&stale); // not a heap cell: must be left alone
    digest_free(nullptr);

    // A handle of another list is not a digest context.
    ctx_handle* cipher = addContext(CTX_CIPHER);
    // The handle is live, but it is in the cipher list, so the digest functions do not find it.
    EXPECT_EQ(digest_init(cipher, LIB_ALG_SHA1, 0, nullptr, 0), VESTRA_E_WRONG_CONTEXT);
    ctx_release(CTX_CIPHER, cipher, releaseState);
}

// Every set from the test set through TC26_Z, each with a start vector of all 0 bytes and one of
// all 1 bytes, must give a digest of "abc" unlike all earlier ones. This relies on the set ids
// forming one contiguous range.
TEST_F(DigestFrontEnd, EveryGost94SetAndTheStartVectorChangeTheDigest)
{
    const Bytes data = toBytes("abc");
    std::vector<std::string> seen;
    for (int32_t set = LIB_PARAM_SBOX_GOST3411_TEST; set <= LIB_PARAM_SBOX_TC26_Z; ++set) {
        for (uint8_t fill : {uint8_t{0}, uint8_t{1}}) {
            const std::string digest =
                oracle::hex(digestOf({"gost94", LIB_ALG_GOST3411_94, set, Bytes(32, fill)}, data));
            for (const std::string& earlier : seen) {
                EXPECT_NE(digest, earlier) << "set " << set << " fill " << int(fill);
            }
            seen.push_back(digest);
        }
    }
}

} // namespace
} // namespace crypto_digest_frontend_test
} // namespace vardo_test
