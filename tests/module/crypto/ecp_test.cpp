// Point arithmetic against an affine GMP model on every curve size.
#include <gtest/gtest.h>

#include <vector>

#include "module/crypto/ecp.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/crypto/EcCurves.h"
#include "tests/module/crypto/MallocHook.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_ecp_test {

namespace {

using oracle::Limbs;
using vardo_test::AffineModel;
using vardo_test::AffinePoint;
using vardo_test::EcCurve;
using vardo_test::limbsOf;
using vardo_test::Mpz;

// One fixed point with its window table, NAF buffer and optionally a comb table.
struct Multiplier
{
    // Holds ECP_WINDOW_ENTRIES points as x then y, n limbs each; entry i starts at limb 2 i n.
    std::vector<uword_t> window;
    // One signed digit per scalar bit plus one for a final carry: 257 for four limbs.
    std::vector<int8_t> digits;
    std::vector<uword_t> comb;
    // Points into the vectors above, so it is valid only while this object lives and must not be
    // copied.
    ecp_precomp pre{};

    Multiplier(ecp_ctx* ctx, const Limbs& x, const Limbs& y, int combWidth)
        : window(ECP_WINDOW_ENTRIES * 2 * x.size()), digits(64 * x.size() + 1)
    {
        const int n = static_cast<int>(x.size());
        EXPECT_EQ(ecp_calc_win_precomp(ctx, x.data(), y.data(), ECP_WINDOW_WIDTH, window.data()), VESTRA_OK);
        pre.window_table = window.data();
        pre.digits = digits.data();
        if (combWidth > 0) {
            // 2^combWidth points of x and y.
            comb.resize((size_t{1} << combWidth) * 2 * x.size());
            EXPECT_EQ(ecp_calc_comb_precomp(ctx, x.data(), y.data(), combWidth, comb.data()), VESTRA_OK);
            pre.comb_table = comb.data();
            pre.comb_width = combWidth;
            // Columns = ceil(64 n / width): four limbs give 32 at width 8 and 86 at width 3.
            pre.comb_columns = (64 * n + combWidth - 1) / combWidth;
        }
    }
};

// Runs once per curve from allCurves. SetUp loads the curve into ctx and keeps q and G as GMP
// values for the model.
class EcpArithmetic : public ::testing::TestWithParam<EcCurve>
{
protected:
    void SetUp() override
    {
        c = GetParam();
        n = c.n;
        ecp_init(&ctx, c.p, c.a, c.b, n);
        q = Mpz(limbsOf(c.q, n));
        g = AffinePoint{Mpz(limbsOf(c.x, n)), Mpz(limbsOf(c.y, n)), false};
    }

    // Draws ceil(bits / 8) bytes, keeps the low bits bits and reduces mod q. The result lies in 0
    // to q - 1 and below 2^bits, and for a short bit count under the size of q the reduction
    // changes nothing.
    Mpz randomScalar(oracle::SeededBytes& random, size_t bits) const
    {
        const oracle::Bytes raw = random.next((bits + 7) / 8);
        Mpz k = Mpz::fromBytes(raw);
        mpz_fdiv_r_2exp(k.get(), k.get(), bits);
        return k % q;
    }

    // Model point to an ecp point buffer (normal representation).
    std::vector<uword_t> buffer(const AffinePoint& point) const
    {
        // x starts at limb 0, y at ECP_MAX_LIMBS and Z at 2 ECP_MAX_LIMBS; the infinity is x = y =
        // 0.
        std::vector<uword_t> out(ECP_POINT_LIMBS, 0);
        if (!point.infinity) {
            const Limbs x = point.x.limbs(static_cast<size_t>(n));
            const Limbs y = point.y.limbs(static_cast<size_t>(n));
            std::copy(x.begin(), x.end(), out.begin());
            std::copy(y.begin(), y.end(), out.begin() + ECP_MAX_LIMBS);
        }
        // Z = 1 in every case. Limbs run most significant first, so the value 1 sits in limb n -
        // 1.
        out[2 * ECP_MAX_LIMBS + n - 1] = 1;
        return out;
    }

