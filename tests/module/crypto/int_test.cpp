// Multi-precision integer routines against GMP.
#include <gtest/gtest.h>

#include "module/crypto/int.h"
#include "tests/module/oracle/Gmp.h"

namespace crypto_int_test {

namespace {

using oracle::Limbs;
using oracle::Mpz;

// Widths in 64-bit limbs, from 192 to 1024 bits, including the odd counts 3 and 9.
constexpr int kWidths[] = {3, 4, 6, 8, 9, 16};

// Random limbs with runs of zero and all-ones limbs, so carries and borrows cross limbs.
class LimbSource
{
public:
    explicit LimbSource(uint64_t seed) : rng_(seed) {}
    // Each limb is 0, all ones, or only the top bit set, each with chance 1/6; otherwise, with
    // chance 1/2, it is a random word.
    Limbs next(size_t n)
    {
        Limbs out(n);
        for (auto& limb : out) {
            switch (rng_() % 6) {
            case 0:
                limb = 0;
                break;
            case 1:
                limb = ~uint64_t{0};
                break;
            case 2:
                limb = uint64_t{1} << 63;
                break;
            default:
                limb = rng_();
                break;
            }
        }
        return out;
    }
    uint64_t word() { return rng_(); }
    // Returns a value in [0, bound); bound must be non-zero.
    size_t below(size_t bound) { return static_cast<size_t>(rng_() % bound); }

private:
    std::mt19937_64 rng_;
};

// Add and subtract work modulo 2^(64n). The carry is 1 exactly when the true sum reaches 2^(64n),
// and the borrow is -1 exactly when x < y.
TEST(IntArith, AddSubtractCompareAgainstGmp)
{
    LimbSource src(11);
    for (int n : kWidths) {
        const Mpz wrap = Mpz::pow2(64u * static_cast<unsigned>(n));
        for (int it = 0; it < 2000; ++it) {
            Limbs x = src.next(n), y = src.next(n), z(n);
            const uint64_t carry = int_add(x.data(), y.data(), n, z.data());
            const Mpz sum = Mpz(x) + Mpz(y);
            ASSERT_EQ(Mpz(z), sum % wrap);
            ASSERT_EQ(carry, Mpz(x) + Mpz(y) < wrap ? 0u : 1u);

            const int64_t borrow = int_subtract(x.data(), y.data(), n, z.data());
            ASSERT_EQ(Mpz(z), ((Mpz(x) - Mpz(y)) % wrap));
            ASSERT_EQ(borrow, Mpz(x) < Mpz(y) ? -1 : 0);

            // int_compare returns only -1, 0 or 1, so the sign of mpz_cmp is mapped onto those
            // values.
            const int expected = mpz_cmp(Mpz(x).get(), Mpz(y).get());
            ASSERT_EQ(int_compare(x.data(), y.data(), n), expected > 0 ? 1 : expected < 0 ? -1 : 0);
            ASSERT_EQ(int_equals(x.data(), y.data(), n), expected == 0 ? 1 : 0);

            // In place: the result over either operand.
            Limbs a = x;
            // The output may alias an input: z goes over x for add, then over y for subtract.
            int_add(a.data(), y.data(), n, a.data());
            ASSERT_EQ(Mpz(a), sum % wrap);
            a = y;
            int_subtract(x.data(), a.data(), n, a.data());
            ASSERT_EQ(Mpz(a), (Mpz(x) - Mpz(y)) % wrap);
        }
    }
}

TEST(IntArith, ComparisonEdges)
{
    // Limbs are stored most significant first, so high is 2^191 and one is 1.
    const Limbs high = {0x8000000000000000u, 0, 0};
    const Limbs one = {0, 0, 1};
    const Limbs zero = {0, 0, 0};
    EXPECT_EQ(int_compare(high.data(), one.data(), 3), 1);
    EXPECT_EQ(int_compare(one.data(), high.data(), 3), -1);
    // With zero limbs, compare gives 0 while is_zero and equals give 1.
    EXPECT_EQ(int_compare(high.data(), one.data(), 0), 0);
    EXPECT_EQ(int_is_zero(one.data(), 0), 1);
    EXPECT_EQ(int_equals(high.data(), one.data(), 0), 1);
    EXPECT_EQ(int_is_one(one.data(), 3), 1);
    EXPECT_EQ(int_is_one(high.data(), 3), 0);
    // word_len reports at least 1, even for zero.
    EXPECT_EQ(int_word_len(zero.data(), 3), 1);
    EXPECT_EQ(int_bit_len(zero.data(), 3), 0);
    EXPECT_EQ(int_word_len(high.data(), 1), 1);

    Limbs z(3);
    // 1 - 2^191 wraps to 2^192 - 2^191 + 1 = 2^191 + 1, with a borrow of -1.
    EXPECT_EQ(int_subtract(one.data(), high.data(), 3, z.data()), -1);
    EXPECT_EQ(z, (Limbs{0x8000000000000000u, 0, 1}));
}

TEST(IntArith, LengthsBitsShiftsTruncateAgainstGmp)
{
    LimbSource src(12);
    for (int b = 0; b <= 64; ++b) {
        // For width b, w has bit b - 1 set and b - 1 random bits below it (a word shifted right by
        // 65 - b), so its bit length is exactly b. b = 0 gives w = 0.
        const uint64_t w = b == 0 ? 0 : (uint64_t{1} << (b - 1)) | (b > 1 ? src.word() >> (65 - b) : 0);
        ASSERT_EQ(uword_t_bit_len(w), b) << w;
    }
    for (int n : kWidths) {
        const unsigned width = 64u * static_cast<unsigned>(n);
        const Mpz wrap = Mpz::pow2(width);
        for (int it = 0; it < 500; ++it) {
            Limbs x = src.next(n), z(n);
            const Mpz mx(x);
            ASSERT_EQ(static_cast<size_t>(int_bit_len(x.data(), n)), mpz_sgn(mx.get()) ? mx.bits() : 0);
            // word_len is the bit length rounded up to whole limbs, but never below 1.
            ASSERT_EQ(int_word_len(x.data(), n),
                      std::max<int>(1, static_cast<int>((int_bit_len(x.data(), n) + 63) / 64)));
            // i runs from -1 to width, so both out-of-range indices must read as 0.
            const int i = static_cast<int>(src.below(width + 2)) - 1;
            ASSERT_EQ(int_get_bit(x.data(), n, i),
                      i >= 0 && mpz_tstbit(mx.get(), static_cast<mp_bitcnt_t>(i)) ? 1 : 0);

            const int k = static_cast<int>(src.below(width));
            int_shift_left(x.data(), n, k, z.data());
            ASSERT_EQ(Mpz(z), (mx * Mpz::pow2(static_cast<unsigned>(k))) % wrap) << "left " << k;

            // A right shift by kr in 1..width feeds the carry bit in at the top. The result is x
            // >> kr plus carry * 2^(width - kr), and with kr = width only the carry remains.
            const uint64_t carry = src.word() & 1u;
            const int kr = 1 + static_cast<int>(src.below(width));
            z = x;
            int_shift_right(carry, z.data(), n, kr, z.data());
            Mpz expected = mx / Mpz::pow2(static_cast<unsigned>(kr));
            if (carry != 0) {
                expected = expected + Mpz::pow2(width - static_cast<unsigned>(kr));
            }
            ASSERT_EQ(Mpz(z), expected) << "right " << kr << " carry " << carry;

            // b in 0..width keeps the low b bits, so b = 0 clears everything and b = width changes
            // nothing.
            const int b = static_cast<int>(src.below(width + 1));
            z = x;
            int_truncate(z.data(), n, b);
            ASSERT_EQ(Mpz(z), mx % Mpz::pow2(static_cast<unsigned>(b))) << "truncate " << b;
        }
    }
}

TEST(IntArith, MultiplySquareAgainstGmp)
{
    LimbSource src(13);
    for (int n : kWidths) {
        for (int it = 0; it < 1000; ++it) {
            // The product of two n-limb numbers fits in 2n limbs, so z never overflows.
            Limbs x = src.next(n), y = src.next(n), z(2 * n);
            int_multiply(x.data(), y.data(), n, z.data());
            ASSERT_EQ(Mpz(z), Mpz(x) * Mpz(y));
            int_square(x.data(), n, z.data());
            ASSERT_EQ(Mpz(z), Mpz(x) * Mpz(x));
        }
    }
}

TEST(IntArith, ShldAndWordDivision)
{
    struct Case
    {
        uint64_t lo, hi;
        int s;
        uint64_t wantLo, wantHi;
    };
    // int_shld shifts the 128-bit pair hi:lo left by s. At s = 1 the top bit of lo moves into hi,
    // at s = 64 lo becomes hi, and s = 0 changes nothing.
    const Case cases[] = {
        {0x8000000000000001u, 0, 1, 2, 1},
        {1, 0, 64, 0, 1},
        {1, 0, 127, 0, 0x8000000000000000u},
        {0xffu, 0xf0u, 0, 0xffu, 0xf0u},
        {0x0123456789abcdefu, 0x1u, 4, 0x123456789abcdef0u, 0x10u},
    };
    for (const Case& c : cases) {
        uint64_t lo = c.lo, hi = c.hi;
        int_shld(&lo, &hi, c.s);
        EXPECT_EQ(lo, c.wantLo) << c.s;
        EXPECT_EQ(hi, c.wantHi) << c.s;
    }

    LimbSource src(14);
    for (int it = 0; it < 5000; ++it) {
        // Every third case has hi = 0. d is shifted right by 0 to 63 bits to vary its size, and
        // zero becomes 1. The quotient takes two words, q[0] low and q[1] high, because hi may
        // exceed d.
        const uint64_t lo = src.word(), hi = it % 3 == 0 ? 0 : src.word();
        uint64_t d = src.word() >> src.below(64);
        if (d == 0) {
            d = 1;
        }
        uint64_t q[2], r;
        int_divide_uword(lo, hi, d, q, &r);
        const Mpz x(Limbs{hi, lo});
        ASSERT_EQ(Mpz(Limbs{q[1], q[0]}), x / Mpz::fromUi(d));
        ASSERT_EQ(Mpz(Limbs{r}), x % Mpz::fromUi(d));
    }
    // int_divide_int truncates: 7 / 2 = 3.
    EXPECT_EQ(int_divide_int(7, 2), 3);
    EXPECT_EQ(int_divide_int(0, 5), 0);
}

// Divisor of a chosen significant length, optionally with its top bit set (already normalised).
Limbs divisor(LimbSource& src, int n, int significant, bool normalised)
{
    // Fills the low significant limbs; index n - significant holds the top one. Normalised sets
    // its bit 63. Otherwise a zero top limb becomes 1 plus a 24-bit value, so the divisor has
    // exactly significant limbs.
    Limbs y(n, 0);
    for (int i = n - significant; i < n; ++i) {
        y[i] = src.word();
    }
    const int top = n - significant;
    if (normalised) {
        y[top] |= uint64_t{1} << 63;
    } else if (y[top] == 0) {
        y[top] = 1 + (src.word() >> 40);
    }
    return y;
}

TEST(IntDivide, AgainstGmp)
{
    LimbSource src(15);
    for (int n : kWidths) {
        for (int it = 0; it < 1500; ++it) {
            const int significant = 1 + static_cast<int>(src.below(n));
            const bool normalised = it % 4 == 0;
            Limbs y = divisor(src, n, significant, normalised);
            // The dividend has 2n limbs, the quotient 2n and the remainder n.
            Limbs x = src.next(2 * n);
            // When it % 5 == 1, only the low xs limbs survive, with xs below significant, so the
            // dividend is smaller than the divisor.
            if (it % 5 == 1) {
                // Dividend shorter than the divisor.
                const int xs = static_cast<int>(src.below(significant));
                for (int i = 0; i < 2 * n - xs; ++i) {
                    x[i] = 0;
                }
            }
            Limbs q(2 * n), r(n);
            int_divide(x.data(), y.data(), n, q.data(), r.data());
            ASSERT_EQ(Mpz(q), Mpz(x) / Mpz(y)) << "n " << n << " it " << it;
            ASSERT_EQ(Mpz(r), Mpz(x) % Mpz(y)) << "n " << n << " it " << it;
        }
    }
}

TEST(IntDivide, ResultsOverTheDividendAndAbsentOutputs)
{
    LimbSource src(16);
    for (int n : kWidths) {
        Limbs y = divisor(src, n, n, true);
        const Limbs x = src.next(2 * n);

        Limbs work = x;
        // With a null quotient, the remainder is written over the first n limbs of the dividend
        // buffer.
        int_divide(work.data(), y.data(), n, nullptr, work.data());
        EXPECT_EQ(Mpz(Limbs(work.begin(), work.begin() + n)), Mpz(x) % Mpz(y));

        work = x;
        // With a null remainder, the full 2n-limb quotient overwrites the dividend.
        int_divide(work.data(), y.data(), n, work.data(), nullptr);
        EXPECT_EQ(Mpz(work), Mpz(x) / Mpz(y));

        // Quotient 0 and the dividend as remainder when the dividend is shorter.
        Limbs small(2 * n, 0);
        small[2 * n - 1] = 12345;
        // Outputs are prefilled with 7 so leftover limbs would show: q must come back all zero and
        // r must equal 12345.
        Limbs q(2 * n, 7), r(n, 7);
        int_divide(small.data(), y.data(), n, q.data(), r.data());
        EXPECT_TRUE(int_is_zero(q.data(), 2 * n));
        EXPECT_EQ(Mpz(r), Mpz::fromUi(12345));
    }
}

TEST(IntSquareRoot, KnownValuesAndGmp)
{
    struct Case
    {
        Mpz x;
        Mpz root;
    };
    // Floor roots: the roots of 2 and 3 are both 1, and the root of 2^128 - 1 is 2^64 - 1.
    const Case cases[] = {
        {Mpz::fromUi(2), Mpz::fromUi(1)}, {Mpz::fromUi(3), Mpz::fromUi(1)},
        {Mpz::fromUi(4), Mpz::fromUi(2)}, {Mpz::pow2(128) - Mpz::fromUi(1), Mpz::pow2(64) - Mpz::fromUi(1)},
        {Mpz::pow2(128), Mpz::pow2(64)},
    };
    for (const Case& c : cases) {
        Limbs z(4);
        const Limbs x = c.x.limbs(4);
        int_square_root(x.data(), 4, z.data());
        EXPECT_EQ(Mpz(z), c.root) << c.x.hex();
    }
    LimbSource src(17);
    for (int n : kWidths) {
        for (int it = 0; it < 100; ++it) {
            Limbs x = src.next(n), z(n);
            // Setting bit 1 of the lowest limb keeps each random input at least 2.
            x[n - 1] |= 2;
            int_square_root(x.data(), n, z.data());
            Mpz expected;
            mpz_sqrt(expected.get(), Mpz(x).get());
            ASSERT_EQ(Mpz(z), expected);
        }
    }
}

// Rebuilds k from the digits, then checks the width-w form. digits[0] is the lowest digit. Each
// non-zero digit is odd, has magnitude at most 2^(w-1) - 1, and is followed by at least w - 1
// zeros before the next one.
void checkNaf(const Limbs& k, int n, int w)
{
    // The buffer holds 64n + 1 digits because the signed form may be one digit longer than k. The
    // value 99 marks digits never written, which would break the re-sum.
    std::vector<int8_t> digits(64 * n + 1, 99);
    int_get_naf(k.data(), n, w, digits.data());
    Mpz sum;
    int zerosNeeded = 0;
    const int bound = (1 << (w - 1)) - 1;
    for (size_t i = digits.size(); i-- > 0;) {
        // Horner from the top digit; signed digits through mpz_*_ui.
        mpz_mul_2exp(sum.get(), sum.get(), 1);
        const int d = digits[i];
        if (d > 0) {
            mpz_add_ui(sum.get(), sum.get(), static_cast<unsigned long>(d));
        } else if (d < 0) {
            mpz_sub_ui(sum.get(), sum.get(), static_cast<unsigned long>(-d));
        }
    }
    ASSERT_EQ(sum, Mpz(k));
    for (size_t i = 0; i < digits.size(); ++i) {
        const int d = digits[i];
        if (d == 0) {
            zerosNeeded = zerosNeeded > 0 ? zerosNeeded - 1 : 0;
            continue;
        }
        ASSERT_EQ(zerosNeeded, 0) << "non-zero digit too close at " << i;
        ASSERT_TRUE(d % 2 != 0 && d >= -bound && d <= bound) << d;
        zerosNeeded = w - 1;
    }
}

TEST(IntNaf, KnownDigitsAndReSum)
{
    // 31 exceeds the width-5 bound of 15, so it is written as 32 - 1: -1 at digit 0 and 1 at digit
    // 5, with every other digit 0.
    Limbs k = {0, 0, 0, 31};
    std::vector<int8_t> digits(64 * 4 + 1, 99);
    int_get_naf(k.data(), 4, 5, digits.data());
    const std::vector<int8_t> head(digits.begin(), digits.begin() + 6);
    EXPECT_EQ(head, (std::vector<int8_t>{-1, 0, 0, 0, 0, 1}));
    for (size_t i = 6; i < digits.size(); ++i) {
        ASSERT_EQ(digits[i], 0) << i;
    }

    const Limbs zero(4, 0);
    // A zero k must produce only zero digits.
    int_get_naf(zero.data(), 4, 5, digits.data());
    for (int8_t d : digits) {
        ASSERT_EQ(d, 0);
    }

    LimbSource src(18);
    for (int n : kWidths) {
        for (int it = 0; it < 300; ++it) {
            Limbs x = src.next(n);
            x[0] &= 0x7fffffffffffffffu; // callers keep k + 2^w below 2^(64n)
            checkNaf(x, n, 5);
            if (it % 10 == 0) {
                // Every tenth number is also checked at a width from 2 to 7.
                checkNaf(x, n, 2 + static_cast<int>(src.below(6)));
            }
        }
    }
}

TEST(IntPrand, InRangeAndVaried)
{
    srand(3);
    // The bounds are 3, 2^68 and a value with full high limbs. Every draw must be non-zero and
    // below the bound, so with bound 3 only 1 and 2 can appear.
    const Limbs bounds[] = {{0, 0, 3}, {0, 0x10, 0}, {0xffffffffffffffffu, 0xffffffff00000000u, 5}};
    for (const Limbs& bound : bounds) {
        std::vector<Limbs> seen;
        for (int it = 0; it < 200; ++it) {
            Limbs z(3);
            int_prand(bound.data(), 3, z.data());
            ASSERT_FALSE(int_is_zero(z.data(), 3));
            ASSERT_LT(int_compare(z.data(), bound.data(), 3), 0);
            seen.push_back(z);
        }
        // Sorting and then unique counts the distinct draws; at least two of the 200 must differ.
        std::sort(seen.begin(), seen.end());
        EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 1);
    }
}

} // namespace

} // namespace crypto_int_test
