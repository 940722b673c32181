// Parameter records checked by behaviour and against the oracles' curve tables.
#include <gtest/gtest.h>

#include "module/crypto/ecdsa_params.h"
#include "module/crypto/ecp.h"
#include "module/crypto/gost3410_params.h"
#include "module/crypto/gost3410ec_params.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/crypto/EcCurves.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_ec_params_test {

namespace {

using oracle::Bytes;
using vardo_test::EcCurve;
using vardo_test::limbsOf;
using vardo_test::Mpz;

// Runs every test below once for each curve in allCurves.
class EcRecord : public ::testing::TestWithParam<EcCurve>
{
};

Mpz value(const uword_t* v, int n)
{
    return Mpz(limbsOf(v, n));
}

// Checks the record's arithmetic directly: G must be on the curve, q*G must be infinity, and (q -
// 1)*G must be -G.
TEST_P(EcRecord, BasePointLiesOnTheCurveAndHasOrderQ)
{
    const EcCurve& c = GetParam();
    ecp_ctx ctx;
    ecp_init(&ctx, c.p, c.a, c.b, c.n);
    EXPECT_TRUE(ecp_is_on_curve(&ctx, c.x, c.y));

    // g holds x in its first n limbs and y from ECP_MAX_LIMBS on, which is the layout ecp_multiply
    // takes. The unused limbs stay zero.
    uword_t g[ECP_POINT_LIMBS] = {0};
    std::copy(c.x, c.x + c.n, g);
    std::copy(c.y, c.y + c.n, g + ECP_MAX_LIMBS);
    uword_t out[ECP_POINT_LIMBS];
    ecp_multiply(&ctx, g, c.q, out);
    // Infinity comes back as all-zero coordinates.
    EXPECT_TRUE(int_is_zero(out, c.n) && int_is_zero(out + ECP_MAX_LIMBS, c.n)) << "q*G is not the infinity";

    // (q - 1) * G = -G: the order is exact, not a multiple.
    uword_t qm1[ECP_MAX_LIMBS];
    const uword_t one[ECP_MAX_LIMBS] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    // one + (ECP_MAX_LIMBS - c.n) is the tail of one, whose only nonzero limb is its last, so qm1
    // = q - 1 at width n.
    int_subtract(c.q, one + (ECP_MAX_LIMBS - c.n), c.n, qm1);
    ecp_multiply(&ctx, g, qm1, out);
    EXPECT_TRUE(int_equals(out, c.x, c.n));
    // -G has the same x and y' = p - y, so the check is y' + y = p. For example, with p = 7 and y
    // = 2, the negated y is 5.
    EXPECT_EQ(value(out + ECP_MAX_LIMBS, c.n) + value(c.y, c.n), value(c.p, c.n));
}

TEST_P(EcRecord, PrimesAreProbablePrimes)
{
    const EcCurve& c = GetParam();
    // A result of 0 from mpz_probab_prime_p means composite, so both must be nonzero.
    EXPECT_NE(mpz_probab_prime_p(value(c.p, c.n).get(), 40), 0);
    EXPECT_NE(mpz_probab_prime_p(value(c.q, c.n).get(), 40), 0);
}

TEST_P(EcRecord, EqualsTheOracleCurves)
{
    const EcCurve& c = GetParam();
    // Each record must name at least one oracle curve.
    ASSERT_FALSE(c.gcrypt.empty() && c.openssl.empty());
    if (!c.gcrypt.empty()) {
        // libgcrypt's g is one prefix byte followed by x and then y of equal length, so half =
        // (size - 1) / 2. For example, 65 bytes give half = 32.
        const Bytes g = oracle::gcryptCurveParam(c.gcrypt, "g");
        const size_t half = (g.size() - 1) / 2;
        EXPECT_EQ(value(c.p, c.n), Mpz::fromBytes(oracle::gcryptCurveParam(c.gcrypt, "p")));
        EXPECT_EQ(value(c.a, c.n), Mpz::fromBytes(oracle::gcryptCurveParam(c.gcrypt, "a")));
        EXPECT_EQ(value(c.b, c.n), Mpz::fromBytes(oracle::gcryptCurveParam(c.gcrypt, "b")));
        EXPECT_EQ(value(c.q, c.n), Mpz::fromBytes(oracle::gcryptCurveParam(c.gcrypt, "n")));
        EXPECT_EQ(value(c.x, c.n),
                  Mpz::fromBytes(Bytes(g.begin() + 1, g.begin() + 1 + static_cast<long>(half))));
        EXPECT_EQ(value(c.y, c.n), Mpz::fromBytes(Bytes(g.begin() + 1 + static_cast<long>(half), g.end())));
    }
    if (!c.openssl.empty()) {
        // The six OpenSSL field names pair, index by index, with the record's six values.
        const char* fields[] = {"p", "a", "b", "n", "gx", "gy"};
        const uword_t* ours[] = {c.p, c.a, c.b, c.q, c.x, c.y};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(value(ours[i], c.n), Mpz::fromBytes(oracle::opensslCurveParam(c.openssl, fields[i])))
                << fields[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllCurves, EcRecord, ::testing::ValuesIn(vardo_test::allCurves()),
                         [](const auto& info) { return info.param.name; });

TEST(EcRecords, OpenSslPrintsTheSameExplicitParameters)
{
    // The command-line dump as a second reading of OpenSSL's table, for prime192v3 (no libgcrypt twin).
    const std::string text = oracle::opensslCli("ecparam -name prime192v3 -param_enc explicit -text -noout");
    std::string digits;
    const auto start = text.find("Prime:");
    ASSERT_NE(start, std::string::npos);
    // Scanning starts at the newline after "Prime:", so the hex letter e in the label is not
    // collected. It stops where "A:" follows, before the next field's label and digits.
    for (size_t i = text.find('\n', start); i < text.size() && text.compare(i + 1, 2, "A:") != 0; ++i) {
        if (std::isxdigit(static_cast<unsigned char>(text[i])) != 0) {
            digits += text[i];
        }
    }
    // The collected digits are compared with the first three limbs of ECDSA_DEFAULT_PARAMS_1's p.
    EXPECT_EQ(Mpz(digits), value(ECDSA_DEFAULT_PARAMS_1.p, 3));
}

TEST(EcRecords, LookupByIdRefusesTheNonCurves)
{
    const gost3410ec_params* r256 = nullptr;
    const gost3410ec_2012_params* r512 = nullptr;
    const ecdsa_params* rdsa = nullptr;
    // Ids 18 to 23 are all found, and after the loop r256 holds id 23's record,
    // GOST3410EC_DEFAULT_PARAMS_6.
    for (int id = 18; id <= 23; ++id) {
        EXPECT_EQ(gost3410ec_params_get(id, &r256), VESTRA_OK) << id;
    }
    EXPECT_EQ(r256, &GOST3410EC_DEFAULT_PARAMS_6);
    for (int id : {17, 24, 0, -1}) {
        EXPECT_EQ(gost3410ec_params_get(id, &r256), VESTRA_E_PARAM) << id;
    }
    // For the 512-bit family the last id found is 31, giving GOST3410EC_2012_DEFAULT_PARAMS_8,
    // while ids 27 to 30 between it and 26 are refused.
    for (int id : {24, 25, 26, 31}) {
        EXPECT_EQ(gost3410ec_2012_params_get(id, &r512), VESTRA_OK) << id;
    }
    EXPECT_EQ(r512, &GOST3410EC_2012_DEFAULT_PARAMS_8);
    for (int id : {23, 27, 28, 29, 30, 32}) {
        EXPECT_EQ(gost3410ec_2012_params_get(id, &r512), VESTRA_E_PARAM) << id;
    }
    // Ids 32 to 37 are found, and the neighbours 31 and 38 are refused.
    for (int id = 32; id <= 37; ++id) {
        EXPECT_EQ(ecdsa_params_get(id, &rdsa), VESTRA_OK) << id;
    }
    EXPECT_EQ(ecdsa_params_get(31, &rdsa), VESTRA_E_PARAM);
    EXPECT_EQ(ecdsa_params_get(38, &rdsa), VESTRA_E_PARAM);
}

// Each length is twice a whole number of bytes: 48 = 2*24, 56 = 2*28, 64 = 2*32, 96 = 2*48 and 132
// = 2*66.
TEST(EcRecords, SignatureLengthFollowsTheOrder)
{
    const struct
    {
        const ecdsa_params* record;
        int32_t length;
    } table[] = {{&ECDSA_DEFAULT_PARAMS_1, 48}, {&ECDSA_DEFAULT_PARAMS_2, 48},
                 {&ECDSA_DEFAULT_PARAMS_3, 56}, {&ECDSA_DEFAULT_PARAMS_4, 64},
                 {&ECDSA_DEFAULT_PARAMS_5, 96}, {&ECDSA_DEFAULT_PARAMS_6, 132}};
    for (const auto& row : table) {
        int32_t length = 0;
        EXPECT_EQ(ec_dsa_params_get_sign_len(row.record, &length), VESTRA_OK);
        EXPECT_EQ(length, row.length);
    }
    ecdsa_params broken = ECDSA_DEFAULT_PARAMS_4;
    broken.valid = 0;
    int32_t length = 0;
    EXPECT_EQ(ec_dsa_params_get_sign_len(&broken, &length), VESTRA_E_WRONG_CONTEXT);
    // A record carrying the magic of the GOST family is also refused with VESTRA_E_WRONG_CONTEXT.
    broken = ECDSA_DEFAULT_PARAMS_4;
    broken.magic = GOST3410EC_PARAMS_MAGIC;
    EXPECT_EQ(ec_dsa_params_get_sign_len(&broken, &length), VESTRA_E_WRONG_CONTEXT);
}

// Each GOST R 34.10-94 record must describe a subgroup of prime order q in the integers mod p.
TEST(Gost94Records, GroupsOfPrimeOrderQ)
{
    const struct
    {
        int id;
        size_t pBits;
    } table[] = {{9, 512},   {10, 1024}, {11, 1024}, {12, 1024}, {13, 1024},
                 {14, 1024}, {15, 1024}, {16, 1024}, {17, 1024}};
    for (const auto& row : table) {
        const gost3410_params* r = nullptr;
        ASSERT_EQ(gost3410_params_get(row.id, &r), VESTRA_OK) << row.id;
        // p and a are read as 16 limbs and q as 4.
        const Mpz p = value(r->p, 16);
        const Mpz q = value(r->q, 4);
        const Mpz a = value(r->a, 16);
        EXPECT_EQ(p.bits(), row.pBits) << row.id;
        EXPECT_EQ(q.bits(), 256u) << row.id;
        EXPECT_NE(mpz_probab_prime_p(p.get(), 40), 0) << row.id;
        EXPECT_NE(mpz_probab_prime_p(q.get(), 40), 0) << row.id;
        // q divides p - 1, and a^q = 1 mod p with 1 < a < p - 1. Since q is prime and a is not 1,
        // a has order exactly q.
        EXPECT_EQ((p - Mpz::fromUi(1)) % q, Mpz()) << row.id;
        EXPECT_EQ(a.powm(q, p), Mpz::fromUi(1)) << row.id;
        EXPECT_TRUE(Mpz::fromUi(1) < a && a < p - Mpz::fromUi(1)) << row.id;
        EXPECT_EQ(r->magic, GOST3410_PARAMS_MAGIC);
        EXPECT_EQ(r->valid, 1u);
    }
    const gost3410_params* r = nullptr;
    // Ids 0, 8, 18 and -1 are refused; 8 and 18 sit just outside the range 9 to 17.
    for (int id : {0, 8, 18, -1}) {
        EXPECT_EQ(gost3410_params_get(id, &r), VESTRA_E_PARAM) << id;
    }
}

} // namespace

} // namespace crypto_ec_params_test
