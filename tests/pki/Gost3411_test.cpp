#include "pki/Gost3411Hash.h"
#include "pki/GostErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/pki/ExternalTools.h"

namespace pki_gost3411_test {

using testtools::Bytes;
using testtools::fromHex;
using testtools::gostsum;
using testtools::openssl;
using testtools::patterned;
using testtools::toHex;

namespace {

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes digestOf(gost28147_params_id_t id, const Bytes& data, Endian endian)
{
    const Gost28147Params params(id);
    Gost3411 hash(params, Bytes(32, 0));
    hash.update(data);
    return hash.dofinal(endian);
}

Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

} // namespace

// RFC 5831 section 7.3 (hash test parameter set, zero start vector), most significant byte first.
TEST(Gost3411, Rfc5831Examples)
{
    EXPECT_EQ(toHex(gost3411Digest(text("This is message, length=32 bytes"))),
              "faff37a615a816691cff3ef8b68ca247e09525f39f8119832eb81975d366c4b1");
    EXPECT_EQ(toHex(gost3411Digest(text("Suppose the original message has length = 50 bytes"))),
              "0852f5623b89dd57aeb4781fe54df14eeafbc1350613763a0d770aa657ba1a47");
}

// Both parameter sets against gostsum, the CryptoPro set also against the engine's digest, which
// prints H as stored (Endian 0).
TEST(Gost3411, MatchesIndependentToolsForAnySplit)
{
    for (size_t size : {1, 31, 32, 33, 64, 65, 100, 1024}) {
        SCOPED_TRACE(size);
        const Bytes data = patterned(size, static_cast<uint32_t>(size) * 3);
        const Bytes cryptoPro = digestOf(GOST28147_PARAMS_HASH_CRYPTOPRO, data, Endian::BIG);
        EXPECT_EQ(toHex(cryptoPro), gostsum(data, false));
        EXPECT_EQ(toHex(digestOf(GOST28147_PARAMS_HASH_CRYPTOPRO, data, Endian::LITTLE)),
                  toHex(openssl("dgst -engine gost -md_gost94 -binary", data)));
        EXPECT_EQ(toHex(gost3411Digest(data)), gostsum(data, true));

        const Gost28147Params params(GOST28147_PARAMS_HASH_CRYPTOPRO);
        Gost3411 hash(params, Bytes(32, 0));
        for (size_t at = 0, step = 0; at < size; ++step) {
            const size_t piece = std::min(size - at, step % 4 == 3 ? 0 : step * 13 % 40);
            hash.update(Bytes(data.begin() + at, data.begin() + at + piece));
            at += piece;
        }
        EXPECT_EQ(hash.dofinal(Endian::BIG), cryptoPro);
        // The object starts a new message after dofinal.
        hash.update(data);
        EXPECT_EQ(hash.dofinal(Endian::BIG), cryptoPro);
    }
}

// The empty message is hashed as one all-zero block (stored password hashes depend on it). The
// Debian engine and gostsum do the same; implementations that skip the block give the published
// 981e5f3c... (CryptoPro set) instead.
TEST(Gost3411, EmptyMessageHashesOneZeroBlock)
{
    EXPECT_EQ(toHex(gost3411Digest({})), gostsum({}, true));
    const Bytes cryptoPro = digestOf(GOST28147_PARAMS_HASH_CRYPTOPRO, {}, Endian::LITTLE);
    EXPECT_EQ(toHex(cryptoPro), toHex(openssl("dgst -engine gost -md_gost94 -binary", {})));
    EXPECT_NE(toHex(cryptoPro), "981e5f3ca30c841487830f84fb433e13ac1101569b9c13584ac483234cd656c0");

    // The same value from the step functions: zero block, then L = 0, then sigma = 0.
    const Gost28147Params params(GOST28147_PARAMS_HASH_TEST);
    uint8_t h[32] = {0};
    const uint8_t zero[32] = {0};
    for (int step = 0; step < 3; ++step) {
        do_hash_step(params.get()->tables, zero, h);
    }
    EXPECT_EQ(toHex(gost3411Digest({})), toHex(reversed(Bytes(h, h + 32))));
}

TEST(Gost3411, EndianFormsAndStartVector)
{
    const Bytes data = patterned(45);
    EXPECT_EQ(digestOf(GOST28147_PARAMS_HASH_TEST, data, Endian::LITTLE),
              reversed(digestOf(GOST28147_PARAMS_HASH_TEST, data, Endian::BIG)));
    EXPECT_EQ(digestOf(GOST28147_PARAMS_HASH_TEST, data, Endian::BIG), gost3411Digest(data));

    const Gost28147Params params(GOST28147_PARAMS_HASH_TEST);
    Gost3411 other(params, Bytes(32, 1));
    other.update(data);
    EXPECT_NE(other.dofinal(Endian::BIG), gost3411Digest(data));
    EXPECT_THROW(Gost3411(params, Bytes(31, 0)), icrypto::Gost3411Error);
}

TEST(Gost3411, LengthCarriesThroughAllWords)
{
    uint32_t a[8] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0, 0, 0, 0, 0xffffffffu};
    const uint32_t b[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    add(a, b);
    const uint32_t expected[8] = {0, 0, 0, 1, 0, 0, 0, 0xffffffffu};
    EXPECT_TRUE(std::equal(a, a + 8, expected));
    uint32_t top[8] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
                       0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
    add(top, b); // modulo 2^256
    EXPECT_TRUE(std::all_of(top, top + 8, [](uint32_t w) { return w == 0; }));
}

TEST(Gost3411, CoreReportsInvalidContexts)
{
    gost28147_params* params = gost28147_params_alloc();
    gost3411_ctx* ctx = digest_alloc();
    ASSERT_TRUE(params && ctx);
    const uint8_t start[32] = {0};
    uint8_t out[32];
    EXPECT_EQ(digest_init(ctx, params, start), GOST_ERR_NOT_INITIALISED);
    EXPECT_EQ(digest_update(ctx, start, 1), GOST_ERR_NOT_INITIALISED);
    EXPECT_EQ(digest_dofinal(ctx, out), GOST_ERR_NOT_INITIALISED);
    ASSERT_EQ(gost28147_params_init_default(params, GOST28147_PARAMS_HASH_TEST), GOST_OK);
    ASSERT_EQ(digest_init(ctx, params, start), GOST_OK);
    gost28147_params_free(params);
    EXPECT_EQ(digest_update(ctx, start, -5), GOST_OK);
    EXPECT_EQ(digest_dofinal(ctx, out), GOST_OK);
    EXPECT_EQ(toHex(Bytes(out, out + 32)), toHex(gost3411Digest({})));
    ctx->magic = 0;
    EXPECT_EQ(digest_update(ctx, start, 1), GOST_ERR_MAGIC);
    digest_free(ctx); // ignored: wrong magic
    ctx->magic = GOST3411_MAGIC;
    digest_free(ctx);
}

} // namespace pki_gost3411_test
