// Prime-field arithmetic against GMP, over every modulus of the library's parameter sets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>

#include "module/crypto/gfp.h"
#include "tests/module/oracle/Gmp.h"

namespace crypto_gfp_test {

namespace {

using oracle::Limbs;
using oracle::Mpz;

// A modulus under test: a label for traces, its value, and the limb count n given to gfp_init. n
// may exceed the minimum, as with the 512-bit prime held in 16 limbs.
struct Modulus
{
    std::string name;
    Mpz value;
    int n;
};

// The GOST R 34.10-94 set that is given by value (1024-bit p, 256-bit q).
const char* const kGost94P =
    "AB8F37938356529E871514C1F48C5CBCE77B2F4FC9A2673AC2C1653DA8984090C0AC73775159A26BEF59909D4C9846631270E166"
    "53A6234668F2A52A01A39B921490E694C0F104B58D2E14970FCCB478F98D01E975A1028B9536D912DE5236D2DD2FC396B7715359"
    "4D4178780E5F16F718471E2111C8CE64A7D7E196FA57142D";
const char* const kGost94Q = "BCC02CA0CE4F0753EC16105EE5D530AA00D39F3171842AB2C334A26B5F576E0F";
// The base a of the set. FieldPow.GostPublicKeyOrderCheck relies on a^q = 1 mod p.
const char* const kGost94A =
    "3873BFE4A1FF0C45BA12C5785C62BF73D7DB6AD61F2BE760BC0AE2067DA412C8DE2EC5B62B706B3ACBD4773BDEC6D9DB1A90DD33"
    "8B"
    "26BF60B2C4C9F3E6B6652C6D71BE2CE08FAD4365A0F83A280EB582A89F6DE5CB17330FCA0AE1CFB0EF4C1C3BD51A495990AA7139"
    "D804911A22FBE173533836CC15B4EC45BA11DB033A0804";

// A seeded GMP prime of the given bit length (for the GOST R 34.10-94 shapes whose values no
// oracle on this machine holds: a 512-bit p in 16 limbs and further 1024-bit p).
Mpz seededPrime(unsigned bits, unsigned long seed)
{
    gmp_randstate_t state;
    // A Mersenne Twister with a fixed seed, so each seed yields the same prime on every run.
    gmp_randinit_mt(state);
    gmp_randseed_ui(state, seed);
    Mpz r;
    mpz_urandomb(r.get(), state, bits);
    // Setting the top bit puts the starting value in [2^(bits-1), 2^bits) before the search for
    // the next prime.
    mpz_setbit(r.get(), bits - 1);
    mpz_nextprime(r.get(), r.get());
    gmp_randclear(state);
    return r;
}

// Built once on the first call and reused. It holds 14 libgcrypt curves times p and n (28),
// prime192v3's p and n (2), and four GOST R 34.10-94 shapes: 34 moduli in all.
const std::vector<Modulus>& moduli()
{
    static const std::vector<Modulus> all = [] {
        std::vector<Modulus> out;
        const struct
        {
            const char* curve;
            // One limb count serves both the curve's p and its order n, for example 3 for P-192
            // and 9 for P-521.
            int n;
        } gcrypt[] = {
            {"GOST2001-test", 4},        {"GOST2001-CryptoPro-A", 4}, {"GOST2001-CryptoPro-B", 4},
            {"GOST2001-CryptoPro-C", 4}, {"GOST2012-256-A", 4},       {"GOST2012-512-test", 8},
            {"GOST2012-512-tc26-A", 8},  {"GOST2012-512-tc26-B", 8},  {"GOST2012-512-tc26-C", 8},
            {"NIST P-192", 3},           {"NIST P-224", 4},           {"NIST P-256", 4},
            {"NIST P-384", 6},           {"NIST P-521", 9},
        };
        for (const auto& c : gcrypt) {
            for (const char* field : {"p", "n"}) {
                out.push_back({std::string(c.curve) + " " + field,
                               Mpz::fromBytes(oracle::gcryptCurveParam(c.curve, field)), c.n});
            }
        }
        for (const char* field : {"p", "n"}) {
            out.push_back({std::string("prime192v3 ") + field,
                           Mpz::fromBytes(oracle::opensslCurveParam("prime192v3", field)), 3});
        }
        out.push_back({"GOST 94 set p", Mpz(kGost94P), 16});
        out.push_back({"GOST 94 set q", Mpz(kGost94Q), 4});
        out.push_back({"512-bit p in 16 limbs", seededPrime(512, 1), 16});
        out.push_back({"1024-bit p", seededPrime(1024, 2), 16});
        return out;
    }();
    return all;
}

// Operands: the edges 0, 1, 2, M - 1, M - 2, high-bit patterns, then seeded random values below M.
class Operands
{
public:
    // The nine edges are fixed by the bit length of m. For example, 2^(bits-2) needs no reduction
    // because m already has bits bits.
    Operands(const Mpz& m, unsigned long seed) : m_(m)
    {
        gmp_randinit_mt(state_);
        gmp_randseed_ui(state_, seed);
        const size_t bits = m.bits();
        const Mpz one = Mpz::fromUi(1);
        edges_ = {Mpz(),
                  one,
                  Mpz::fromUi(2),
                  m - one,
                  m - Mpz::fromUi(2),
                  Mpz::pow2(bits - 1) % m,
                  (Mpz::pow2(bits - 1) - one) % m,
                  Mpz::pow2(bits - 2),
                  (Mpz::pow2(bits) - one) % m};
    }
    ~Operands() { gmp_randclear(state_); }
    Operands(const Operands&) = delete;
    Operands& operator=(const Operands&) = delete;

