// Diffie-Hellman and VKO cores: VKO GOST R 34.10-2012 and 2001 against OpenSSL's GOST engine,
// swapped roles, UKM 1 and 0, small-order peers, precomputation objects, cofactors, and the
// key-list wrappers.

#include <gtest/gtest.h>

#include "module/crypto/ec_dh.h"
#include "module/crypto/ecp.h"
#include "module/crypto/gost3410ec_2012_dh.h"
#include "module/crypto/gost3410ec_dh.h"
#include "module/crypto/kdf.h"
#include "module/crypto/vko_gost3410ec_2012.h"
#include "tests/module/crypto/EcCurves.h"
#include "tests/module/crypto/ListsFixture.h"
#include "tests/module/oracle/GostSign.h"
#include "tests/module/oracle/Oracle.h"

namespace vardo_test {
namespace {

using oracle::Bytes;
using oracle::EngineGostKey;
using oracle::reversed;

const gost3410ec_2012_params* record512(int id)
{
    const gost3410ec_2012_params* r = nullptr;
    EXPECT_EQ(gost3410ec_2012_params_get(id, &r), VESTRA_OK);
    return r;
}

const gost3410ec_params* record256(int id)
{
    const gost3410ec_params* r = nullptr;
    EXPECT_EQ(gost3410ec_params_get(id, &r), VESTRA_OK);
    return r;
}

Bytes vko(const gost3410ec_2012_params* r, const Bytes& d, const EngineGostKey& peer, const Bytes& ukm,
          int wide, uint32_t expected = VESTRA_OK)
{
    Bytes out(wide ? 64 : 32);
    const Bytes x = peer.x(), y = peer.y();
    EXPECT_EQ(gost3410ec_shared_secret_core(r, nullptr, d.data(), x.data(), y.data(), ukm.data(),
                                            static_cast<int32_t>(ukm.size()), wide, out.data()),
              expected);
    return out;
}

TEST(Vko2012, EqualsTheEngineAndSwappedRoles)
{
    oracle::SeededBytes rng(7836);
    const EngineGostKey a("gost2012_512", "A"), b("gost2012_512", "A");
    for (int i = 0; i < 3; ++i) {
        const Bytes ukm = rng.next(8); // the engine reads it least significant byte first
        const Bytes ours = vko(record512(25), a.d(), b, reversed(ukm), 0);
        EXPECT_EQ(oracle::hex(reversed(ours)), oracle::hex(a.derive(b, ukm)));
        EXPECT_EQ(vko(record512(25), b.d(), a, reversed(ukm), 0), ours);
        EXPECT_EQ(vko(record512(25), b.d(), a, reversed(ukm), 1),
                  vko(record512(25), a.d(), b, reversed(ukm), 1));
    }
}

TEST(Vko2012, UkmOfOneHashesTheDiffieHellmanPoint)
{
    const EngineGostKey a("gost2012_512", "A"), b("gost2012_512", "A");
    const Bytes d = a.d(), x = b.x(), y = b.y();
    Bytes point(128);
    ASSERT_EQ(gost3410ec_2012_dh_core(record512(25), nullptr, d.data(), x.data(), y.data(), point.data()),
              VESTRA_OK);
    // Streebog of x || y, each least significant byte first, written reversed.
    Bytes message = reversed(Bytes(point.begin(), point.begin() + 64));
    const Bytes yLe = reversed(Bytes(point.begin() + 64, point.end()));
    message.insert(message.end(), yLe.begin(), yLe.end());
    Bytes one(8, 0);
    one[7] = 1;
    EXPECT_EQ(vko(record512(25), d, b, one, 0), reversed(oracle::evpDigest("md_gost12_256", message)));
    EXPECT_EQ(vko(record512(25), d, b, one, 1), reversed(oracle::evpDigest("md_gost12_512", message)));
    EXPECT_EQ(vko(record512(25), d, b, Bytes(8, 0), 0), vko(record512(25), d, b, one, 0))
        << "a zero UKM counts as 1";
    vko(record512(25), d, b, Bytes(7, 1), 0, VESTRA_E_PARAM);
    vko(record512(25), d, b, Bytes(9, 1), 0, VESTRA_E_PARAM);
}

TEST(Vko2001, Rfc4357AgainstTheEngine)
{
    const EngineGostKey a("gost2001", "A"), b("gost2001", "A");
    const Bytes ukm = oracle::SeededBytes(4357).next(8);
    key_handle priv = 0, kek = 0;
    const Bytes d = a.d(), x = b.x(), y = b.y();
    ASSERT_EQ(klist_add_node(&priv, LIB_KEY_GOST2001_PRIVATE, d.data(), 32, nullptr, 0, 0, 19), VESTRA_OK);
    ASSERT_EQ(dh_gost3410ec_rfc4357(19, priv, x.data(), y.data(), reversed(ukm).data(), &kek), VESTRA_OK);
    EXPECT_EQ(oracle::hex(readValue(kek, 32)), oracle::hex(a.derive(b, ukm)));
    EXPECT_EQ(fields(kek).type, LIB_KEY_GOST2001_SECRET);
    EXPECT_EQ(klist_free(), VESTRA_OK);
}

TEST(DhCore, IdentityAndSwappedRoles)
{
    const EngineGostKey a("gost2001", "B"), b("gost2001", "B");
    const gost3410ec_params* r = record256(20);
    Bytes one(32, 0);
    one[31] = 1;
    const Bytes bx = b.x(), by = b.y(), ax = a.x(), ay = a.y(), da = a.d(), db = b.d();
    Bytes point(64), ab(64), ba(64), x(32);
    ASSERT_EQ(gost3410ec_dh_core(r, nullptr, one.data(), bx.data(), by.data(), point.data()), VESTRA_OK);
    EXPECT_EQ(Bytes(point.begin(), point.begin() + 32), bx);
    EXPECT_EQ(Bytes(point.begin() + 32, point.end()), by);
    ASSERT_EQ(gost3410ec_dh_core(r, nullptr, da.data(), bx.data(), by.data(), ab.data()), VESTRA_OK);
    ASSERT_EQ(gost3410ec_dh_core(r, nullptr, db.data(), ax.data(), ay.data(), ba.data()), VESTRA_OK);
    EXPECT_EQ(ab, ba);
    ASSERT_EQ(gost3410ec_dh(r, da.data(), bx.data(), by.data(), x.data()), VESTRA_OK);
    EXPECT_EQ(x, Bytes(ab.begin(), ab.begin() + 32));

    // Private key 0 or q, peer off the curve, wrong record.
    Bytes q(32);
    ec_int_to_bytes(r->q, 4, q.data());
    EXPECT_EQ(gost3410ec_dh(r, Bytes(32, 0).data(), bx.data(), by.data(), x.data()), VESTRA_E_PRIVATE_KEY);
    EXPECT_EQ(gost3410ec_dh(r, q.data(), bx.data(), by.data(), x.data()), VESTRA_E_PRIVATE_KEY);
    Bytes offCurve = by;
    offCurve[31] ^= 1;
    EXPECT_EQ(gost3410ec_dh(r, da.data(), bx.data(), offCurve.data(), x.data()), VESTRA_E_KA_INFINITY);
    EXPECT_EQ(gost3410ec_dh(r, da.data(), bx.data(), Bytes(32, 0).data(), x.data()), VESTRA_E_KA_INFINITY);
    gost3410ec_params broken = *r;
    broken.valid = 0;
    EXPECT_EQ(gost3410ec_dh(&broken, da.data(), bx.data(), by.data(), x.data()), VESTRA_E_WRONG_CONTEXT);
}

TEST(DhCore, PeerOfOrderFourOnTc26_256A)
{
    // A point of order 4 of id-tc26-gost-3410-12-256-paramSetA (found offline by halving its
    // point of order 2); the check below makes sure it lies on the record's curve.
    const Bytes x = oracle::unhex("7f7f80c60535007538b45a5d95c39353bc5d80d1f36a9dc0ace7c5118c2f5977");
    const Bytes y = oracle::unhex("81817dadf060fea055e2f0e73eb54604cae77d8a25c026bdf948b0cb5b71eeca");
    const gost3410ec_params* r = record256(23);
    ecp_ctx curve;
    ecp_init(&curve, r->p, r->a, r->b, 4);
    uword_t xl[4], yl[4];
    ec_bytes_to_int(x.data(), 32, xl, 4);
    ec_bytes_to_int(y.data(), 32, yl, 4);
    ASSERT_TRUE(ecp_is_on_curve(&curve, xl, yl));
    const Bytes d = oracle::SeededBytes(23).next(31);
    Bytes d32(1, 0);
    d32.insert(d32.end(), d.begin(), d.end());
    Bytes out(64);
    EXPECT_EQ(gost3410ec_dh_core(r, nullptr, d32.data(), x.data(), y.data(), out.data()),
              VESTRA_E_KA_INFINITY);

    uword_t h[4];
    for (const EcCurve& c : allCurves()) {
        if (c.id < 18 || c.id > 31) {
            continue;
        }
        if (c.n == 4) {
            gost3410ec_get_cofactor(c.p, c.q, h);
        } else {
            uword_t h8[8];
            gost3410ec_2012_get_cofactor(c.p, c.q, h8);
            h[3] = h8[7];
            h[0] = h8[0] | h8[1] | h8[2] | h8[3] | h8[4] | h8[5] | h8[6];
        }
        EXPECT_EQ(h[3], (c.id == 23 || c.id == 31) ? 4u : 1u) << c.name;
        EXPECT_EQ(h[0], 0u) << c.name;
    }
}

TEST(DhCore, PrecomputationObjects)
{
    const EngineGostKey a("gost2012_512", "B"), b("gost2012_512", "B"), c("gost2012_512", "B");
    const gost3410ec_2012_params* r = record512(26);
    const Bytes d = a.d(), bx = b.x(), by = b.y(), cx = c.x(), cy = c.y();
    Bytes plain(128), viaObject(128);
    ASSERT_EQ(gost3410ec_2012_dh_core(r, nullptr, d.data(), bx.data(), by.data(), plain.data()), VESTRA_OK);
    gost3410ec_2012_opt_data *forB = nullptr, *forC = nullptr, *header = nullptr;
    ASSERT_EQ(gost3410ec_2012_publickey_opt_data_create(&forB, r, bx.data(), by.data(), 5), VESTRA_OK);
    ASSERT_EQ(gost3410ec_2012_publickey_opt_data_create(&forC, r, cx.data(), cy.data(), 5), VESTRA_OK);
    ASSERT_EQ(gost3410ec_2012_publickey_opt_data_create(&header, r, cx.data(), cy.data(), 0), VESTRA_OK);
    EXPECT_EQ(gost3410ec_2012_dh_core(r, forB, d.data(), bx.data(), by.data(), viaObject.data()), VESTRA_OK);
    EXPECT_EQ(viaObject, plain);
    EXPECT_EQ(gost3410ec_2012_dh_core(r, header, d.data(), bx.data(), by.data(), viaObject.data()), VESTRA_OK)
        << "an object without table is ignored";
    EXPECT_EQ(gost3410ec_2012_dh_core(r, forC, d.data(), bx.data(), by.data(), viaObject.data()),
              VESTRA_E_PRECOMP);
    const Bytes ukm = oracle::SeededBytes(5).next(8);
    Bytes k1(32), k2(32);
    ASSERT_EQ(vko_gostr3410_2012_256_opt(r, forB, d.data(), bx.data(), by.data(), ukm.data(), 8, k1.data()),
              VESTRA_OK);
    ASSERT_EQ(vko_gostr3410_2012_256(r, d.data(), bx.data(), by.data(), ukm.data(), 8, k2.data()), VESTRA_OK);
    EXPECT_EQ(k1, k2);
    // An object of the 256-bit family.
    gost3410ec_opt_data* foreign = nullptr;
    ASSERT_EQ(gost3410ec_params_opt_data_create(&foreign, record256(19), 0), VESTRA_OK);
    EXPECT_EQ(gost3410ec_2012_dh_core(r, reinterpret_cast<const gost3410ec_2012_opt_data*>(foreign), d.data(),
                                      bx.data(), by.data(), viaObject.data()),
              VESTRA_E_WRONG_CONTEXT);
    gost3410ec_opt_data_destroy(foreign);
    gost3410ec_2012_opt_data_destroy(forB);
    gost3410ec_2012_opt_data_destroy(forC);
    gost3410ec_2012_opt_data_destroy(header);
}

class KeyAgreement : public ListsTest
{
};

TEST_F(KeyAgreement, DispatchAndKeyChecks)
{
    const EngineGostKey a("gost2012_512", "A"), b("gost2012_512", "A"), c("gost2001", "A"),
        e("gost2001", "A");
    const Bytes d512 = a.d(), x512 = b.x(), y512 = b.y(), d256 = c.d(), x256 = e.x(), y256 = e.y();
    const Bytes ukm = oracle::SeededBytes(31).next(8);
    key_handle k512 = 0, k256 = 0, out = 0;
    ASSERT_EQ(klist_add_node(&k512, LIB_KEY_GOST2012_PRIVATE, d512.data(), 64, nullptr, 0, 0, 25), VESTRA_OK);
    ASSERT_EQ(klist_add_node(&k256, LIB_KEY_GOST2001_PRIVATE, d256.data(), 32, nullptr, 0, 0, 19), VESTRA_OK);

    ASSERT_EQ(ka_dh(31, k512, x512.data(), 64, y512.data(), 64, ukm.data(), 8, &out), VESTRA_OK);
    EXPECT_EQ(fields(out).type, LIB_KEY_SHARED_SECRET);
    EXPECT_EQ(readValue(out, 64), vko(record512(25), d512, b, ukm, 1));
    ASSERT_EQ(ka_dh(30, k512, x512.data(), 64, y512.data(), 64, ukm.data(), 8, &out), VESTRA_OK);
    EXPECT_EQ(readValue(out, 32), vko(record512(25), d512, b, ukm, 0));
    ASSERT_EQ(ka_dh(28, k256, x256.data(), 32, y256.data(), 32, nullptr, 0, &out), VESTRA_OK);
    Bytes point(64);
    ASSERT_EQ(gost3410ec_dh_core(record256(19), nullptr, d256.data(), x256.data(), y256.data(), point.data()),
              VESTRA_OK);
    EXPECT_EQ(readValue(out, 64), point);
    ASSERT_EQ(ka_dh(29, k256, x256.data(), 32, y256.data(), 32, reversed(ukm).data(), 8, &out), VESTRA_OK);
    EXPECT_EQ(oracle::hex(readValue(out, 32)), oracle::hex(c.derive(e, ukm)));

    const size_t keys = [] {
        size_t n = 0;
        for (const klist_node* k = khead; k != nullptr; k = k->next)
            ++n;
        return n;
    }();
    key_handle none = 0;
    EXPECT_EQ(ka_dh(27, k256, x256.data(), 32, y256.data(), 32, ukm.data(), 8, &none), VESTRA_E_ALG);
    EXPECT_EQ(ka_dh(29, k256, x256.data(), 32, y256.data(), 32, ukm.data(), 7, &none), VESTRA_E_PARAM);
    EXPECT_EQ(ka_dh(30, k512, x512.data(), 32, y512.data(), 64, ukm.data(), 8, &none), VESTRA_E_PARAM);
    EXPECT_EQ(dh_gost3410ec(19, k512, x256.data(), y256.data(), &none), VESTRA_E_KEY_TYPE);
    EXPECT_EQ(dh_gost3410ec(20, k256, x256.data(), y256.data(), &none), VESTRA_E_PARAM);
    // the 512-bit ids without a curve
    for (int32_t param = 27; param <= 30; ++param) {
        EXPECT_EQ(dh_gost3410ec_2012_vko(param, k512, x512.data(), y512.data(), ukm.data(), 1, &none),
                  VESTRA_E_PARAM)
            << param;
    }
    EXPECT_EQ(none, 0);
    size_t after = 0;
    for (const klist_node* k = khead; k != nullptr; k = k->next)
        ++after;
    EXPECT_EQ(after, keys);
}

} // namespace
} // namespace vardo_test
