#include "pki/GostErrors.h"
#include "pki/GostPrng.h"
#include "pki/gost28147prng.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/pki/ExternalTools.h"

namespace pki_gostprng_test {

using testtools::Bytes;
using testtools::openssl;
using testtools::patterned;
using testtools::toHex;

namespace {

// Block from 256 '0'/'1' characters, character j being bit j (bit j mod 8 of byte j div 8).
Bytes bits(const std::string& text)
{
    EXPECT_EQ(text.size(), 256u);
    Bytes block(32, 0);
    for (size_t j = 0; j < text.size() && j < 256; ++j) {
        if (text[j] == '1') {
            block[j / 8] |= static_cast<uint8_t>(1u << (j % 8));
        }
    }
    return block;
}

// runs alternating runs starting with ones (so runs - 1 transitions), the ones and zeros spread
// as evenly as the run counts allow.
std::string alternating(int ones, int runs)
{
    const int oneRuns = (runs + 1) / 2, zeroRuns = runs / 2;
    std::string text;
    for (int r = 0; r < runs; ++r) {
        const bool one = r % 2 == 0;
        const int index = r / 2, total = one ? ones : 256 - ones, count = one ? oneRuns : zeroRuns;
        const int length = total / count + (index < total % count ? 1 : 0);
        text.append(static_cast<size_t>(length), one ? '1' : '0');
    }
    return text;
}

// "0011" repeated, with a run of `length` ones placed at `at` and bounded by zeros.
std::string withRun(size_t at, size_t length)
{
    std::string text;
    for (size_t j = 0; j < 256; ++j) {
        text += (j / 2) % 2 ? '1' : '0';
    }
    text.replace(at, length, length, '1');
    if (at > 0) {
        text[at - 1] = '0';
    }
    if (at + length < 256) {
        text[at + length] = '0';
    }
    return text;
}

} // namespace

TEST(GostPrngBitTest, Boundaries)
{
    const struct
    {
        const char* name;
        std::string block;
        bool passes;
    } cases[] = {
        {"all zeros", std::string(256, '0'), false},       {"100 ones", alternating(100, 130), false},
        {"101 ones", alternating(101, 130), true},         {"155 ones", alternating(155, 130), true},
        {"156 ones", alternating(156, 130), false},        {"100 transitions", alternating(128, 101), false},
        {"101 transitions", alternating(128, 102), true},  {"154 transitions", alternating(128, 155), true},
        {"155 transitions", alternating(128, 156), false}, {"run of 24 inside", withRun(100, 24), true},
        {"run of 25 inside", withRun(100, 25), false},     {"run of 25 at the end", withRun(231, 25), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prng_bit_test(bits(c.block).data()) != 0, c.passes) << c.name;
    }
}

// With a fixed seed the output is the counter-mode gamma (parameter set A, as the engine's
// -gost89-cnt) keyed by the first 40 gamma bytes of the seed.
TEST(GostPrngCore, OutputIsTheCounterModeChain)
{
    const Bytes seed = patterned(PRNG_SEED_SIZE, 2024);
    const Bytes key(seed.begin(), seed.begin() + 32), synchro(seed.begin() + 32, seed.end());
    const Bytes derived =
        openssl("enc -engine gost -gost89-cnt -K " + toHex(key) + " -iv " + toHex(synchro), Bytes(40));
    ASSERT_EQ(derived.size(), 40u);
    ASSERT_TRUE(prng_bit_test(derived.data()));
    const Bytes gamma =
        openssl("enc -engine gost -gost89-cnt -K " + toHex(Bytes(derived.begin(), derived.begin() + 32)) +
                    " -iv " + toHex(Bytes(derived.begin() + 32, derived.end())),
                Bytes(96));
    ASSERT_EQ(gamma.size(), 96u);
    for (size_t b = 0; b < 3; ++b) {
        ASSERT_TRUE(prng_bit_test(gamma.data() + 32 * b)); // else the generator would skip the block
    }

    prng_ctx* ctx = prng_alloc();
    ASSERT_NE(ctx, nullptr);
    Bytes out(96);
    EXPECT_EQ(prng_next_bytes(ctx, out.data(), 1), GOST_ERR_NOT_INITIALISED);
    ASSERT_EQ(prng_init(ctx, seed.data()), GOST_OK);
    EXPECT_EQ(prng_next_bytes(ctx, out.data(), 0), GOST_OK);
    EXPECT_EQ(prng_next_bytes(ctx, out.data(), 5), GOST_OK);
    EXPECT_EQ(prng_next_bytes(ctx, out.data() + 5, 91), GOST_OK);
    EXPECT_EQ(toHex(out), toHex(gamma));
    // Handed-out bytes are zeroed in the block.
    EXPECT_EQ(toHex(Bytes(ctx->block, ctx->block + 32)), std::string(64, '0'));
    EXPECT_EQ(prng_update_seed(ctx, seed.data(), 40), GOST_OK);
    prng_free(ctx);
}

// Five failing blocks in a row disable the generator until it is seeded again.
TEST(GostPrngCore, FiveFailedBlocksDisable)
{
    prng_ctx* ctx = prng_alloc();
    ASSERT_NE(ctx, nullptr);
    const Bytes seed = patterned(PRNG_SEED_SIZE, 2024);
    ASSERT_EQ(prng_init(ctx, seed.data()), GOST_OK);
    // Zero round tables make the cipher a word swap: the gamma is the counter, which fails.
    for (auto& word : ctx->counter->tables) {
        word = 0;
    }
    ctx->counter->counter[4] = ctx->counter->counter[5] = 0;
    uint8_t out[4];
    EXPECT_EQ(prng_next_bytes(ctx, out, 4), GOST_ERR_BIT_TEST);
    EXPECT_EQ(ctx->initialised, 0u);
    EXPECT_EQ(prng_next_bytes(ctx, out, 1), GOST_ERR_NOT_INITIALISED);
    ASSERT_EQ(prng_init(ctx, seed.data()), GOST_OK);
    EXPECT_EQ(prng_next_bytes(ctx, out, 4), GOST_OK);
    ctx->magic = 0;
    EXPECT_EQ(prng_next_bytes(ctx, out, 1), GOST_ERR_MAGIC);
    prng_free(ctx); // ignored: wrong magic
    ctx->magic = PRNG_MAGIC;
    prng_free(ctx);
}

// A seed whose derived key fails the test is refused and leaves a running generator as it was.
TEST(GostPrngCore, RejectedSeedKeepsState)
{
    // Find a seed whose derived key fails (about one in a few hundred does).
    Bytes bad;
    for (uint32_t s = 1; s < 100000 && bad.empty(); ++s) {
        const Bytes seed = patterned(PRNG_SEED_SIZE, s);
        prng_ctx* probe = prng_alloc();
        if (prng_init(probe, seed.data()) == GOST_ERR_BIT_TEST) {
            bad = seed;
            EXPECT_EQ(probe->initialised, 0u);
        }
        prng_free(probe);
    }
    ASSERT_FALSE(bad.empty());
    prng_ctx* a = prng_alloc();
    prng_ctx* b = prng_alloc();
    const Bytes seed = patterned(PRNG_SEED_SIZE, 7);
    ASSERT_EQ(prng_init(a, seed.data()), GOST_OK);
    ASSERT_EQ(prng_init(b, seed.data()), GOST_OK);
    uint8_t x[50], y[50];
    ASSERT_EQ(prng_next_bytes(a, x, 10), GOST_OK);
    ASSERT_EQ(prng_next_bytes(b, y, 10), GOST_OK);
    EXPECT_EQ(prng_init(a, bad.data()), GOST_ERR_BIT_TEST);
    ASSERT_EQ(prng_next_bytes(a, x, 50), GOST_OK);
    ASSERT_EQ(prng_next_bytes(b, y, 50), GOST_OK);
    EXPECT_EQ(toHex(Bytes(x, x + 50)), toHex(Bytes(y, y + 50)));
    prng_free(a);
    prng_free(b);
}

TEST(GostPrng, ClassProducesAndDisables)
{
    Prng prng;
    EXPECT_TRUE(prng.nextBytes(0).empty());
    const Bytes a = prng.nextBytes(40), b = prng.nextBytes(40);
    EXPECT_EQ(a.size(), 40u);
    EXPECT_NE(a, b);
    EXPECT_NE(toHex(a), toHex(Prng().nextBytes(40))); // each generator has its own seed

    for (auto& word : prng.get()->counter->tables) {
        word = 0;
    }
    prng.get()->counter->counter[4] = prng.get()->counter->counter[5] = 0;
    prng.get()->counter->position = GOST28147_GAMMA_SIZE; // drop the gamma left over
    prng.get()->position = PRNG_BLOCK_SIZE;
    EXPECT_THROW(prng.nextBytes(1), icrypto::PrngError);
    EXPECT_THROW(prng.nextBytes(1), icrypto::PrngError);
}

} // namespace pki_gostprng_test