    // The index chooses only between an edge and a random draw, and picks the mpz_rrandomb form on
    // multiples of 7. The random values come from one advancing state, so they depend on the order
    // of calls, not on i.
    Mpz get(size_t i)
    {
        if (i < edges_.size()) {
            return edges_[i];
        }
        Mpz r;
        mpz_urandomm(r.get(), state_, m_.get());
        if (i % 7 == 0) {
            // Long runs of ones and zeros.
            Mpz t;
            // This draw comes after the mpz_urandomm draw, so indices that are multiples of 7
            // consume two values of the state.
            mpz_rrandomb(t.get(), state_, m_.bits());
            r = t % m_;
        }
        return r;
    }
    size_t edges() const { return edges_.size(); }

private:
    Mpz m_;
    gmp_randstate_t state_;
    std::vector<Mpz> edges_;
};

// A context with helpers to move between GMP values and the working representation.
struct Field
{
    // The gfp context, the modulus as a GMP value for the reference results, and its limb count.
    gfp_ctx ctx;
    Mpz m;
    int n;

    Field(const Mpz& modulus, int limbs, int montgomery) : m(modulus), n(limbs)
    {
        const Limbs ml = m.limbs(n);
        // The montgomery argument is a request. FieldKind.ChoiceByModulusAndFlag shows that the
        // kind finally chosen depends on the modulus as well.
        gfp_init(&ctx, ml.data(), n, montgomery);
    }
    // in and out convert between plain values and the context's working representation. Every
    // check compares through out, so it holds whatever that representation is.
    Limbs in(const Mpz& x)
    {
        Limbs plain = x.limbs(n), r(n);
        gfp_to_internal_domain(&ctx, plain.data(), r.data());
        return r;
    }
    Mpz out(const Limbs& x)
    {
        Limbs r(n);
        gfp_from_internal_domain(&ctx, x.data(), r.data());
        return Mpz(r);
    }
    // Working values must stay strictly below the modulus; each operation's result is checked
    // against this.
    bool reduced(const Limbs& x) const { return int_compare(x.data(), ctx.modulus, n) < 0; }
};

int iterations(int n)
{
    const char* scale = std::getenv("VARDO_GFP_ITERATIONS");
    // A non-numeric setting makes atoi return 0, so no iterations run.
    const int base = scale != nullptr ? std::atoi(scale) : 10000;
    // With the default 10000 this gives 10000 iterations for up to 4 limbs, 2500 for up to 9, and
    // 500 for 16.
    return n <= 4 ? base : n <= 9 ? base / 4 : base / 20;
}

// The moduli are shared out in four parts, each a test of its own, so that the parts run side by side.
constexpr size_t kModulusParts = 4;

// Each parameter pairs the Montgomery flag (0 or 1) with one of the four modulus parts.
class FieldProperties : public ::testing::TestWithParam<std::tuple<int, size_t>>
{
};

TEST_P(FieldProperties, OperationsEqualGmpInEveryKind)
{
    const auto [montgomery, part] = GetParam();
    // Part p takes indices p, p+4, p+8 and so on, so the 34 moduli split into parts of 9, 9, 8 and
    // 8.
    for (size_t index = part; index < moduli().size(); index += kModulusParts) {
        const Modulus& mod = moduli()[index];
        Field f(mod.value, mod.n, montgomery);
        SCOPED_TRACE(mod.name + " kind " + std::to_string(f.ctx.kind));
        // The seed depends only on the limb count. Moduli of equal width share a stream, but the
        // values differ because draws are taken below each M.
        Operands ops(mod.value, 100 + static_cast<unsigned long>(mod.n));
        const int count = iterations(mod.n);
        for (int it = 0; it < count; ++it) {
            // With nine edges, a cycles over 27 indices (9 edges, then random values) and b over
            // 45.
            const size_t ia = static_cast<size_t>(it) % (ops.edges() * 3);
            const Mpz a = ops.get(ia);
            const Mpz b = ops.get(static_cast<size_t>(it * 7 + 3) % (ops.edges() * 5));
            const Limbs A = f.in(a), B = f.in(b);
            // Conversion in must give a reduced value that converts back to exactly a.
            ASSERT_TRUE(f.reduced(A));
            ASSERT_EQ(f.out(A), a) << "round trip " << a.hex();

            Limbs r(f.n);
            gfp_add(&f.ctx, A.data(), B.data(), r.data());
            ASSERT_TRUE(f.reduced(r));
            ASSERT_EQ(f.out(r), (a + b) % f.m) << a.hex() << " + " << b.hex();
            gfp_subtract(&f.ctx, A.data(), B.data(), r.data());
            ASSERT_TRUE(f.reduced(r));
            ASSERT_EQ(f.out(r), (a - b) % f.m) << a.hex() << " - " << b.hex();
            gfp_multiply(&f.ctx, A.data(), B.data(), r.data());
            ASSERT_TRUE(f.reduced(r));
            ASSERT_EQ(f.out(r), (a * b) % f.m) << a.hex() << " * " << b.hex();
            gfp_square(&f.ctx, A.data(), r.data());
            ASSERT_TRUE(f.reduced(r));
            ASSERT_EQ(f.out(r), (a * a) % f.m) << a.hex() << " ^2";
            // In place over an operand.
            r = A;
            gfp_multiply(&f.ctx, r.data(), B.data(), r.data());
            ASSERT_EQ(f.out(r), (a * b) % f.m);

            // Zero has no inverse and is skipped. After the first 2000 iterations only every
            // fourth one checks the inverse.
            if (mpz_sgn(a.get()) != 0 && (it < 2000 || it % 4 == 0)) {
                gfp_invert(&f.ctx, A.data(), r.data());
                ASSERT_TRUE(f.reduced(r));
                ASSERT_EQ(f.out(r), a.invert(f.m)) << "inverse of " << a.hex();
            }
        }
    }
}

// Eight instances named Plain0 to Plain3 and Montgomery0 to Montgomery3.
INSTANTIATE_TEST_SUITE_P(Flag, FieldProperties,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Range<size_t>(0, kModulusParts)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Montgomery" : "Plain") +
                                    std::to_string(std::get<1>(info.param));
                         });

// Working values 1, 2, 3 and random ones on the moduli whose bit length is not a multiple of 64:
// there the almost-inverse exponent can fall below 64s and needs scaling up.
TEST(FieldInvert, ShortModuliGiveTheTrueInverse)
{
    // Here raw limbs w are fed to gfp_invert as working values without going through in, so x is
    // the field value that w stands for.
    std::vector<size_t> lengths;
    for (const Modulus& mod : moduli()) {
        const size_t bits = mod.value.bits();
        if (bits % 64 == 0) {
            continue;
        }
        lengths.push_back(bits);
        for (int montgomery : {0, 1}) {
            Field f(mod.value, mod.n, montgomery);
            SCOPED_TRACE(mod.name + " kind " + std::to_string(f.ctx.kind));
            Operands ops(mod.value, 7);
            for (int it = 0; it < 300; ++it) {
                Limbs w = it < 3 ? Mpz::fromUi(static_cast<unsigned long>(it + 1)).limbs(f.n)
                                 : ops.get(static_cast<size_t>(it)).limbs(f.n);
                // Zero has no inverse, so it is not inverted.
                if (int_is_zero(w.data(), f.n)) {
                    continue;
                }
                const Mpz x = f.out(w); // the field value that working value w stands for
                Limbs r(f.n);
                gfp_invert(&f.ctx, w.data(), r.data());
                ASSERT_EQ(f.out(r), x.invert(f.m)) << "working value " << Mpz(w).hex();
            }
        }
    }
    // Each length must have been met, so the test cannot pass with no short modulus checked.
    for (size_t bits : {224u, 255u, 510u, 511u, 521u}) {
        EXPECT_NE(std::find(lengths.begin(), lengths.end(), bits), lengths.end()) << bits;
    }
}

// The binary method (variable time, for public values) on every kind and width, beside GMP.
TEST(FieldInvert, BinaryMethodOnEveryContext)
{
    for (const Modulus& mod : moduli()) {
        for (int montgomery : {0, 1}) {
            Field f(mod.value, mod.n, montgomery);
            SCOPED_TRACE(mod.name + " kind " + std::to_string(f.ctx.kind));
            Operands ops(mod.value, 19);
            for (size_t it = 0; it < ops.edges() + 40; ++it) {
                const Limbs w = f.in(ops.get(it));
                const Mpz x = f.out(w);
                // r starts as all ones, so a zero result proves the routine wrote it.
                Limbs r(f.n, 1);
                if (mpz_sgn(x.get()) == 0) { // no inverse: 0, as the exponent chain gives
                    gfp_invert_binary(&f.ctx, w.data(), r.data());
                    ASSERT_EQ(r, Limbs(f.n, 0));
                    continue;
                }
                gfp_invert_binary(&f.ctx, w.data(), r.data());
                ASSERT_EQ(f.out(r), x.invert(f.m)) << x.hex();
            }
        }
    }
}

TEST(FieldInvert, OneAndMinusOne)
{
    for (const Modulus& mod : moduli()) {
        for (int montgomery : {0, 1}) {
            Field f(mod.value, mod.n, montgomery);
            // GFP_ONE is 1 in working form. The inverses of 1 and -1 are themselves and (-1)^2 =
            // 1. The comparisons are limb by limb, so the results must also be in exactly that
            // form.
            Limbs one(GFP_ONE(&f.ctx), GFP_ONE(&f.ctx) + f.n), r(f.n);
            gfp_invert(&f.ctx, one.data(), r.data());
            EXPECT_EQ(r, one) << mod.name;
            const Limbs minus = f.in(f.m - Mpz::fromUi(1));
            gfp_invert(&f.ctx, minus.data(), r.data());
            EXPECT_EQ(r, minus) << mod.name;
            gfp_multiply(&f.ctx, minus.data(), minus.data(), r.data());
            EXPECT_EQ(r, one) << mod.name;
        }
    }
}

// gfp_binary_invert works on plain integers with no context, so its result is compared directly
// with GMP's inverse.
TEST(FieldBinaryInvert, AgainstGmp)
{
    for (const Modulus& mod : moduli()) {
        Operands ops(mod.value, 9);
        for (int it = 1; it < 200; ++it) {
            const Mpz a = ops.get(static_cast<size_t>(it));
            if (mpz_sgn(a.get()) == 0) {
                continue;
            }
            const Limbs al = a.limbs(mod.n), ml = mod.value.limbs(mod.n);
            Limbs r(mod.n);
            gfp_binary_invert(al.data(), ml.data(), mod.n, r.data());
            ASSERT_EQ(Mpz(r), a.invert(mod.value)) << mod.name << " " << a.hex();
        }
    }
    // {0, 0, 1} is the value 1 in three limbs, lowest limb last, and m is 15.
    const Limbs one = {0, 0, 1}, m = {0, 0, 15};
    Limbs r(3);
    gfp_binary_invert(one.data(), m.data(), 3, r.data());
    EXPECT_EQ(r, one);
    // gcd(6, 15) = 3, so the routine must stop and return 0.
    const Limbs six = {0, 0, 6}; // no inverse modulo 15: 0, and no endless loop
    gfp_binary_invert(six.data(), m.data(), 3, r.data());
    EXPECT_TRUE(int_is_zero(r.data(), 3));
}

TEST(FieldKind, ChoiceByModulusAndFlag)
{
    struct Case
    {
        const char* name;
        Mpz modulus;
        int n;
        int montgomery;
        int kind;
        uint64_t c;
    };
    const Mpz one = Mpz::fromUi(1);
    const Mpz p256 = Mpz::fromBytes(oracle::gcryptCurveParam("NIST P-256", "p"));
    // For the 2^255 + c kinds the stored c is twice the added constant: 1073 gives 2146 and 3225
    // gives 6450. 2^256-617 folds with or without the flag. P-256 becomes Montgomery only with the
    // flag and division without it.
    const Case cases[] = {
        {"2^256-617", Mpz::pow2(256) - Mpz::fromUi(617), 4, 0, GFP_KIND_2N_MINUS_C, 617},
        {"2^256-617 flag", Mpz::pow2(256) - Mpz::fromUi(617), 4, 1, GFP_KIND_2N_MINUS_C, 617},
        {"2^255+1073", Mpz::pow2(255) + Mpz::fromUi(1073), 4, 0, GFP_KIND_2N1_PLUS_C, 2146},
        {"2^255+1073 flag", Mpz::pow2(255) + Mpz::fromUi(1073), 4, 1, GFP_KIND_2N1_PLUS_C, 2146},
        {"2^255+3225 flag", Mpz::pow2(255) + Mpz::fromUi(3225), 4, 1, GFP_KIND_2N1_PLUS_C, 6450},
        {"P-256 flag", p256, 4, 1, GFP_KIND_MONTGOMERY, 0},
        {"P-256", p256, 4, 0, GFP_KIND_DIVISION, 0},
        {"2^512-569 flag", Mpz::pow2(512) - Mpz::fromUi(569), 8, 1, GFP_KIND_2N_MINUS_C, 569},
        {"2^512-569", Mpz::pow2(512) - Mpz::fromUi(569), 8, 0, GFP_KIND_2N_MINUS_C, 569},
        {"2^511+111 flag", Mpz::pow2(511) + Mpz::fromUi(111), 8, 1, GFP_KIND_MONTGOMERY, 0},
        {"2^192-237", Mpz::pow2(192) - Mpz::fromUi(237), 3, 0, GFP_KIND_DIVISION, 0},
        {"2^191+1 in 3 limbs", Mpz::pow2(191) + Mpz::fromUi(1), 3, 1, GFP_KIND_MONTGOMERY, 0},
    };
    for (const Case& c : cases) {
        Field f(c.modulus, c.n, c.montgomery);
        EXPECT_EQ(f.ctx.kind, c.kind) << c.name;
        // Only the kinds numbered from GFP_KIND_2N_MINUS_C upward keep a c.
        if (c.kind >= GFP_KIND_2N_MINUS_C) {
            EXPECT_EQ(f.ctx.c, c.c) << c.name;
        }
        // m' * M = -1 mod 2^64 for every kind.
        EXPECT_EQ(f.ctx.m_prime * f.ctx.modulus[c.n - 1], ~uint64_t{0}) << c.name;
    }
    // The published GOST fields take the folding kinds.
    const struct
    {
        const char* curve;
        int kind;
    } gost[] = {{"GOST2001-CryptoPro-A", GFP_KIND_2N_MINUS_C},
                {"GOST2001-CryptoPro-B", GFP_KIND_2N1_PLUS_C},
                {"GOST2001-test", GFP_KIND_2N1_PLUS_C},
                {"GOST2001-CryptoPro-C", GFP_KIND_MONTGOMERY}};
    // Every published field here is checked with the Montgomery flag set, yet CryptoPro-A,
    // CryptoPro-B and the test curve still take folding kinds.
    for (const auto& g : gost) {
        Field f(Mpz::fromBytes(oracle::gcryptCurveParam(g.curve, "p")), 4, 1);
        EXPECT_EQ(f.ctx.kind, g.kind) << g.curve;
    }
    // No 3-, 6- or 9-limb modulus of the parameter sets takes a folding kind.
    for (const Modulus& mod : moduli()) {
        for (int montgomery : {0, 1}) {
            Field f(mod.value, mod.n, montgomery);
            // Only 4- and 8-limb contexts may fold, which the expectation checks by kind order.
            if (mod.n != 4 && mod.n != 8) {
                EXPECT_LT(f.ctx.kind, GFP_KIND_2N_MINUS_C) << mod.name;
            }
        }
    }
}

// Exponentiation: the window table of base g in the working representation.
struct WindowBase
{
    // 16 entries of GFP_MAX_LIMBS words each. The table lives in the same object as the record
    // that points into it, so neither outlives the other.
    std::vector<uint64_t> table = std::vector<uint64_t>(16 * GFP_MAX_LIMBS);
    gfp_precomp record{};
    WindowBase(Field& f, const Mpz& g)
    {
        const Limbs G = f.in(g);
        // Fills the table for base G in working form with window parameter 5. Only window_table is
        // set in the otherwise zeroed record.
        gfp_calc_win_precomp(&f.ctx, G.data(), 5, table.data());
        record.window_table = table.data();
    }
};

TEST(FieldPow, DualWindowAgainstGmp)
{
    struct Setup
    {
        const char* name;
        Mpz modulus;
        int n;
        int montgomery;
        // Given in limbs and separate from n: the 16-limb GOST 94 p takes 4-limb exponents.
        int en; // exponent width
    };
    const Setup setups[] = {
        {"GOST 94 p, q exponents", Mpz(kGost94P), 16, 1, 4},
        {"GOST 94 p plain", Mpz(kGost94P), 16, 0, 4},
        {"P-256 Montgomery", Mpz::fromBytes(oracle::gcryptCurveParam("NIST P-256", "p")), 4, 1, 4},
        {"2^256-617", Mpz::pow2(256) - Mpz::fromUi(617), 4, 1, 4},
        {"2^255+1073", Mpz::pow2(255) + Mpz::fromUi(1073), 4, 1, 4},
        {"P-521 order plain", Mpz::fromBytes(oracle::gcryptCurveParam("NIST P-521", "n")), 9, 0, 9},
        {"512-bit p in 16 limbs", seededPrime(512, 1), 16, 1, 8},
    };
    const Mpz one = Mpz::fromUi(1);
    for (const Setup& s : setups) {
        Field f(s.modulus, s.n, s.montgomery);
        SCOPED_TRACE(s.name);
        Operands ops(s.modulus, 21);
        const Mpz ga = ops.get(40), gb = ops.get(41);
        WindowBase wa(f, ga), wb(f, gb);
        // 2^(64·en): ewrap - 1 is the all-ones exponent of full width.
        const Mpz ewrap = Mpz::pow2(64u * static_cast<unsigned>(s.en));
        gmp_randstate_t state;
        gmp_randinit_mt(state);
        gmp_randseed_ui(state, 5);
        std::vector<std::pair<Mpz, Mpz>> exponents = {
            {Mpz(), Mpz()},
            {one, Mpz()},
            {Mpz::fromUi(2), Mpz::fromUi(0x21)},
            {Mpz::fromUi(0x21), one},
            {Mpz::fromUi(0x1f), Mpz::fromUi(0x20)},
            {ewrap - one, Mpz::fromUi(3)},
        };
        for (int i = 0; i < 40; ++i) {
            Mpz a, b;
            mpz_urandomb(a.get(), state, 64u * static_cast<unsigned>(s.en));
            // The width shrinks by i bits each round, so the top limbs of b are more and more
            // often zero.
            mpz_rrandomb(b.get(), state, 64u * static_cast<unsigned>(s.en) - static_cast<unsigned>(i));
            exponents.emplace_back(a, b);
        }
        gmp_randclear(state);

        for (const auto& [ea, eb] : exponents) {
            const Limbs EA = ea.limbs(s.en), EB = eb.limbs(s.en);
            Limbs r(f.n);
            gfp_dual_mod_pow(&f.ctx, &wa.record, EA.data(), &wb.record, EB.data(), s.en, r.data());
            ASSERT_EQ(f.out(r), (ga.powm(ea, f.m) * gb.powm(eb, f.m)) % f.m) << ea.hex() << " " << eb.hex();
            // A null record and a null exponent drop that base, which leaves a single power.
            // Dropping both must give 1.
            gfp_dual_mod_pow(&f.ctx, &wa.record, EA.data(), nullptr, nullptr, s.en, r.data());
            ASSERT_EQ(f.out(r), ga.powm(ea, f.m)) << ea.hex();
            gfp_dual_mod_pow(&f.ctx, nullptr, nullptr, &wb.record, EB.data(), s.en, r.data());
            ASSERT_EQ(f.out(r), gb.powm(eb, f.m)) << eb.hex();
        }
        Limbs r(f.n);
        gfp_dual_mod_pow(&f.ctx, nullptr, nullptr, nullptr, nullptr, s.en, r.data());
        EXPECT_EQ(f.out(r), one);

        // Single-base exponentiation on the field value itself.
        const Mpz e = ops.get(50);
        const Limbs El = e.limbs(s.n), G = f.in(ga);
        gfp_mod_pow(&f.ctx, G.data(), El.data(), s.n, r.data());
        EXPECT_EQ(f.out(r), ga.powm(e, f.m));
        // Exponentiation reads constants from the table matching the kind: the Montgomery one for
        // the Montgomery kind, the plain one otherwise.
        EXPECT_EQ(f.ctx.constants,
                  f.ctx.kind == GFP_KIND_MONTGOMERY ? &f.ctx.montgomery[0][0] : &f.ctx.plain[0][0]);
    }
}

TEST(FieldPow, GostPublicKeyOrderCheck)
{
    // a^q = 1 mod p for the given GOST R 34.10-94 set, through the dual routine with one base.
    Field f(Mpz(kGost94P), 16, 1);
    WindowBase wa(f, Mpz(kGost94A));
    const Limbs q = Mpz(kGost94Q).limbs(4);
    Limbs r(16);
    // The 4-limb q is the exponent of the one base, and a zero-width second base is passed as
    // nulls.
    gfp_dual_mod_pow(&f.ctx, &wa.record, q.data(), nullptr, nullptr, 4, r.data());
    EXPECT_EQ(f.out(r), Mpz::fromUi(1));
}

TEST(FieldPow, CombAgainstGmp)
{
    const Mpz p = Mpz::fromBytes(oracle::gcryptCurveParam("GOST2001-CryptoPro-C", "p"));
    for (int w : {4, 5, 8}) {
        Field f(p, 4, 1);
        Operands ops(p, 31);
        const Mpz g = ops.get(30), h = ops.get(31);
        // 2^w entries of GFP_MAX_LIMBS words each.
        std::vector<uint64_t> comb((size_t{1} << w) * GFP_MAX_LIMBS);
        const Limbs G = f.in(g);
        gfp_calc_comb_precomp(&f.ctx, G.data(), w, comb.data());
        // The third field is ceil(256 / w): 64 for w = 4, 52 for w = 5 and 32 for w = 8.
        const gfp_precomp combRecord{nullptr, comb.data(), (w + 255) / w};
        WindowBase wb(f, h);
        for (int it = 0; it < 30; ++it) {
            // The first round uses a zero exponent on the comb base.
            const Mpz ea = it == 0 ? Mpz() : ops.get(static_cast<size_t>(60 + it));
            const Mpz eb = ops.get(static_cast<size_t>(90 + it));
            const Limbs EA = ea.limbs(4), EB = eb.limbs(4);
            Limbs r(4);
            // A comb base and a window base are mixed in one dual call.
            gfp_dual_mod_pow(&f.ctx, &combRecord, EA.data(), &wb.record, EB.data(), 4, r.data());
            ASSERT_EQ(f.out(r), (g.powm(ea, p) * h.powm(eb, p)) % p) << "w " << w << " " << ea.hex();
        }
    }
}

TEST(FieldSquareRoot, ThreeResidueClasses)
{
    srand(7);
    struct Setup
    {
        const char* name;
        Mpz p;
        int n;
        unsigned mod8;
    };
    const Setup setups[] = {
        {"P-256 (3 mod 4)", Mpz::fromBytes(oracle::gcryptCurveParam("NIST P-256", "p")), 4, 7},
        {"2^255-19 (5 mod 8)", Mpz::pow2(255) - Mpz::fromUi(19), 4, 5},
        {"P-224 (1 mod 8)", Mpz::fromBytes(oracle::gcryptCurveParam("NIST P-224", "p")), 4, 1},
        {"GOST 2001 test (1 mod 8, kind 3)", Mpz::pow2(255) + Mpz::fromUi(1073), 4, 1},
    };
    for (const Setup& s : setups) {
        // Confirms the residue class each row claims before testing: p mod 8 is 7, 5 or 1.
        ASSERT_EQ(mpz_fdiv_ui(s.p.get(), 8), s.mod8) << s.name;
        for (int montgomery : {0, 1}) {
            Field f(s.p, s.n, montgomery);
            SCOPED_TRACE(std::string(s.name) + " kind " + std::to_string(f.ctx.kind));
            Operands ops(s.p, 41);
            int roots = 0, none = 0;
            for (int it = 0; it < 60; ++it) {
                const Mpz a = ops.get(static_cast<size_t>(it));
                const Limbs A = f.in(a);
                Limbs r(f.n);
                const int found = gfp_square_root(&f.ctx, A.data(), r.data());
                const int legendre = mpz_legendre(a.get(), s.p.get());
                // mpz_legendre gives 0 for a = 0, and that case counts as having a root (0
                // itself).
                ASSERT_EQ(found, legendre >= 0 ? 1 : 0) << a.hex();
                if (found) {
                    ASSERT_EQ((f.out(r) * f.out(r)) % s.p, a) << a.hex();
                    ++roots;
                } else {
                    ++none;
                }
            }
            // Both branches must have been taken several times, or the run proves little.
            EXPECT_GT(roots, 5);
            EXPECT_GT(none, 5);
        }
    }
}

TEST(FieldLucas, AgainstRecurrence)
{
    // V_0 = 2, V_1 = P, V_(j+1) = P V_j - Q V_(j-1); the second output is Q^floor(k/2).
    const Mpz p = Mpz::fromBytes(oracle::gcryptCurveParam("NIST P-224", "p"));
    Field f(p, 4, 1);
    const Mpz P = Mpz::fromUi(12345), Q = Mpz::fromUi(678);
    std::vector<Mpz> v = {Mpz::fromUi(2), P};
    for (int j = 1; j < 80; ++j) {
        // ((x % p) + p) % p keeps each entry in [0, p) even when the difference is negative. The
        // vector ends at index 80, past the largest k used.
        v.push_back(((P * v[static_cast<size_t>(j)] - Q * v[static_cast<size_t>(j - 1)]) % p + p) % p);
    }
    const Limbs PL = f.in(P), QL = f.in(Q);
    for (unsigned long k : {1ul, 2ul, 3ul, 10ul, 33ul, 64ul, 79ul}) {
        const Limbs K = Mpz::fromUi(k).limbs(4);
        Limbs V(4), Qk(4);
        gfp_lucas_sequence(&f.ctx, PL.data(), QL.data(), K.data(), 4, V.data(), Qk.data());
        EXPECT_EQ(f.out(V), v[k]) << k;
        // The second output is Q raised to k / 2 rounded down: for k = 33 that is Q^16.
        EXPECT_EQ(f.out(Qk), Q.powm(Mpz::fromUi(k / 2), p)) << k;
    }
}

TEST(FieldPrime, MillerRabin)
{
    srand(11);
    struct Case
    {
        std::string name;
        Mpz value;
        int n;
        int prime;
    };
    // 561, 41041, 825265 and 321197185 are small Carmichael numbers, and 2^127-1 and 2^128+1 fit
    // the 3 limbs.
    std::vector<Case> cases = {
        {"2", Mpz::fromUi(2), 3, 1},
        {"3", Mpz::fromUi(3), 3, 1},
        {"1", Mpz::fromUi(1), 3, 0},
        {"4", Mpz::fromUi(4), 3, 0},
        {"561", Mpz::fromUi(561), 3, 0},
        {"41041", Mpz::fromUi(41041), 3, 0},
        {"825265", Mpz::fromUi(825265), 3, 0},
        {"321197185", Mpz::fromUi(321197185), 3, 0},
        {"2^127-1", Mpz::pow2(127) - Mpz::fromUi(1), 3, 1},
        {"2^128+1", Mpz::pow2(128) + Mpz::fromUi(1), 3, 0},
    };
    // A large Carmichael number (6k+1)(12k+1)(18k+1) with all three factors prime.
    for (unsigned long k = (1ul << 40) + 1;; ++k) {
        // With k just above 2^40 the factors lie near 2^42.6, 2^43.6 and 2^44.2. Their product,
        // about 2^130, still fits in 3 limbs.
        const Mpz a = Mpz::fromUi(6 * k + 1), b = Mpz::fromUi(12 * k + 1), c = Mpz::fromUi(18 * k + 1);
        if (mpz_probab_prime_p(a.get(), 30) && mpz_probab_prime_p(b.get(), 30) &&
            mpz_probab_prime_p(c.get(), 30)) {
            cases.push_back({"Carmichael " + (a * b * c).hex(), a * b * c, 3, 0});
            break;
        }
    }
    for (const Modulus& mod : moduli()) {
        cases.push_back({mod.name, mod.value, mod.n, 1});
    }
    const Mpz p256 = Mpz::fromBytes(oracle::gcryptCurveParam("NIST P-256", "p"));
    const Mpz q256 = Mpz::fromBytes(oracle::gcryptCurveParam("NIST P-256", "n"));
    cases.push_back({"P-256 p * 3", p256 * Mpz::fromUi(3) % Mpz::pow2(256), 4, 0});
    cases.push_back({"product of two 512-bit primes", seededPrime(512, 3) * seededPrime(512, 4), 16, 0});
    cases.push_back({"p * q 256-bit", p256 * q256, 8, 0});

    for (const Case& c : cases) {
        ASSERT_EQ(mpz_probab_prime_p(c.value.get(), 30) ? 1 : 0, c.prime) << c.name; // the table itself
        // Primality is tested on a plain context with the flag set to 0.
        Field f(c.value, c.n, 0);
        EXPECT_EQ(gfp_is_prime(&f.ctx), c.prime) << c.name;
    }
}

} // namespace

