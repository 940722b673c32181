// d*G through the process-wide fixed-base tables: curves that differ only in their base point
// get tables of their own, and threads asking for a new curve at once share one correct table.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "module/crypto/ec_keys.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/crypto/EcCurves.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_ec_keys_test {

namespace {

using vardo_test::AffineModel;
using vardo_test::AffinePoint;
using vardo_test::limbsOf;
using vardo_test::Mpz;

// P-256 (or any curve of the table) with G replaced by m*G: a curve view no other test has used.
struct ShiftedCurve
{
    // x and y hold the shifted base point as limbs, and view points into them, so view stays valid
    // only while this object stays where it was built.
    vardo_test::EcCurve c;
    oracle::Limbs x, y;
    ec_curve_view view{};
    AffinePoint base;

    // base = m*G comes from the affine model, so the view's base point differs from the one in the
    // curve's own record.
    ShiftedCurve(const vardo_test::EcCurve& curve, unsigned long m) : c(curve)
    {
        const AffineModel model(c);
        base = model.multiply(Mpz::fromUi(m), AffinePoint{Mpz(limbsOf(c.x, c.n)), Mpz(limbsOf(c.y, c.n)), false});
        x = base.x.limbs(static_cast<size_t>(c.n));
        y = base.y.limbs(static_cast<size_t>(c.n));
        view = {c.n, c.p, c.a, c.b, c.q, x.data(), y.data()};
    }
};

oracle::Bytes scalarBytes(const Mpz& k, int n)
{
    // Writes k as 8*n bytes, the private-key length this test passes for an n-limb curve.
    return k.bytes(static_cast<size_t>(8 * n));
}

TEST(EcPublicKeys, PublicKeysFromManyThreadsOnANewCurve)
{
    const auto curves = vardo_test::allCurves();
    for (const auto& curve : curves) {
        // Only P256 and Tc26_512A run.
        if (curve.name != "P256" && curve.name != "Tc26_512A") {
            continue;
        }
        SCOPED_TRACE(curve.name);
        // Shifting by m = 977 gives a base point no other test uses, so the four threads below all
        // meet a curve without a table.
        const ShiftedCurve shifted(curve, 977);
        const AffineModel model(curve);
        const Mpz q(limbsOf(curve.q, curve.n));
        constexpr int kThreads = 4;
        std::vector<Mpz> scalars;
        // The seed is offset by the curve id, so the two curves draw different scalars.
        oracle::SeededBytes random(0xd6 + static_cast<uint64_t>(curve.id));
        for (int i = 0; i < kThreads; ++i) {
            scalars.push_back(Mpz::fromBytes(random.next(static_cast<size_t>(8 * curve.n))) % q);
        }
        // The first scalar is q - 1, so one thread always works at the top of the key range.
        scalars[0] = q - Mpz::fromUi(1);
        std::vector<oracle::Bytes> xs(kThreads), ys(kThreads);
        std::vector<uint32_t> rcs(kThreads);
        std::vector<std::thread> threads;
        // Each thread writes only its own slot of xs, ys and rcs, so the only state the threads
        // share is inside the library.
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                xs[static_cast<size_t>(i)].resize(static_cast<size_t>(8 * curve.n));
                ys[static_cast<size_t>(i)].resize(static_cast<size_t>(8 * curve.n));
                const oracle::Bytes d = scalarBytes(scalars[static_cast<size_t>(i)], curve.n);
                rcs[static_cast<size_t>(i)] = ec_public_by_private(&shifted.view, d.data(),
                                                                   xs[static_cast<size_t>(i)].data(),
                                                                   ys[static_cast<size_t>(i)].data());
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        // Every thread's point must equal the model's scalar times the shifted base, whichever
        // thread built the table.
        for (size_t i = 0; i < kThreads; ++i) {
            ASSERT_EQ(rcs[i], VESTRA_OK);
            const AffinePoint want = model.multiply(scalars[i], shifted.base);
            EXPECT_EQ(Mpz::fromBytes(xs[i]), want.x) << i;
            EXPECT_EQ(Mpz::fromBytes(ys[i]), want.y) << i;
        }
        // The unshifted curve keeps its own table: G itself for d = 1.
        oracle::Bytes x(static_cast<size_t>(8 * curve.n)), y(x.size());
        // plain uses the record's own G.
        const ec_curve_view plain = {curve.n, curve.p, curve.a, curve.b, curve.q, curve.x, curve.y};
        ASSERT_EQ(ec_public_by_private(&plain, scalarBytes(Mpz::fromUi(1), curve.n).data(), x.data(), y.data()),
                  VESTRA_OK);
        EXPECT_EQ(Mpz::fromBytes(x), Mpz(limbsOf(curve.x, curve.n)));
        // 0 and q are refused.
        EXPECT_EQ(ec_public_by_private(&plain, scalarBytes(Mpz(), curve.n).data(), x.data(), y.data()),
                  VESTRA_E_PRIVATE_KEY);
        EXPECT_EQ(ec_public_by_private(&plain, scalarBytes(q, curve.n).data(), x.data(), y.data()),
                  VESTRA_E_PRIVATE_KEY);
    }
}

} // namespace

} // namespace crypto_ec_keys_test
