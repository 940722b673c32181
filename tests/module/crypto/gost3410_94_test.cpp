// GOST R 34.10-94 verification and public keys against a GMP model of the standard's signing.
#include <gmp.h>
#include <gtest/gtest.h>

#include <memory>

#include "module/crypto/gost3410_keys.h"
#include "module/crypto/gost3410_params.h"
#include "module/crypto/gost3410_verify.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/oracle/Gmp.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_gost3410_94_test {

namespace {

using oracle::Bytes;
using oracle::Limbs;
using oracle::Mpz;

struct Group
{
    const gost3410_params* record;
    Mpz p, q, a;
};

std::vector<Group> groups()
{
    std::vector<Group> out;
    for (int id = 9; id <= 17; ++id) {
        const gost3410_params* r = nullptr;
        EXPECT_EQ(gost3410_params_get(id, &r), VESTRA_OK) << id;
        if (r == nullptr)
            continue;
        out.push_back({r, Limbs(r->p, r->p + 16), Limbs(r->q, r->q + 4), Limbs(r->a, r->a + 16)});
    }
    return out;
}

// The standard's signing: k random, r' = (a^k mod p) mod q, s = (x r' + k e) mod q, e = H mod q or 1.
Bytes sign(const Group& g, const Mpz& x, const Bytes& hash, oracle::SeededBytes& random)
{
    Mpz e = Mpz::fromBytes(hash) % g.q;
    if (e == Mpz())
        e = Mpz::fromUi(1);
    for (;;) {
        const Mpz k = Mpz::fromBytes(random.next(32)) % g.q;
        if (k == Mpz())
            continue;
        const Mpz r = g.a.powm(k, g.p) % g.q;
        const Mpz s = (x * r + k * e) % g.q;
        if (r == Mpz() || s == Mpz())
            continue;
        Bytes out = r.bytes(32);
        const Bytes sb = s.bytes(32);
        out.insert(out.end(), sb.begin(), sb.end());
        return out;
    }
}

struct Deleter
{
    void operator()(gost3410_ctx* c) const { gost3410_free(c); }
};
using Ctx = std::unique_ptr<gost3410_ctx, Deleter>;

TEST(Gost3410_94, ModelSignaturesOnEveryGroup)
{
    oracle::SeededBytes random(9410);
    const auto all = groups();
    ASSERT_EQ(all.size(), 9u);
    Ctx ctx(gost3410_alloc());
    for (const auto& g : all) {
        SCOPED_TRACE(g.p.bits());
        for (int i = 0; i < 3; ++i) {
            const Mpz x = Mpz::fromBytes(random.next(32)) % (g.q - Mpz::fromUi(1)) + Mpz::fromUi(1);
            const Mpz y = g.a.powm(x, g.p);
            Bytes yOut(128);
            ASSERT_EQ(gost3410_get_public_by_private(g.record, x.bytes(32).data(), yOut.data()),
                      VESTRA_OK);
            EXPECT_EQ(yOut, y.bytes(128)); // a 512-bit y has 64 leading zero bytes
            const Bytes hash = random.next(32);
            const Bytes sig = sign(g, x, hash, random);
            ASSERT_EQ(gost3410_init_verify(ctx.get(), g.record, yOut.data()), VESTRA_OK);
            EXPECT_EQ(gost3410_verify(ctx.get(), hash.data(), sig.data()), VESTRA_OK);
            Bytes bad = sig;
            bad[40] ^= 0x10;
            EXPECT_EQ(gost3410_verify(ctx.get(), hash.data(), bad.data()), VESTRA_E_SIGNATURE);
            Bytes badHash = hash;
            badHash[31] ^= 1;
            EXPECT_EQ(gost3410_verify(ctx.get(), badHash.data(), sig.data()), VESTRA_E_SIGNATURE);
        }
    }
}

TEST(Gost3410_94, EdgeCases)
{
    oracle::SeededBytes random(94);
    const Group g = groups()[1];
    const Mpz x = Mpz::fromUi(123456789);
    const Bytes y = g.a.powm(x, g.p).bytes(128);
    Ctx ctx(gost3410_alloc());

    // a hash that is a multiple of q verifies as the hash 1
    const Bytes q = g.q.bytes(32);
    Bytes one(32, 0);
    one[31] = 1;
    const Bytes sig = sign(g, x, one, random);
    ASSERT_EQ(gost3410_init_verify(ctx.get(), g.record, y.data()), VESTRA_OK);
    EXPECT_EQ(gost3410_verify(ctx.get(), q.data(), sig.data()), VESTRA_OK);
    EXPECT_EQ(gost3410_verify(ctx.get(), Bytes(32, 0).data(), sig.data()), VESTRA_OK);

    // r' = 0 and r' = q refused
    Bytes r0 = sig;
    std::fill(r0.begin(), r0.begin() + 32, 0);
    EXPECT_EQ(gost3410_verify(ctx.get(), one.data(), r0.data()), VESTRA_E_SIGNATURE);
    Bytes rq = sig;
    std::copy(q.begin(), q.end(), rq.begin());
    EXPECT_EQ(gost3410_verify(ctx.get(), one.data(), rq.data()), VESTRA_E_SIGNATURE);

    // public keys: 0, 1, p refused and the key dropped; p - 1 accepted
    for (const Mpz& bad : {Mpz(), Mpz::fromUi(1), g.p}) {
        EXPECT_EQ(gost3410_init_verify(ctx.get(), g.record, bad.bytes(128).data()),
                  VESTRA_E_GOST94_PUBLIC);
        EXPECT_EQ(gost3410_verify(ctx.get(), one.data(), sig.data()), VESTRA_E_WRONG_CONTEXT);
    }
    EXPECT_EQ(gost3410_init_verify(ctx.get(), g.record, (g.p - Mpz::fromUi(1)).bytes(128).data()),
              VESTRA_OK);

    // private keys 0 and q
    Bytes out(128);
    EXPECT_EQ(gost3410_get_public_by_private(g.record, Bytes(32, 0).data(), out.data()),
              VESTRA_E_PRIVATE_KEY);
    EXPECT_EQ(gost3410_get_public_by_private(g.record, q.data(), out.data()), VESTRA_E_PRIVATE_KEY);
    gost3410_params broken = *g.record;
    broken.magic = 0;
    EXPECT_EQ(gost3410_init_verify(ctx.get(), &broken, y.data()), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3410_get_public_by_private(&broken, x.bytes(32).data(), out.data()),
              VESTRA_E_WRONG_CONTEXT);
    gost3410_free(nullptr);
}

} // namespace

} // namespace crypto_gost3410_94_test