namespace {

// The fixed-width path that gfp_multiply picks for a context, or null for the portable one.
using FixedProduct = void (*)(const gfp_ctx*, const uword_t*, const uword_t*, uword_t*);

// Picks the fixed routine matching the context's kind and width. A Montgomery context whose top
// limb is zero, such as a 512-bit p held in 16 limbs, gets none.
FixedProduct fixedProduct(const gfp_ctx& ctx)
{
    if (ctx.kind == GFP_KIND_2N_MINUS_C) {
        return ctx.n == 4 ? gfp_fixed_kmc4 : gfp_fixed_kmc8;
    }
    if (ctx.kind == GFP_KIND_2N1_PLUS_C) {
        return gfp_fixed_kpc4;
    }
    if (ctx.kind != GFP_KIND_MONTGOMERY || ctx.modulus[0] == 0) {
        return nullptr;
    }
    return ctx.n == 4    ? gfp_fixed_mont4
           : ctx.n == 6  ? gfp_fixed_mont6
           : ctx.n == 8  ? gfp_fixed_mont8
           : ctx.n == 16 ? gfp_fixed_mont16
                         : nullptr;
}

} // namespace

// Keeps the 2^512 - c products off MULX/ADX (1) or on the processor's choice (0) while it lives.
class AdxChoice
{
public:
    // The destructor resets the choice even when an ASSERT leaves the test early, so later tests
    // see the processor's choice again.
    explicit AdxChoice(int portable) { gfp_adx_force_portable(portable); }
    ~AdxChoice() { gfp_adx_force_portable(0); }
    AdxChoice(const AdxChoice&) = delete;
    AdxChoice& operator=(const AdxChoice&) = delete;
};

