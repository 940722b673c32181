// The deterministic random generator: its stream against OpenSSL's Streebog, seeding rules, the
// bit test on hand-built blocks, and the context form.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>

#include "module/crypto/prng.h"
#include "tests/module/crypto/ListsFixture.h"
#include "tests/module/oracle/Oracle.h"

namespace vardo_test {
namespace crypto_prng_test {
namespace {

using oracle::Bytes;

struct PrngDeleter
{
    void operator()(prng_state* s) const { prng_free(s); }
};
using Prng = std::unique_ptr<prng_state, PrngDeleter>;

Prng seeded(const Bytes& seed)
{
    Prng p(prng_alloc());
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(prng_init(p.get(), seed.data(), static_cast<int32_t>(seed.size())), VESTRA_OK);
    return p;
}

Bytes draw(prng_state* p, int32_t n)
{
    Bytes out(static_cast<size_t>(n));
    EXPECT_EQ(prng_next_bytes(p, out.data(), n), VESTRA_OK);
    return out;
}

// counter + k as a 512-bit number, least significant byte first.
Bytes counterPlus(Bytes counter, unsigned k)
{
    counter.resize(64, 0);
    unsigned carry = k;
    for (auto& b : counter) {
        carry += b;
        b = static_cast<uint8_t>(carry);
        carry >>= 8;
    }
    return counter;
}

TEST(Prng, StreamIsStreebogOfTheCountingSeed)
{
    // A 40-byte seed is followed by 24 zero bytes; the first byte ends in FF so that the first
    // increment carries. The blocks of this seed all pass the bit test (about 1 in 700 would not).
    Bytes seed = oracle::SeededBytes(7).next(40);
    seed[0] = 0xFF;
    Bytes expected;
    for (unsigned k = 1; k <= 4; ++k) {
        Bytes block = oracle::evpDigest("md_gost12_256", counterPlus(seed, k));
        expected.insert(expected.end(), block.begin(), block.end());
    }
    Prng p = seeded(seed);
    EXPECT_EQ(oracle::hex(draw(p.get(), 128)), oracle::hex(expected));
}

TEST(Prng, SameSeedSameStreamWhateverTheDrawSizes)
{
    const Bytes seed = oracle::SeededBytes(11).next(32);
    Prng a = seeded(seed), b = seeded(seed);
    Bytes whole = draw(a.get(), 100);
    Bytes parts = draw(b.get(), 1);
    for (int32_t n : {0, 31, 1, 32, 35}) {
        Bytes more = draw(b.get(), n);
        parts.insert(parts.end(), more.begin(), more.end());
    }
    EXPECT_EQ(whole, parts);
    EXPECT_EQ(draw(a.get(), 7), draw(b.get(), 7));
}

TEST(Prng, SeedLengthOutsideRangeLeavesTheStateUnusable)
{
    for (size_t length : {0u, 31u, 49u}) {
        Prng p(prng_alloc());
        Bytes seed(length, 1);
        EXPECT_EQ(prng_init(p.get(), seed.data(), static_cast<int32_t>(length)), VESTRA_E_PARAM) << length;
        uint8_t byte = 0;
        EXPECT_EQ(prng_next_bytes(p.get(), &byte, 1), VESTRA_E_WRONG_CONTEXT) << length;
    }
    // Re-seeding a used state starts its stream afresh.
    const Bytes seed = oracle::SeededBytes(3).next(48);
    Prng p = seeded(seed);
    Bytes first = draw(p.get(), 40);
    ASSERT_EQ(prng_init(p.get(), seed.data(), 48), VESTRA_OK);
    EXPECT_EQ(draw(p.get(), 40), first);
    EXPECT_EQ(prng_next_bytes(nullptr, first.data(), 1), VESTRA_E_WRONG_CONTEXT);
}

// A block built from runs of equal bits, the first run of value `first`, bit k = bit k % 8 of byte k / 8.
Bytes fromRuns(int first, const std::vector<int>& runs)
{
    Bytes block(32, 0);
    int k = 0, bit = first;
    for (int length : runs) {
        for (int i = 0; i < length; ++i, ++k) {
            if (bit) {
                block[static_cast<size_t>(k / 8)] |= static_cast<uint8_t>(1u << (k % 8));
            }
        }
        bit ^= 1;
    }
    EXPECT_EQ(k, 256);
    return block;
}

// `count` run lengths summing to total, differing by at most one.
std::vector<int> spread(int total, int count)
{
    std::vector<int> runs(static_cast<size_t>(count), total / count);
    for (int i = 0; i < total % count; ++i) {
        ++runs[static_cast<size_t>(i)];
    }
    return runs;
}

// Alternating runs, starting with a one-run: `ones` bits in oneRuns runs, `zeros` in zeroRuns.
std::vector<int> interleave(int ones, int zeros, int oneRuns, int zeroRuns)
{
    std::vector<int> a = spread(ones, oneRuns), b = spread(zeros, zeroRuns), runs;
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        if (i < a.size())
            runs.push_back(a[i]);
        if (i < b.size())
            runs.push_back(b[i]);
    }
    return runs;
}

int countOnes(const Bytes& block)
{
    return std::accumulate(block.begin(), block.end(), 0,
                           [](int n, uint8_t b) { return n + __builtin_popcount(b); });
}

TEST(Prng, BitTestBounds)
{
    struct Row
    {
        const char* name;
        Bytes block;
        bool passes;
    };
    // Transitions = runs - 1; ones-runs first.
    auto withOnes = [](int ones) { return fromRuns(1, interleave(ones, 256 - ones, 65, 64)); }; // 128 changes
    auto withChanges = [](int changes) {
        int runs = changes + 1;
        return fromRuns(1, interleave(128, 128, (runs + 1) / 2, runs / 2));
    };
    std::vector<int> longFirst{25};
    for (int r : interleave(128, 103, 61, 60))
        longFirst.push_back(r); // 25 zeros, then 121 runs
    std::vector<int> longLast(longFirst.rbegin(), longFirst.rend());
    std::vector<int> run24First{24};
    for (int r : interleave(128, 104, 61, 60))
        run24First.push_back(r);

    const Row rows[] = {
        {"100 ones", withOnes(100), false},
        {"101 ones", withOnes(101), true},
        {"155 ones", withOnes(155), true},
        {"156 ones", withOnes(156), false},
        {"100 changes", withChanges(100), false},
        {"101 changes", withChanges(101), true},
        {"154 changes", withChanges(154), true},
        {"155 changes", withChanges(155), false},
        {"run of 25 ended by a different bit", fromRuns(0, longFirst), false},
        {"run of 25 reaching bit 255", fromRuns(1, longLast), true},
        {"run of 24", fromRuns(0, run24First), true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(prng_block_passes(row.block.data()) != 0, row.passes)
            << row.name << " (" << countOnes(row.block) << " ones)";
    }
}

// The bit test read bit by bit, as its definition says.
bool bitTestModel(const Bytes& block)
{
    int ones = 0, changes = 0, run = 1, longest = 0;
    for (int k = 0; k < 256; ++k) {
        const int bit = (block[static_cast<size_t>(k / 8)] >> (k % 8)) & 1;
        ones += bit;
        if (k == 255) {
            break;
        }
        const int next = (block[static_cast<size_t>((k + 1) / 8)] >> ((k + 1) % 8)) & 1;
        if (next != bit) {
            ++changes;
            longest = std::max(longest, run);
            run = 1;
        } else {
            ++run;
        }
    }
    return ones >= 101 && ones <= 155 && changes >= 101 && changes <= 154 && longest <= 24;
}

// Random blocks, and blocks of random runs (1..30 bits, a long one placed anywhere) that bring the
// counts near their bounds and runs near 24, give the model's verdict.
TEST(Prng, BitTestAgreesWithTheBitByBitModel)
{
    oracle::SeededBytes random(0xb17u);
    int passed = 0, failed = 0;
    for (int i = 0; i < 20000; ++i) {
        Bytes block;
        if (i % 2 == 0) {
            block = random.next(32);
        } else {
            std::vector<int> runs;
            int total = 0;
            const size_t longAt = random.below(130);
            while (total < 256) {
                int length = runs.size() == longAt ? 22 + static_cast<int>(random.below(6))
                                                   : 1 + static_cast<int>(random.below(i % 4 == 1 ? 3 : 2));
                length = std::min(length, 256 - total);
                runs.push_back(length);
                total += length;
            }
            block = fromRuns(static_cast<int>(random.below(2)), runs);
        }
        const bool expected = bitTestModel(block);
        ASSERT_EQ(prng_block_passes(block.data()) != 0, expected) << oracle::hex(block);
        (expected ? passed : failed)++;
    }
    EXPECT_GT(passed, 1000);
    EXPECT_GT(failed, 1000);
}

class Csprng : public ListsTest
{
};

TEST_F(Csprng, ContextDrawsTheSameStreamAndIsReleased)
{
    const Bytes seed = oracle::SeededBytes(5).next(33);
    Prng plain = seeded(seed);
    ctx_handle* ctx = csprng_alloc(seed.data(), 33);
    ASSERT_NE(ctx, nullptr);
    Bytes out(70);
    ASSERT_EQ(csprng_next_bytes(ctx, out.data(), 70), VESTRA_OK);
    EXPECT_EQ(out, draw(plain.get(), 70));
    csprng_free(ctx);
    EXPECT_TRUE(listsEmpty());

    EXPECT_EQ(csprng_alloc(seed.data(), 31), nullptr);
    EXPECT_EQ(csprng_next_bytes(nullptr, out.data(), 1), VESTRA_E_WRONG_CONTEXT);
    EXPECT_TRUE(listsEmpty());
}

} // namespace
} // namespace crypto_prng_test
} // namespace vardo_test