    // Compares the n limbs of each slot; the limbs beyond belong to no one.
    void expectPoint(const uword_t* out, const AffinePoint& expected, const std::string& what) const
    {
        // Results must therefore be affine with Z = 1, and the infinity must come out as (0, 0,
        // 1).
        const std::vector<uword_t> want = buffer(expected);
        for (int slot = 0; slot < 3; ++slot) {
            const long at = slot * ECP_MAX_LIMBS;
            EXPECT_EQ(std::vector<uword_t>(out + at, out + at + n),
                      std::vector<uword_t>(want.begin() + at, want.begin() + at + n))
                << what << " slot " << slot;
        }
    }

    EcCurve c;
    int n = 0;
    ecp_ctx ctx{};
    Mpz q;
    AffinePoint g;
};

TEST_P(EcpArithmetic, DualMultiplicationMatchesTheModel)
{
    const AffineModel model(c);
    oracle::SeededBytes random(0x3ecb + static_cast<uint64_t>(c.id));
    const Mpz d = randomScalar(random, q.bits());
    // The second point is Q = d G, with d random.
    const AffinePoint key = model.multiply(d, g);
    const Limbs kx = key.x.limbs(static_cast<size_t>(n));
    const Limbs ky = key.y.limbs(static_cast<size_t>(n));
    const Limbs gx = limbsOf(c.x, n);
    const Limbs gy = limbsOf(c.y, n);

    struct Config
    {
        const char* name;
        int comb1;
        size_t bits1; // 0: the full order length
        bool second;
    };
    // Comb widths 8, 5 and 3 for the first point beside the plain window, scalars cut to 20 and 9
    // bits, and runs without the second point.
    const Config configs[] = {
        {"window/window", 0, 0, true},      {"comb8/window", 8, 0, true}, {"comb8 short/window", 8, 20, true},
        {"comb3 short/window", 3, 9, true}, {"comb5/window", 5, 0, true}, {"window alone", 0, 0, false},
        {"comb8 alone", 8, 0, false},
    };
    for (const Config& config : configs) {
        // Tables are rebuilt for each configuration, and only the first point ever gets a comb.
        Multiplier m1(&ctx, gx, gy, config.comb1);
        Multiplier m2(&ctx, kx, ky, 0);
        for (int round = 0; round < 3; ++round) {
            const Mpz k1 = randomScalar(random, config.bits1 != 0 ? config.bits1 : q.bits());
            const Mpz k2 = randomScalar(random, q.bits());
            const Limbs l1 = k1.limbs(static_cast<size_t>(n));
            const Limbs l2 = k2.limbs(static_cast<size_t>(n));
            uword_t out[ECP_POINT_LIMBS];
            // A null table and scalar for the second point make this a single multiplication, k1
            // G.
            ecp_dual_multiply(&ctx, &m1.pre, l1.data(), config.second ? &m2.pre : nullptr,
                              config.second ? l2.data() : nullptr, out);
            AffinePoint expected = model.multiply(k1, g);
            if (config.second) {
                // The expected value is k1 G + k2 Q, from the model.
                expected = model.add(expected, model.multiply(k2, key));
            }
            expectPoint(out, expected, config.name);
        }
    }
}

// The signature check without the final inversion, beside the GMP model's x mod q: random sums
// (x >= q is common where q < p / 2), a sum with x >= q sought out, the infinity (k1 G = -k2 Q),
// equal points (Q = G, k1 = k2) and values one off.
TEST_P(EcpArithmetic, XCheckMatchesTheModel)
{
    const AffineModel model(c);
    oracle::SeededBytes random(0x7c3 + static_cast<uint64_t>(c.id));
    const Mpz d = randomScalar(random, q.bits());
    const AffinePoint key = model.multiply(d, g);
    // G with a comb of width 8 as the first point. The second point is Q, or G itself for the
    // equal-points case.
    Multiplier base(&ctx, limbsOf(c.x, n), limbsOf(c.y, n), 8);
    Multiplier keyTable(&ctx, key.x.limbs(static_cast<size_t>(n)), key.y.limbs(static_cast<size_t>(n)), 0);
    Multiplier gTable(&ctx, limbsOf(c.x, n), limbsOf(c.y, n), 0);
    const Mpz one = Mpz::fromUi(1);

    struct Case
    {
        Mpz k1, k2;
        bool keyIsG;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 6; ++i) {
        cases.push_back({randomScalar(random, q.bits()), randomScalar(random, q.bits()), false});
    }
    const Mpz k2 = randomScalar(random, q.bits());
    cases.push_back({(q - (k2 * d) % q) % q, k2, false}); // k1 G + k2 Q = O
    cases.push_back({k2, k2, true});                       // equal points along the way
    bool aboveQ = false;
    // Up to 64 tries for a k whose k G has x >= q. It is added with k2 = 0.
    for (int i = 0; i < 64 && !aboveQ; ++i) {
        const Mpz k = randomScalar(random, q.bits());
        if (!(model.multiply(k, g).x < q)) {
            cases.push_back({k, Mpz(), false});
            aboveQ = true;
        }
    }
    for (const Case& t : cases) {
        const AffinePoint sum =
            model.add(model.multiply(t.k1, g), model.multiply(t.k2, t.keyIsG ? g : key));
        const Limbs l1 = t.k1.limbs(static_cast<size_t>(n));
        const Limbs l2 = t.k2.limbs(static_cast<size_t>(n));
        const ecp_precomp* second = t.keyIsG ? &gTable.pre : &keyTable.pre;
        // At the infinity v is set to 1 so that every candidate is nonzero, and every candidate
        // must then be refused.
        const Mpz v = sum.infinity ? one : sum.x % q;
        // The candidates are v, v + 1 and v - 1 mod q. Only the exact x mod q of a finite sum may
        // return 1, and a zero candidate is skipped.
        for (const Mpz& candidate : {v, (v + one) % q, (v + q - one) % q}) {
            if (mpz_sgn(candidate.get()) == 0) {
                continue;
            }
            const Limbs lv = candidate.limbs(static_cast<size_t>(n));
            const bool want = !sum.infinity && candidate == v;
            EXPECT_EQ(ecp_dual_multiply_x_equals(&ctx, &base.pre, l1.data(), second, l2.data(), lv.data(), c.q),
                      want ? 1 : 0)
                << "k1 " << t.k1.hex() << " k2 " << t.k2.hex() << " v " << candidate.hex();
        }
    }
    if (q < Mpz(limbsOf(c.p, n)) - q) { // where x >= q is likely, it has been met
        EXPECT_TRUE(aboveQ);
    }
}

// Doublings that carry W = a Z^4 (and sometimes drop it) beside plain doublings, from a point with
// Z != 1 and from the infinity.
TEST_P(EcpArithmetic, CarriedDoublingsEqualPlainOnes)
{
    const gfp_ctx* f = &ctx.field;
    uword_t plain[ECP_POINT_LIMBS] = {0};
    // G in the internal domain with Z set to the field's one, doubled once so that Z is no longer
    // 1.
    gfp_to_internal_domain(&ctx.field, c.x, plain);
    gfp_to_internal_domain(&ctx.field, c.y, plain + ECP_MAX_LIMBS);
    std::copy(GFP_ONE(f), GFP_ONE(f) + n, plain + 2 * ECP_MAX_LIMBS);
    ecp_double_point(&ctx, plain, plain);
    uword_t carried[ECP_POINT_LIMBS];
    std::copy(plain, plain + ECP_POINT_LIMBS, carried);
    uword_t w[ECP_MAX_LIMBS] = {0};
    // Converts a copy, since ecp_point_to_affine works in place, and returns the x and y slots.
    const auto affine = [&](const uword_t* jac) {
        uword_t t[ECP_POINT_LIMBS];
        std::copy(jac, jac + ECP_POINT_LIMBS, t);
        ecp_point_to_affine(&ctx, t);
        return Limbs(t, t + 2 * ECP_MAX_LIMBS);
    };
    bool valid = false;
    // W goes in only when the previous step produced it. On i = 3, 10, 17, 24, 31 and 38 no W
    // comes out, so the next doubling starts without one. carried and plain must agree in affine
    // form after every step.
    for (int i = 0; i < 40; ++i) {
        const bool keep = i % 7 != 3; // now and then no W out, as before an addition
        ecp_double_point(&ctx, plain, plain);
        ecp_double_carrying(&ctx, carried, valid ? w : nullptr, keep ? w : nullptr, carried);
        valid = keep;
        ASSERT_EQ(affine(carried), affine(plain)) << "doubling " << i;
        // With a = -3 the value of W is not checked.
        if (keep && !ctx.a_is_minus3) { // W = a Z^4
            uword_t z4[ECP_MAX_LIMBS];
            gfp_square(f, carried + 2 * ECP_MAX_LIMBS, z4);
            gfp_square(f, z4, z4);
            gfp_multiply(f, ctx.a, z4, z4);
            ASSERT_EQ(Limbs(w, w + n), Limbs(z4, z4 + n)) << "doubling " << i;
        }
    }
    // The infinity (0, 0, 1): doubling keeps x = y = 0 and, since Z = 1, gives W = a.
    uword_t inf[ECP_POINT_LIMBS] = {0};
    std::copy(GFP_ONE(f), GFP_ONE(f) + n, inf + 2 * ECP_MAX_LIMBS);
    ecp_double_carrying(&ctx, inf, nullptr, w, inf);
    EXPECT_TRUE(int_is_zero(inf, n) && int_is_zero(inf + ECP_MAX_LIMBS, n));
    if (!ctx.a_is_minus3) {
        EXPECT_EQ(Limbs(w, w + n), Limbs(ctx.a, ctx.a + n)); // a 1^4
    }
}

// The window table (odd multiples built on the isomorphic curve) against the model's (2i + 1) P,
// for G and a random point.
TEST_P(EcpArithmetic, WindowTableHoldsTheOddMultiples)
{
    const AffineModel model(c);
    oracle::SeededBytes random(0x0dd + static_cast<uint64_t>(c.id));
    // A random multiple of G as the second point.
    const AffinePoint other = model.multiply(randomScalar(random, q.bits()), g);
    for (const AffinePoint& point : {g, other}) {
        const Limbs x = point.x.limbs(static_cast<size_t>(n));
        const Limbs y = point.y.limbs(static_cast<size_t>(n));
        Multiplier m(&ctx, x, y, 0);
        // Entry i must equal (2i + 1) P: P, 3P, 5P and so on.
        for (int i = 0; i < ECP_WINDOW_ENTRIES; ++i) {
            const AffinePoint want = model.multiply(Mpz::fromUi(static_cast<unsigned long>(2 * i + 1)), point);
            uword_t entry[2 * ECP_MAX_LIMBS] = {0};
            // Entry i is taken out of the internal domain, x at limb 2 i n and y n limbs later.
            gfp_from_internal_domain(&ctx.field, m.window.data() + 2 * i * n, entry);
            gfp_from_internal_domain(&ctx.field, m.window.data() + 2 * i * n + n, entry + ECP_MAX_LIMBS);
            EXPECT_EQ(Limbs(entry, entry + n), want.x.limbs(static_cast<size_t>(n))) << "entry " << i;
            EXPECT_EQ(Limbs(entry + ECP_MAX_LIMBS, entry + ECP_MAX_LIMBS + n),
                      want.y.limbs(static_cast<size_t>(n)))
                << "entry " << i;
        }
    }
}

TEST_P(EcpArithmetic, ScalarsZeroAndQGiveTheInfinity)
{
    const Limbs zero(static_cast<size_t>(n), 0);
    const std::vector<uword_t> base = buffer(g);
    const AffinePoint infinity{Mpz(), Mpz(), true};
    uword_t out[ECP_POINT_LIMBS];
    // k = 0 and k = q go through every multiplication entry point.
    for (const uword_t* k : {zero.data(), c.q}) {
        ecp_multiply(&ctx, base.data(), k, out);
        expectPoint(out, infinity, "ecp_multiply");
        ecp_multiply_plain(&ctx, base.data(), k, out);
        expectPoint(out, infinity, "double-and-add");
        // The same k goes to the comb and to the window multiplier, so the dual result is 2 k G,
        // the infinity as well.
        Multiplier comb(&ctx, limbsOf(c.x, n), limbsOf(c.y, n), 8);
        Multiplier window(&ctx, limbsOf(c.x, n), limbsOf(c.y, n), 0);
        ecp_dual_multiply(&ctx, &comb.pre, k, &window.pre, k, out);
        expectPoint(out, infinity, "dual");
    }
    // Neither multiplier present: the infinity as well.
    ecp_dual_multiply(&ctx, nullptr, nullptr, nullptr, nullptr, out);
    expectPoint(out, infinity, "no multiplier");
}

TEST_P(EcpArithmetic, SingleMultiplicationWithAndWithoutTable)
{
    const AffineModel model(c);
    oracle::SeededBytes random(0x51e + static_cast<uint64_t>(c.id));
    for (int round = 0; round < 3; ++round) {
        const Mpz k = randomScalar(random, q.bits());
        const Limbs l = k.limbs(static_cast<size_t>(n));
        const AffinePoint expected = model.multiply(k, g);
        std::vector<uword_t> point = buffer(g);
        uword_t out[ECP_POINT_LIMBS];
        // Double-and-add is the reference path with no table.
        ecp_multiply_plain(&ctx, point.data(), l.data(), out);
        expectPoint(out, expected, "double-and-add");
        // With each setting ecp_multiply must still give the right point. The failure ends with
        // the inner scope, before the check.
        for (long successes : {0L, 1L, 2L}) { // table, digits or precomputation scratch missing
            {
                vardo_test::MallocFailure failure(successes);
                ecp_multiply(&ctx, point.data(), l.data(), out);
            }
            expectPoint(out, expected, "without memory");
        }
        // The output may alias the input point.
        ecp_multiply(&ctx, point.data(), l.data(), point.data()); // in place
        expectPoint(point.data(), expected, "window");
    }
}

// The fixed-base path for secret multipliers against the GMP model and double-and-add, with the
// scalars that reach its special cases: even k (negated q - k), k = q - 1, and the values whose
// partial sums wrap around q in the top window (of weight 2^t: 2^t mod q gives the infinity
// there, 2^(t + 1) mod q equal operands).
TEST_P(EcpArithmetic, FixedBaseMatchesTheModelAtTheEdges)
{
    const AffineModel model(c);
    std::vector<uword_t> table(ecp_fixed_base_table_limbs(n));
    ASSERT_EQ(ecp_fixed_base_table(&ctx, c.x, c.y, table.data()), VESTRA_OK);
    const Mpz one = Mpz::fromUi(1);
    const size_t windows = static_cast<size_t>(ecp_fixed_base_windows(n));
    // Points per window: table limbs divided by windows times x and y of n limbs each.
    const size_t entries = table.size() / (windows * 2 * static_cast<size_t>(n));
    size_t width = 1;
    // Smallest width with 2^(width - 1) >= entries. For 16 entries the loop stops at width 5,
    // since 2^4 = 16.
    while ((size_t{1} << (width - 1)) < entries) {
        ++width;
    }
    // Bit weight of the top window, t in the comment above. It has to reach at least the scalar
    // length of 64 n bits.
    const size_t top = width * (windows - 1);
    ASSERT_GE(top, static_cast<size_t>(64 * n));
    const Mpz wrap = Mpz::pow2(top) % q;
    const Mpz wrap2 = Mpz::pow2(top + 1) % q;
    // Small values, q - 1 to q - 3, the two values next to q / 2, the wrap values with their
    // negations, and 2^(bits - 1) mod q.
    std::vector<Mpz> scalars = {one,
                                Mpz::fromUi(2),
                                Mpz::fromUi(3),
                                Mpz::fromUi(15),
                                Mpz::fromUi(16),
                                Mpz::fromUi(17),
                                q - one,
                                q - Mpz::fromUi(2),
                                q - Mpz::fromUi(3),
                                (q - one) / Mpz::fromUi(2),
                                (q + one) / Mpz::fromUi(2),
                                wrap,
                                q - wrap,
                                wrap2,
                                q - wrap2,
                                Mpz::pow2(q.bits() - 1) % q};
    oracle::SeededBytes random(0xfb + static_cast<uint64_t>(c.id));
    for (int i = 0; i < 6; ++i) {
        scalars.push_back(randomScalar(random, q.bits()));
    }
    const std::vector<uword_t> base = buffer(g);
    for (const Mpz& k : scalars) {
        // A random scalar can be zero, and zero is not passed to this path.
        if (mpz_sgn(k.get()) == 0) {
            continue;
        }
        const Limbs l = k.limbs(static_cast<size_t>(n));
        uword_t out[ECP_POINT_LIMBS], plain[ECP_POINT_LIMBS];
        ecp_fixed_base_multiply(&ctx, table.data(), c.q, l.data(), out);
        expectPoint(out, model.multiply(k, g), "fixed base, k = " + k.hex());
        ecp_multiply_plain(&ctx, base.data(), l.data(), plain);
        // Double-and-add must agree slot by slot as well.
        for (int slot = 0; slot < 3; ++slot) {
            ASSERT_EQ(Limbs(out + slot * ECP_MAX_LIMBS, out + slot * ECP_MAX_LIMBS + n),
                      Limbs(plain + slot * ECP_MAX_LIMBS, plain + slot * ECP_MAX_LIMBS + n))
                << "k = " << k.hex();
        }
    }
}

TEST_P(EcpArithmetic, AdditionEdgeCases)
{
    const AffineModel model(c);
    const gfp_ctx* f = &ctx.field;
    // P = 2G as a Jacobian point with Z != 1, and its affine twin in working form.
    uword_t base[ECP_POINT_LIMBS] = {0};
    gfp_to_internal_domain(&ctx.field, c.x, base);
    gfp_to_internal_domain(&ctx.field, c.y, base + ECP_MAX_LIMBS);
    std::copy(GFP_ONE(f), GFP_ONE(f) + n, base + 2 * ECP_MAX_LIMBS);
    uword_t p[ECP_POINT_LIMBS];
    // P = 2G with Z != 1. affine holds P in affine form, still in the internal domain.
    ecp_double_point(&ctx, base, p);
    uword_t affine[ECP_POINT_LIMBS];
    std::copy(p, p + ECP_POINT_LIMBS, affine);
    ecp_point_to_affine(&ctx, affine);

    // Converts to affine and out of the internal domain with Z = 1, the layout buffer() builds.
    const auto normal = [&](const uword_t* jac) {
        uword_t t[ECP_POINT_LIMBS];
        std::copy(jac, jac + ECP_POINT_LIMBS, t);
        ecp_point_to_affine(&ctx, t);
        uword_t out[ECP_POINT_LIMBS] = {0};
        gfp_from_internal_domain(&ctx.field, t, out);
        gfp_from_internal_domain(&ctx.field, t + ECP_MAX_LIMBS, out + ECP_MAX_LIMBS);
        out[2 * ECP_MAX_LIMBS + n - 1] = 1;
        return std::vector<uword_t>(out, out + ECP_POINT_LIMBS);
    };
    const AffinePoint twoG = model.add(g, g);
    // The Jacobian P must convert to the model's 2G before the cases below rely on it.
    ASSERT_EQ(normal(p), buffer(twoG));

    uword_t r[ECP_POINT_LIMBS];
    // The last argument is a sign: -1 subtracts the affine point and 1 adds it. P - P must give x
    // = y = 0.
    ecp_add_point(&ctx, p, affine, affine + ECP_MAX_LIMBS, -1, r); // P + (-P)
    EXPECT_EQ(normal(r), buffer(AffinePoint{Mpz(), Mpz(), true}));
    EXPECT_TRUE(int_is_zero(r, n) && int_is_zero(r + ECP_MAX_LIMBS, n));

    // Equal operands must be handled inside the addition, giving 2P = 4G.
    ecp_add_point(&ctx, p, affine, affine + ECP_MAX_LIMBS, 1, r); // P + P through the addition
    EXPECT_EQ(normal(r), buffer(model.add(twoG, twoG)));

    // base holds G with Z = one, so its x and y slots serve as affine G.
    ecp_add_point(&ctx, p, base, base + ECP_MAX_LIMBS, -1, r); // 2G - G
    EXPECT_EQ(normal(r), buffer(g));

    const uword_t origin[2 * ECP_MAX_LIMBS] = {0}; // the table's infinity adds nothing
    ecp_add_point(&ctx, p, origin, origin + ECP_MAX_LIMBS, 1, r);
    EXPECT_EQ(normal(r), buffer(twoG));

    uword_t inf[ECP_POINT_LIMBS] = {0};
    std::copy(GFP_ONE(f), GFP_ONE(f) + n, inf + 2 * ECP_MAX_LIMBS);
    // O - P, starting from the infinity (0, 0, 1), gives -2G = (q - 2) G.
    ecp_add_point(&ctx, inf, affine, affine + ECP_MAX_LIMBS, -1, r); // O - P
    EXPECT_EQ(normal(r), buffer(model.multiply(q - Mpz::fromUi(2), g)));
    // Doubling the infinity must leave x = y = 0.
    ecp_double_point(&ctx, inf, r);
    EXPECT_TRUE(int_is_zero(r, n) && int_is_zero(r + ECP_MAX_LIMBS, n));
}

TEST_P(EcpArithmetic, BatchConversionEqualsOneByOne)
{
    // Points G, 2G, 4G, .. in Jacobian form, with the infinity among them.
    const int count = 6;
    std::vector<uword_t> points(count * ECP_POINT_LIMBS, 0);
    const gfp_ctx* f = &ctx.field;
    gfp_to_internal_domain(&ctx.field, c.x, points.data());
    gfp_to_internal_domain(&ctx.field, c.y, points.data() + ECP_MAX_LIMBS);
    std::copy(GFP_ONE(f), GFP_ONE(f) + n, points.data() + 2 * ECP_MAX_LIMBS);
    // Each point is the double of the one before: G, 2G, 4G, 8G, 16G, 32G.
    for (int i = 1; i < count; ++i) {
        ecp_double_point(&ctx, points.data() + (i - 1) * ECP_POINT_LIMBS,
                         points.data() + i * ECP_POINT_LIMBS);
    }
    // The fourth point, 8G, is replaced by the infinity (0, 0, one).
    std::fill(points.begin() + 3 * ECP_POINT_LIMBS, points.begin() + 4 * ECP_POINT_LIMBS, 0);
    std::copy(GFP_ONE(f), GFP_ONE(f) + n, points.data() + 3 * ECP_POINT_LIMBS + 2 * ECP_MAX_LIMBS);
    std::vector<uword_t> single = points;
    for (int i = 0; i < count; ++i) {
        ecp_point_to_affine(&ctx, single.data() + i * ECP_POINT_LIMBS);
    }
    // One field element of scratch per point.
    std::vector<uword_t> scratch(count * ECP_MAX_LIMBS);
    // Converts points 0 to count - 1 together. The whole buffer, unused limbs included, must match
    // the one-by-one result.
    ecp_points_to_affine(&ctx, points.data(), 0, count, scratch.data());
    EXPECT_EQ(points, single);
}

TEST_P(EcpArithmetic, OnCurveTakesNormalRepresentation)
{
    // The coordinates come in normal form straight from the curve record, not in the internal
    // domain.
    EXPECT_TRUE(ecp_is_on_curve(&ctx, c.x, c.y));
    Limbs y = limbsOf(c.y, n);
    // Flips the low bit of y, which sits in limb n - 1.
    y[static_cast<size_t>(n) - 1] ^= 1;
    EXPECT_FALSE(ecp_is_on_curve(&ctx, c.x, y.data()));
}

// One instance per curve, named after the curve.
INSTANTIATE_TEST_SUITE_P(AllCurves, EcpArithmetic, ::testing::ValuesIn(vardo_test::allCurves()),
                         [](const auto& info) { return info.param.name; });

TEST(EcpInit, MinusThreeFlag)
{
    for (const EcCurve& c : vardo_test::allCurves()) {
        ecp_ctx ctx;
        ecp_init(&ctx, c.p, c.a, c.b, c.n);
        const Mpz p(limbsOf(c.p, c.n));
        const Mpz a(limbsOf(c.a, c.n));
        // The flag must be set exactly when a = p - 3, that is a = -3 mod p.
        EXPECT_EQ(ctx.a_is_minus3 != 0, p - a == Mpz::fromUi(3)) << c.name;
    }
}

} // namespace

} // namespace crypto_ecp_test