// Every fixed-width product, addition and subtraction beside the portable product and reduction
// (int_multiply, gfp_reduce) and the limb-by-limb sum on the same operands, edges included; the
// 8-limb 2^512 - c products and squares with and without MULX/ADX (where the processor has them),
// also for a c of a full word, where every fold step carries.
TEST(FieldFixedWidth, EqualsThePortablePath)
{
    int products = 0;
    std::vector<Modulus> all = moduli();
    // c = 2^64 - 2^32 + 1 fills a whole word.
    all.push_back({"2^512 - (2^64 - 2^32 + 1)", Mpz::pow2(512) - Mpz::fromUi(0xffffffff00000001ul), 8});
    // Pass 0 leaves the choice to the processor and pass 1 forces the portable form. Only 8-limb
    // moduli run twice.
    for (const int portable : {0, 1}) {
        const AdxChoice choice(portable);
        for (const Modulus& mod : all) {
            if (mod.n != 4 && mod.n != 6 && mod.n != 8 && mod.n != 16) {
                continue;
            }
            if (portable != 0 && mod.n != 8) { // the others have no second form
                continue;
            }
            for (int montgomery : {0, 1}) {
                Field f(mod.value, mod.n, montgomery);
                SCOPED_TRACE(mod.name + " kind " + std::to_string(f.ctx.kind));
                const FixedProduct fixed = fixedProduct(f.ctx);
                // Counts the contexts, over both passes, that have a fixed product.
                products += fixed != nullptr;
                Operands ops(mod.value, 31);
                Limbs one(f.n, 0);
                one[f.n - 1] = 1;
                const size_t count = ops.edges() * ops.edges() + 2000;
                for (size_t it = 0; it < count; ++it) {
                    // The first edges² iterations pair every edge with every edge (81 pairs for
                    // nine edges). After that, indices it and it+1 are random draws.
                    const bool edge = it < ops.edges() * ops.edges();
                    const Limbs a = f.in(ops.get(edge ? it / ops.edges() : it));
                    const Limbs b = f.in(ops.get(edge ? it % ops.edges() : it + 1));
                    Limbs wide(2 * static_cast<size_t>(f.n)), want(f.n), got(f.n);
                    if (fixed != nullptr) {
                        int_multiply(a.data(), b.data(), f.n, wide.data());
                        if (f.ctx.kind == GFP_KIND_MONTGOMERY) {
                            // The Montgomery reference is the plain product reduced by gfp_reduce.
                            // The other kinds use the remainder from long division.
                            gfp_reduce(&f.ctx, wide.data(), want.data());
                        } else { // the long division, not the fold under test
                            int_divide(wide.data(), f.ctx.modulus, f.n, nullptr, want.data());
                        }
                        fixed(&f.ctx, a.data(), b.data(), got.data());
                        ASSERT_EQ(got, want) << Mpz(a).hex() << " * " << Mpz(b).hex();
                        int_square(a.data(), f.n, wide.data());
                        int_divide(wide.data(), f.ctx.modulus, f.n, nullptr, want.data());
                        if (f.ctx.kind == GFP_KIND_MONTGOMERY) { // a^2 R^(-1): once more through the product
                            fixed(&f.ctx, want.data(), one.data(), want.data());
                        }
                        gfp_fixed_square(&f.ctx, a.data(), got.data());
                        ASSERT_EQ(got, want) << Mpz(a).hex() << " ^2";
                        gfp_square(&f.ctx, a.data(), got.data()); // the general call: the form bodies
                        ASSERT_EQ(got, want) << Mpz(a).hex() << " ^2, general call";
                        fixed(&f.ctx, a.data(), b.data(), want.data());
                        gfp_multiply(&f.ctx, a.data(), b.data(), got.data());
                        ASSERT_EQ(got, want) << Mpz(a).hex() << " * " << Mpz(b).hex() << ", general call";
                    }
                    if (f.n != 16) { // addition and subtraction: 4, 6 and 8 limbs
                        // Reference sum: subtract M when the addition carries out or the sum
                        // reaches M.
                        if (int_add(a.data(), b.data(), f.n, want.data()) != 0 ||
                            int_compare(want.data(), f.ctx.modulus, f.n) >= 0) {
                            int_subtract(want.data(), f.ctx.modulus, f.n, want.data());
                        }
                        gfp_fixed_add(&f.ctx, a.data(), b.data(), got.data());
                        ASSERT_EQ(got, want) << Mpz(a).hex() << " + " << Mpz(b).hex();
                        // Reference difference: add M back when the subtraction borrows.
                        if (int_subtract(a.data(), b.data(), f.n, want.data()) != 0) {
                            int_add(want.data(), f.ctx.modulus, f.n, want.data());
                        }
                        gfp_fixed_subtract(&f.ctx, a.data(), b.data(), got.data());
                        ASSERT_EQ(got, want) << Mpz(a).hex() << " - " << Mpz(b).hex();
                    }
                }
            }
        }
    }
    EXPECT_GE(products, 10); // the GOST and NIST fields of 4, 6, 8 and 16 limbs reach a fixed product
}

} // namespace crypto_gfp_test
