// The RSA Montgomery code against GMP: products, squares, reductions, R^2 and both
// exponentiations over moduli of 2 to 64 limbs and odd bit lengths, on edge values (0, 1, m - 1),
// through the fixed-count code and the generic code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/crypto/rsa_ifma.h"
#include "module/crypto/rsa_mont.h"
#include "tests/module/oracle/Gmp.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_rsa_mont_test {

namespace {

using oracle::Bytes;
using oracle::Mpz;

struct Number
{
    std::vector<uint64_t> limbs;
    Mpz value;
};

Number number(const Mpz& v, uint32_t n)
{
    // The value is written as exactly 8 * n big-endian bytes, so the limb array always has n limbs
    // even for 0 or small values, and the GMP copy is kept beside it for the expected results.
    const size_t bytes = 8 * static_cast<size_t>(n);
    Number x{std::vector<uint64_t>(n), v};
    const Bytes be = v.bytes(bytes);
    mont_from_bytes(x.limbs.data(), n, be.data(), be.size());
    return x;
}

// Reads n limbs back through big-endian bytes, 8 per limb, so results can be compared as GMP
// numbers.
Mpz valueOf(const std::vector<uint64_t>& limbs)
{
    Bytes be(8 * limbs.size());
    mont_to_bytes(limbs.data(), static_cast<uint32_t>(limbs.size()), be.data(), be.size());
    return Mpz::fromBytes(be);
}

// An odd modulus of exactly `bits` bits from the generator.
Mpz modulus(oracle::SeededBytes& rng, unsigned bits)
{
    // Rounds up to whole bytes: 129 bits take 17 bytes, 128 bits take 16.
    Bytes b = rng.next((bits + 7) / 8);
    // The last byte is the low end of the big-endian value, so setting its low bit makes the
    // modulus odd.
    b.back() |= 1;
    // Clears the bits above position top in the first byte and sets bit top, so the length is
    // exactly `bits`: for 129 bits top is 0 and b[0] becomes 1, giving a value in [2^128, 2^129);
    // for 128 bits top is 7 and b[0] lands in 0x80..0xff.
    const unsigned top = (bits - 1) % 8;
    b[0] = static_cast<uint8_t>((b[0] & ((1u << top) - 1)) | (1u << top));
    return Mpz::fromBytes(b);
}

class RsaMont : public ::testing::TestWithParam<bool>
{
protected:
    // The parameter picks the path: true forces the generic code; TearDown puts the switch back to
    // 0 so later tests start on the fixed-count code.
    void SetUp() override { mont_force_generic(GetParam() ? 1 : 0); }
    void TearDown() override { mont_force_generic(0); }
};

TEST_P(RsaMont, ArithmeticEqualsGmp)
{
    oracle::SeededBytes rng(0x3047);
    for (unsigned bits : {128u, 129u, 191u, 500u, 1000u, 1023u, 1024u, 1100u, 2047u, 2048u, 3000u, 4096u}) {
        SCOPED_TRACE(bits);
        // Limbs needed for the bit length, rounded up: 129 bits take 3 limbs, 4096 take 64.
        const uint32_t n = (bits + 63) / 64;
        const Mpz m = modulus(rng, bits);
        const Number mod = number(m, n);
        mont_ctx ctx;
        ASSERT_EQ(mont_setup(&ctx, mod.limbs.data(), n, 1), 0);
        // R is 2^(64n), one past the top of n limbs; its inverse mod m turns expected products
        // into Montgomery products.
        const Mpz r = Mpz::pow2(64 * n);
        const Mpz rInv = r.invert(m);
        // The context must carry R^2 mod m after setup.
        EXPECT_EQ(valueOf(std::vector<uint64_t>(ctx.rr, ctx.rr + n)), r * r % m);

        // Edge values first, then four random residues; values[2] is m - 1 and values[5] the
        // second random one, used below as the second factor.
        std::vector<Mpz> values = {Mpz::fromUi(0), Mpz::fromUi(1), m - Mpz::fromUi(1), m - Mpz::fromUi(2)};
        for (int i = 0; i < 4; ++i) {
            values.push_back(Mpz::fromBytes(rng.next(8 * n)) % m);
        }
        std::vector<uint64_t> out(n), wide(2 * n);
        for (const Mpz& av : values) {
            const Number a = number(av, n);
            mont_sqr(&ctx, out.data(), a.limbs.data());
            EXPECT_EQ(valueOf(out), av * av * rInv % m);
            for (const Mpz& bv : {values[2], values[5]}) {
                const Number b = number(bv, n);
                mont_mul(&ctx, out.data(), a.limbs.data(), b.limbs.data());
                EXPECT_EQ(valueOf(out), av * bv * rInv % m);
                // The full product written into 2n limbs must reduce to the same a*b/R mod m as
                // the direct Montgomery product.
                const Number t = number(av * bv, 2 * n);
                mont_reduce(&ctx, out.data(), t.limbs.data());
                EXPECT_EQ(valueOf(out), av * bv * rInv % m);
                mont_sub_mod(&ctx, out.data(), a.limbs.data(), b.limbs.data());
                // Adding m before the second reduction keeps the expected value in [0, m) when the
                // first remainder of a negative difference is negative.
                EXPECT_EQ(valueOf(out), ((av - bv) % m + m) % m);
            }
            for (uint32_t e : {1u, 2u, 3u, 10001u, 65537u, 0xffffffffu}) {
                mont_exp_public(&ctx, out.data(), a.limbs.data(), e);
                // Compared with plain a^e mod m, so the public exponentiation takes and returns
                // ordinary residues; e runs from 1 to the largest 32-bit value.
                EXPECT_EQ(valueOf(out), av.powm(Mpz::fromUi(e), m)) << e;
            }
            // Secret exponents of 1 bit, of a window and a bit, and of the modulus' length.
            for (const Mpz& dv : {Mpz::fromUi(1), Mpz::fromUi(0x21), Mpz::fromBytes(rng.next(8 * n))}) {
                const Number d = number(dv, n);
                // The base goes in as a*R mod m and the result is compared with a^d * R mod m, so
                // the secret exponentiation works in Montgomery form at both ends; the last
                // argument is d's bit length, 6 for 0x21.
                const Number am = number(av * r % m, n);
                mont_exp_secret(&ctx, out.data(), am.limbs.data(), d.limbs.data(),
                                static_cast<uint32_t>(mpz_sizeinbase(dv.get(), 2)));
                EXPECT_EQ(valueOf(out), av.powm(dv, m) * r % m);
            }
        }
    }
}

TEST_P(RsaMont, SetupRefusesEvenAndShortModuli)
{
    mont_ctx ctx;
    // Limb 0 is the low one: {4, 1} is even, {5, 0} has a zero top limb, and a single limb is
    // refused, while the 128-bit case above shows two limbs load.
    const uint64_t even[2] = {4, 1}, topZero[2] = {5, 0}, one[1] = {3};
    EXPECT_EQ(mont_setup(&ctx, even, 2, 1), -1);
    EXPECT_EQ(mont_setup(&ctx, topZero, 2, 1), -1);
    EXPECT_EQ(mont_setup(&ctx, one, 1, 1), -1);
}

// The dual exponentiation on the 52-bit multiply-add against GMP: moduli at both ends of 1024 bits
// (2^1023 + 1, 2^1024 - 1) and random ones, bases 0, 1, m - 1 and random, exponents of one bit, of
// one window and a bit, all ones and random, as long as a blinded CRT exponent (1089 bits). The moduli
// pair up round the list, so each runs in either lane.
TEST(RsaIfma, DualExponentiationEqualsGmp)
{
    if (rsa_ifma_usable() == 0) {
        GTEST_SKIP() << "no 52-bit multiply-add on this processor";
    }
    oracle::SeededBytes rng(0x1f3a);
    // 16 limbs make 1024-bit moduli; exponents run to 64 * 16 + 65 = 1089 bits.
    const uint32_t n = 16, bits = 64 * n + 65;
    const std::vector<Mpz> moduli = {Mpz::pow2(1023) + Mpz::fromUi(1), Mpz::pow2(1024) - Mpz::fromUi(1),
                                     modulus(rng, 1024), modulus(rng, 1024)};
    const std::vector<Mpz> exponents = {Mpz::fromUi(1), Mpz::fromUi(0x21), Mpz::pow2(bits) - Mpz::fromUi(1),
                                        Mpz::fromBytes(rng.next(bits / 8 + 1)) % Mpz::pow2(bits)};
    for (size_t i = 0; i < moduli.size(); ++i) {
        const Mpz& m1 = moduli[i];
        // The next modulus in the list, wrapping round, so the last one pairs with the first and
        // every modulus runs in both lanes.
        const Mpz& m2 = moduli[(i + 1) % moduli.size()];
        const Number mod1 = number(m1, n), mod2 = number(m2, n);
        mont_ctx c1, c2;
        ASSERT_EQ(mont_setup(&c1, mod1.limbs.data(), n, 1), 0);
        ASSERT_EQ(mont_setup(&c2, mod2.limbs.data(), n, 1), 0);
        const std::vector<Mpz> bases = {Mpz::fromUi(0), Mpz::fromUi(1), m1 - Mpz::fromUi(1),
                                        Mpz::fromBytes(rng.next(8 * n)) % m1};
        for (size_t b = 0; b < bases.size(); ++b) {
            for (size_t e = 0; e < exponents.size(); ++e) {
                SCOPED_TRACE("modulus " + std::to_string(i) + ", base " + std::to_string(b) + ", exponent " +
                             std::to_string(e));
                // m2 - 1 minus the base reduced mod m2 stays in [0, m2) and differs from the first
                // lane's base, so 0 in one lane meets m2 - 1 in the other.
                const Mpz x1 = bases[b], x2 = (m2 - Mpz::fromUi(1) - bases[b] % m2);
                const Mpz& d1 = exponents[e];
                // The second lane takes the next exponent, so the two lanes never share one.
                const Mpz& d2 = exponents[(e + 1) % exponents.size()];
                const Number a1 = number(x1, n), a2 = number(x2, n);
                // 18 limbs hold 1152 bits, enough for a 1089-bit exponent.
                const Number k1 = number(d1, n + 2), k2 = number(d2, n + 2);
                std::vector<uint64_t> y1(n), y2(n);
                rsa_ifma_exp2_1024(&c1, y1.data(), a1.limbs.data(), k1.limbs.data(), &c2, y2.data(),
                                   a2.limbs.data(), k2.limbs.data(), bits);
                // Compared with plain powers, so this routine takes and returns ordinary residues
                // in both lanes.
                EXPECT_EQ(valueOf(y1), x1.powm(d1, m1));
                EXPECT_EQ(valueOf(y2), x2.powm(d2, m2));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FixedAndGeneric, RsaMont, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the instances after the path the parameter forces.
                             return info.param ? std::string("Generic") : std::string("Fixed");
                         });

} // namespace

} // namespace crypto_rsa_mont_test
