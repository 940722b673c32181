// Diffie-Hellman and VKO cores: VKO GOST R 34.10-2012 and 2001 against OpenSSL's GOST engine,
// swapped roles, UKM 1 and 0, small-order peers, precomputation objects, cofactors, and the
// key-list wrappers.

#include <gtest/gtest.h>

#include <string>

#include "module/crypto/ec_dh.h"
#include "module/crypto/ecp.h"
#include "module/crypto/gost3410ec_2012_dh.h"
#include "module/crypto/gost3410ec_dh.h"
#include "module/crypto/gost3410ec_keys.h"
#include "module/crypto/kdf.h"
#include "module/crypto/vko_gost3410ec_2012.h"
#include "tests/module/crypto/EcCurves.h"
#include "tests/module/crypto/ListsFixture.h"
#include "tests/module/oracle/GostSign.h"
#include "tests/module/oracle/Oracle.h"

namespace vardo_test {
namespace crypto_ec_dh_test {
namespace {

using oracle::Bytes;
using oracle::EngineGostKey;
using oracle::reversed;

// Looks up a record of the 512-bit family by id. A failed lookup is recorded by EXPECT_EQ and
// nullptr is returned, so the calling test keeps running.
const gost3410ec_2012_params* record512(int id)
{
    const gost3410ec_2012_params* r = nullptr;
    EXPECT_EQ(gost3410ec_2012_params_get(id, &r), VESTRA_OK);
    return r;
}

// The same lookup for the 256-bit family, through gost3410ec_params_get.
const gost3410ec_params* record256(int id)
{
    const gost3410ec_params* r = nullptr;
    EXPECT_EQ(gost3410ec_params_get(id, &r), VESTRA_OK);
    return r;
}

// Runs the VKO core with no precomputation object and the peer key's coordinates. wide selects a
// 64-byte output instead of 32. expected lets a caller require an error code. The buffer is
// returned whatever the code, so callers that only check for an error simply drop it.
Bytes vko(const gost3410ec_2012_params* r, const Bytes& d, const EngineGostKey& peer, const Bytes& ukm,
          int wide, uint32_t expected = VESTRA_OK)
{
    Bytes out(wide ? 64 : 32);
    const Bytes x = peer.x(), y = peer.y();
    // The UKM length is passed apart from the data, which is how the 7- and 9-byte UKMs below
    // reach the core's length check.
    EXPECT_EQ(gost3410ec_shared_secret_core(r, nullptr, d.data(), x.data(), y.data(), ukm.data(),
                                            static_cast<int32_t>(ukm.size()), wide, out.data()),
              expected);
    return out;
}

// Both keys are built from the same arguments and used with record 25. The three rounds each draw
// an 8-byte UKM from a fixed seed, so every run repeats the same cases.
TEST(Vko2012, EqualsTheEngineAndSwappedRoles)
{
    oracle::SeededBytes rng(7836);
    const EngineGostKey a("gost2012_512", "A"), b("gost2012_512", "A");
    for (int i = 0; i < 3; ++i) {
        const Bytes ukm = rng.next(8); // the engine reads it least significant byte first
        // The core also writes its result most significant byte first, unlike the engine, so its
        // output is reversed before being compared with derive.
        const Bytes ours = vko(record512(25), a.d(), b, reversed(ukm), 0);
        EXPECT_EQ(oracle::hex(reversed(ours)), oracle::hex(a.derive(b, ukm)));
        // Swapping which side holds the private key must give the same bytes. This is checked for
        // the 32-byte result, and, having no engine value for it, for the 64-byte result only
        // between the two roles.
        EXPECT_EQ(vko(record512(25), b.d(), a, reversed(ukm), 0), ours);
        EXPECT_EQ(vko(record512(25), b.d(), a, reversed(ukm), 1),
                  vko(record512(25), a.d(), b, reversed(ukm), 1));
    }
}

// RFC 7836 A.2 (TC26 512-bit set A). The RFC writes private keys, coordinates and the UKM least
// significant byte first and the KEKs in Streebog's output order; the cores take big-endian values
// and write the digest reversed.
TEST(Vko2012, Rfc7836Examples)
{
    // parties[0] is A and parties[1] is B. Each round uses one as itself and the other as the
    // peer.
    const struct
    {
        const char* d;
        const char* x;
        const char* y;
    } parties[] = {
        {"c990ecd972fce84ec4db022778f50fcac726f46708384b8d458304962d7147f8"
         "c2db41cef22c90b102f2968404f9b9be6d47c79692d81826b32b8daca43cb667",
         "aab0eda4abff21208d18799fb9a8556654ba783070eba10cb9abb253ec56dcf5"
         "d3ccba6192e464e6e5bcb6dea137792f2431f6c897eb1b3c0cc14327b1adc0a7",
         "914613a3074e363aedb204d38d3563971bd8758e878c9db11403721b48002d38"
         "461f92472d40ea92f9958c0ffa4c93756401b97f89fdbe0b5e46e4a4631cdb5a"},
        {"48c859f7b6f11585887cc05ec6ef1390cfea739b1a18c0d4662293ef63b79e3b"
         "8014070b44918590b4b996acfea4edfbbbcccc8c06edd8bf5bda92a51392d0db",
         "192fe183b9713a077253c72c8735de2ea42a3dbc66ea317838b65fa32523cd5e"
         "fca974eda7c863f4954d1147f1f2b25c395fce1c129175e876d132e94ed5a651",
         "04883b414c9b592ec4dc84826f07d0b6d9006dda176ce48c391e3f97d102e03b"
         "b598bf132a228a45f7201aba08fc524a2d77e43a362ab022ad4028f75bde3b79"},
    };
    const Bytes ukm = reversed(oracle::unhex("1d80603c8544c727"));
    const std::string kek256 = "c9a9a77320e2cc559ed72dce6f47e2192ccea95fa648670582c054c0ef36c221";
    const std::string kek512 = "79f002a96940ce7bde3259a52e015297adaad84597a0d205b50e3e1719f97bfa"
                               "7ee1d2661fa9979a5aa235b558a7e6d9f88f982dd63fc35a8ec0dd5e242d3bdf";
    const gost3410ec_2012_params* r = record512(25);
    for (int self = 0; self < 2; ++self) {
        SCOPED_TRACE(self == 0 ? "A with B's key" : "B with A's key");
        const auto& me = parties[self];
        const auto& peer = parties[1 - self];
        // The private key is reversed into big-endian order. The public key computed from it is
        // reversed back before matching the printed coordinates, so byte order is checked both on
        // the way in and on the way out.
        const Bytes d = reversed(oracle::unhex(me.d));
        Bytes x(64), y(64);
        ASSERT_EQ(gost3410ec_2012_get_public_by_private(r, d.data(), x.data(), y.data()), VESTRA_OK);
        EXPECT_EQ(oracle::hex(reversed(x)), me.x);
        EXPECT_EQ(oracle::hex(reversed(y)), me.y);
        // The peer's coordinates need the same reversal, because the cores take them big-endian.
        const Bytes px = reversed(oracle::unhex(peer.x)), py = reversed(oracle::unhex(peer.y));
        Bytes out256(32), out512(64);
        ASSERT_EQ(vko_gostr3410_2012_256(r, d.data(), px.data(), py.data(), ukm.data(), 8, out256.data()),
                  VESTRA_OK);
        ASSERT_EQ(vko_gostr3410_2012_512(r, d.data(), px.data(), py.data(), ukm.data(), 8, out512.data()),
                  VESTRA_OK);
        // Both parties must reach the same two KEKs, so one pair of expected strings serves both
        // rounds.
        EXPECT_EQ(oracle::hex(reversed(out256)), kek256);
        EXPECT_EQ(oracle::hex(reversed(out512)), kek512);
    }
}

// With a UKM of 1, the VKO output must equal a Streebog hash of the Diffie-Hellman point. The test
// rebuilds that hash with the engine's digests and compares.
TEST(Vko2012, UkmOfOneHashesTheDiffieHellmanPoint)
{
    const EngineGostKey a("gost2012_512", "A"), b("gost2012_512", "A");
    const Bytes d = a.d(), x = b.x(), y = b.y();
    Bytes point(128);
    // dh_core writes the point as x then y, 64 bytes each and most significant byte first, which
    // is the layout the slicing below assumes.
    ASSERT_EQ(gost3410ec_2012_dh_core(record512(25), nullptr, d.data(), x.data(), y.data(), point.data()),
              VESTRA_OK);
    // Streebog of x || y, each least significant byte first, written reversed.
    Bytes message = reversed(Bytes(point.begin(), point.begin() + 64));
    const Bytes yLe = reversed(Bytes(point.begin() + 64, point.end()));
    message.insert(message.end(), yLe.begin(), yLe.end());
    // one is the 8-byte big-endian encoding of 1, in the UKM order the cores take.
    Bytes one(8, 0);
    one[7] = 1;
    // The 32- and 64-byte outputs are the 256- and 512-bit engine digests of the same message,
    // each reversed into the core's output order.
    EXPECT_EQ(vko(record512(25), d, b, one, 0), reversed(oracle::evpDigest("md_gost12_256", message)));
    EXPECT_EQ(vko(record512(25), d, b, one, 1), reversed(oracle::evpDigest("md_gost12_512", message)));
    EXPECT_EQ(vko(record512(25), d, b, Bytes(8, 0), 0), vko(record512(25), d, b, one, 0))
        << "a zero UKM counts as 1";
    // UKMs of 7 and 9 bytes are refused with VESTRA_E_PARAM, on either side of the 8-byte length
    // accepted above.
    vko(record512(25), d, b, Bytes(7, 1), 0, VESTRA_E_PARAM);
    vko(record512(25), d, b, Bytes(9, 1), 0, VESTRA_E_PARAM);
}

// The key-list wrapper for 2001 keys under param 19, checked against the engine's derive.
TEST(Vko2001, Rfc4357AgainstTheEngine)
{
    const EngineGostKey a("gost2001", "A"), b("gost2001", "A");
    const Bytes ukm = oracle::SeededBytes(4357).next(8);
    key_handle priv = 0, kek = 0;
    const Bytes d = a.d(), x = b.x(), y = b.y();
    // The private value goes into the key list as a 32-byte LIB_KEY_GOST2001_PRIVATE node tied to
    // param 19, and its handle is written to priv.
    ASSERT_EQ(klist_add_node(&priv, LIB_KEY_GOST2001_PRIVATE, d.data(), 32, nullptr, 0, 0, 19), VESTRA_OK);
    // The wrapper takes the UKM big-endian like the cores, so the engine's UKM is reversed. It
    // creates a new key and writes its handle to kek.
    ASSERT_EQ(dh_gost3410ec_rfc4357(19, priv, x.data(), y.data(), reversed(ukm).data(), &kek), VESTRA_OK);
    // The 32 bytes read back are compared without any reversal, so this wrapper's output is
    // already in the engine's byte order.
    EXPECT_EQ(oracle::hex(readValue(kek, 32)), oracle::hex(a.derive(b, ukm)));
    EXPECT_EQ(fields(kek).type, LIB_KEY_GOST2001_SECRET);
    // The list is released at the end, and that call must report VESTRA_OK as well.
    EXPECT_EQ(klist_free(), VESTRA_OK);
}

// Two keys on set "B" with record 20. The test checks the raw point, its x-only form, and the
// errors for bad keys and records.
TEST(DhCore, IdentityAndSwappedRoles)
{
    const EngineGostKey a("gost2001", "B"), b("gost2001", "B");
    const gost3410ec_params* r = record256(20);
    // one is the 32-byte big-endian 1, so d*P = P and the core must return the peer point
    // unchanged. This fixes its output as x then y, 32 bytes each.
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
    // gost3410ec_dh writes only the x coordinate of the shared point, which is the first 32 bytes
    // of ab.
    ASSERT_EQ(gost3410ec_dh(r, da.data(), bx.data(), by.data(), x.data()), VESTRA_OK);
    EXPECT_EQ(x, Bytes(ab.begin(), ab.begin() + 32));

    // Private key 0 or q, peer off the curve, wrong record.
    Bytes q(32);
    // q is written out as 32 bytes from its 4 limbs. Both d = 0 and d = q are refused as private
    // keys.
    ec_int_to_bytes(r->q, 4, q.data());
    EXPECT_EQ(gost3410ec_dh(r, Bytes(32, 0).data(), bx.data(), by.data(), x.data()), VESTRA_E_PRIVATE_KEY);
    EXPECT_EQ(gost3410ec_dh(r, q.data(), bx.data(), by.data(), x.data()), VESTRA_E_PRIVATE_KEY);
    // Flipping the lowest bit of y moves the point off the curve. That case, and y = 0, come back
    // as VESTRA_E_KA_INFINITY; there is no separate off-curve code.
    Bytes offCurve = by;
    offCurve[31] ^= 1;
    EXPECT_EQ(gost3410ec_dh(r, da.data(), bx.data(), offCurve.data(), x.data()), VESTRA_E_KA_INFINITY);
    EXPECT_EQ(gost3410ec_dh(r, da.data(), bx.data(), Bytes(32, 0).data(), x.data()), VESTRA_E_KA_INFINITY);
    // A copy of the record with valid cleared is refused with VESTRA_E_WRONG_CONTEXT.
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
    // The curve check uses record 23's own p, a and b at 4 limbs.
    const gost3410ec_params* r = record256(23);
    ecp_ctx curve;
    ecp_init(&curve, r->p, r->a, r->b, 4);
    uword_t xl[4], yl[4];
    // Turns the 32 bytes of each coordinate into the 4 limbs ecp_is_on_curve takes.
    ec_bytes_to_int(x.data(), 32, xl, 4);
    ec_bytes_to_int(y.data(), 32, yl, 4);
    ASSERT_TRUE(ecp_is_on_curve(&curve, xl, yl));
    // d is 31 seeded bytes behind a zero byte, so it is a 32-byte value below 2^248, and so below
    // q for this 256-bit record.
    const Bytes d = oracle::SeededBytes(23).next(31);
    Bytes d32(1, 0);
    d32.insert(d32.end(), d.begin(), d.end());
    Bytes out(64);
    // A peer point of order 4 must not produce a shared point. The core reports
    // VESTRA_E_KA_INFINITY for it.
    EXPECT_EQ(gost3410ec_dh_core(r, nullptr, d32.data(), x.data(), y.data(), out.data()),
              VESTRA_E_KA_INFINITY);

    // h gathers each record's cofactor in 4 limbs, most significant first: h[3] must hold the
    // cofactor and h[0] must be zero.
    uword_t h[4];
    for (const EcCurve& c : allCurves()) {
        // Only ids 18 to 31 are checked; the other curves of allCurves are skipped.
        if (c.id < 18 || c.id > 31) {
            continue;
        }
        if (c.n == 4) {
            gost3410ec_get_cofactor(c.p, c.q, h);
        } else {
            uword_t h8[8];
            // For 8-limb records, the lowest limb h8[7] goes to h[3] and the upper seven limbs are
            // folded into h[0] by OR, so the single zero check below covers all of them.
            gost3410ec_2012_get_cofactor(c.p, c.q, h8);
            h[3] = h8[7];
            h[0] = h8[0] | h8[1] | h8[2] | h8[3] | h8[4] | h8[5] | h8[6];
        }
        // Ids 23 and 31 must have cofactor 4, and every other id in the range must have cofactor
        // 1.
        EXPECT_EQ(h[3], (c.id == 23 || c.id == 31) ? 4u : 1u) << c.name;
        EXPECT_EQ(h[0], 0u) << c.name;
    }
}

// a's private key with record 26 against two different peers, b and c, with and without
// precomputation objects.
TEST(DhCore, PrecomputationObjects)
{
    const EngineGostKey a("gost2012_512", "B"), b("gost2012_512", "B"), c("gost2012_512", "B");
    const gost3410ec_2012_params* r = record512(26);
    const Bytes d = a.d(), bx = b.x(), by = b.y(), cx = c.x(), cy = c.y();
    Bytes plain(128), viaObject(128);
    ASSERT_EQ(gost3410ec_2012_dh_core(r, nullptr, d.data(), bx.data(), by.data(), plain.data()), VESTRA_OK);
    gost3410ec_2012_opt_data *forB = nullptr, *forC = nullptr, *header = nullptr;
    // Objects are made for b's point and for c's point with last argument 5, and a third for c's
    // point with 0, which carries no table.
    ASSERT_EQ(gost3410ec_2012_publickey_opt_data_create(&forB, r, bx.data(), by.data(), 5), VESTRA_OK);
    ASSERT_EQ(gost3410ec_2012_publickey_opt_data_create(&forC, r, cx.data(), cy.data(), 5), VESTRA_OK);
    ASSERT_EQ(gost3410ec_2012_publickey_opt_data_create(&header, r, cx.data(), cy.data(), 0), VESTRA_OK);
    EXPECT_EQ(gost3410ec_2012_dh_core(r, forB, d.data(), bx.data(), by.data(), viaObject.data()), VESTRA_OK);
    EXPECT_EQ(viaObject, plain);
    EXPECT_EQ(gost3410ec_2012_dh_core(r, header, d.data(), bx.data(), by.data(), viaObject.data()), VESTRA_OK)
        << "an object without table is ignored";
    // An object built for c's point but used with b's coordinates is refused with
    // VESTRA_E_PRECOMP, so an object is tied to the point it was made from.
    EXPECT_EQ(gost3410ec_2012_dh_core(r, forC, d.data(), bx.data(), by.data(), viaObject.data()),
              VESTRA_E_PRECOMP);
    const Bytes ukm = oracle::SeededBytes(5).next(8);
    Bytes k1(32), k2(32);
    // The _opt VKO with b's object must equal the plain VKO on the same inputs.
    ASSERT_EQ(vko_gostr3410_2012_256_opt(r, forB, d.data(), bx.data(), by.data(), ukm.data(), 8, k1.data()),
              VESTRA_OK);
    ASSERT_EQ(vko_gostr3410_2012_256(r, d.data(), bx.data(), by.data(), ukm.data(), 8, k2.data()), VESTRA_OK);
    EXPECT_EQ(k1, k2);
    // An object of the 256-bit family.
    gost3410ec_opt_data* foreign = nullptr;
    // An object of the 256-bit family, cast to the 512-bit type, is refused with
    // VESTRA_E_WRONG_CONTEXT.
    ASSERT_EQ(gost3410ec_params_opt_data_create(&foreign, record256(19), 0), VESTRA_OK);
    EXPECT_EQ(gost3410ec_2012_dh_core(r, reinterpret_cast<const gost3410ec_2012_opt_data*>(foreign), d.data(),
                                      bx.data(), by.data(), viaObject.data()),
              VESTRA_E_WRONG_CONTEXT);
    // Each object is released through the destroy function of its own family.
    gost3410ec_opt_data_destroy(foreign);
    gost3410ec_2012_opt_data_destroy(forB);
    gost3410ec_2012_opt_data_destroy(forC);
    gost3410ec_2012_opt_data_destroy(header);
}

// Adds nothing to ListsTest's setup and teardown.
class KeyAgreement : public ListsTest
{
};

// Routes a 512-bit key and a 2001 key through ka_dh by id and checks each result against the
// cores. Then it checks that failing calls add no key and leave the output handle at 0.
TEST_F(KeyAgreement, DispatchAndKeyChecks)
{
    const EngineGostKey a("gost2012_512", "A"), b("gost2012_512", "A"), c("gost2001", "A"),
        e("gost2001", "A");
    const Bytes d512 = a.d(), x512 = b.x(), y512 = b.y(), d256 = c.d(), x256 = e.x(), y256 = e.y();
    const Bytes ukm = oracle::SeededBytes(31).next(8);
    key_handle k512 = 0, k256 = 0, out = 0;
    // Both private keys go into the list: the 64-byte one under param 25 and the 32-byte one under
    // param 19.
    ASSERT_EQ(klist_add_node(&k512, LIB_KEY_GOST2012_PRIVATE, d512.data(), 64, nullptr, 0, 0, 25), VESTRA_OK);
    ASSERT_EQ(klist_add_node(&k256, LIB_KEY_GOST2001_PRIVATE, d256.data(), 32, nullptr, 0, 0, 19), VESTRA_OK);

    // Id 31 gives a LIB_KEY_SHARED_SECRET whose 64 bytes equal the wide VKO on record 25, and id
    // 30 gives the 32-byte VKO. The UKM is passed in the same order to ka_dh and to the core.
    ASSERT_EQ(ka_dh(31, k512, x512.data(), 64, y512.data(), 64, ukm.data(), 8, &out), VESTRA_OK);
    EXPECT_EQ(fields(out).type, LIB_KEY_SHARED_SECRET);
    EXPECT_EQ(readValue(out, 64), vko(record512(25), d512, b, ukm, 1));
    ASSERT_EQ(ka_dh(30, k512, x512.data(), 64, y512.data(), 64, ukm.data(), 8, &out), VESTRA_OK);
    EXPECT_EQ(readValue(out, 32), vko(record512(25), d512, b, ukm, 0));
    // Id 28 takes no UKM and stores the whole 64-byte point from the 2001 key, x then y, the same
    // as gost3410ec_dh_core on record 19.
    ASSERT_EQ(ka_dh(28, k256, x256.data(), 32, y256.data(), 32, nullptr, 0, &out), VESTRA_OK);
    Bytes point(64);
    ASSERT_EQ(gost3410ec_dh_core(record256(19), nullptr, d256.data(), x256.data(), y256.data(), point.data()),
              VESTRA_OK);
    EXPECT_EQ(readValue(out, 64), point);
    // With id 29 and the UKM reversed, the 32-byte result equals the engine's derive, as in
    // Vko2001.
    ASSERT_EQ(ka_dh(29, k256, x256.data(), 32, y256.data(), 32, reversed(ukm).data(), 8, &out), VESTRA_OK);
    EXPECT_EQ(oracle::hex(readValue(out, 32)), oracle::hex(c.derive(e, ukm)));

    // Counts the nodes from khead before the failing calls, so the count can be compared
    // afterwards.
    const size_t keys = [] {
        size_t n = 0;
        for (const klist_node* k = khead; k != nullptr; k = k->next)
            ++n;
        return n;
    }();
    key_handle none = 0;
    // Id 27 gives VESTRA_E_ALG. A 7-byte UKM, or a 32-byte x for the 512-bit key, gives
    // VESTRA_E_PARAM.
    EXPECT_EQ(ka_dh(27, k256, x256.data(), 32, y256.data(), 32, ukm.data(), 8, &none), VESTRA_E_ALG);
    EXPECT_EQ(ka_dh(29, k256, x256.data(), 32, y256.data(), 32, ukm.data(), 7, &none), VESTRA_E_PARAM);
    EXPECT_EQ(ka_dh(30, k512, x512.data(), 32, y512.data(), 64, ukm.data(), 8, &none), VESTRA_E_PARAM);
    // dh_gost3410ec refuses the 512-bit key by type. It also refuses the 2001 key under param 20
    // instead of the 19 it was stored with.
    EXPECT_EQ(dh_gost3410ec(19, k512, x256.data(), y256.data(), &none), VESTRA_E_KEY_TYPE);
    EXPECT_EQ(dh_gost3410ec(20, k256, x256.data(), y256.data(), &none), VESTRA_E_PARAM);
    // the 512-bit ids without a curve
    for (int32_t param = 27; param <= 30; ++param) {
        EXPECT_EQ(dh_gost3410ec_2012_vko(param, k512, x512.data(), y512.data(), ukm.data(), 1, &none),
                  VESTRA_E_PARAM)
            << param;
    }
    // none is still 0 and the list length is unchanged, so no failing call wrote a handle or added
    // a key.
    EXPECT_EQ(none, 0);
    size_t after = 0;
    for (const klist_node* k = khead; k != nullptr; k = k->next)
        ++after;
    EXPECT_EQ(after, keys);
}

} // namespace
} // namespace crypto_ec_dh_test
} // namespace vardo_test
