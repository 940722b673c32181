// GOST R 34.10-2001/2012 verification against published examples and independent signers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "module/crypto/ecdsa_opt_data.h"
#include "module/crypto/gost3410ec_2012_opt_data.h"
#include "module/crypto/gost3410ec_2012_verify.h"
#include "module/crypto/gost3410ec_opt_data.h"
#include "module/crypto/gost3410ec_params.h"
#include "module/crypto/gost3410ec_verify.h"
#include "module/crypto/vestra_api.h"
#include "tests/module/crypto/MallocHook.h"
#include "tests/module/oracle/Gmp.h"
#include "tests/module/oracle/GostSign.h"
#include "tests/module/oracle/Oracle.h"

namespace crypto_gost3410ec_verify_test {

namespace {

using oracle::Bytes;
using oracle::GostSigned;
using oracle::Mpz;
using oracle::unhex;

// The two sizes behind one interface, so every case runs on both.
struct Verifier
{
    virtual ~Verifier() = default;
    virtual size_t length() const = 0;
    virtual uint32_t init(int id, const Bytes& x, const Bytes& y) = 0;
    virtual uint32_t verify(const Bytes& hash, const Bytes& signature) = 0;
    // With the base-point comb object of `baseId` (width a + 1; 0: header only) and optionally a
    // comb object for the public key.
    virtual uint32_t verifyWithObjects(int baseId, int a, const Bytes* keyX, const Bytes* keyY,
                                       const Bytes& hash, const Bytes& signature) = 0;
    virtual void clear() = 0;
    virtual Mpz q(int id) const = 0;
    virtual Mpz p(int id) const = 0;
};

struct Verifier256 : Verifier
{
    gost3410ec_ctx* ctx = gost3410ec_alloc();
    ~Verifier256() override { gost3410ec_free(ctx); }
    static const gost3410ec_params* record(int id)
    {
        const gost3410ec_params* r = nullptr;
        EXPECT_EQ(gost3410ec_params_get(id, &r), VESTRA_OK);
        return r;
    }
    size_t length() const override { return 32; }
    uint32_t init(int id, const Bytes& x, const Bytes& y) override
    {
        return gost3410ec_init_verify(ctx, record(id), x.data(), y.data());
    }
    uint32_t verify(const Bytes& hash, const Bytes& signature) override
    {
        return gost3410ec_verify(ctx, hash.data(), signature.data());
    }
    uint32_t verifyWithObjects(int baseId, int a, const Bytes* keyX, const Bytes* keyY, const Bytes& hash,
                               const Bytes& signature) override
    {
        gost3410ec_opt_data* base = nullptr;
        gost3410ec_opt_data* key = nullptr;
        EXPECT_EQ(gost3410ec_params_opt_data_create(&base, record(baseId), a), VESTRA_OK);
        if (keyX != nullptr) {
            EXPECT_EQ(
                gost3410ec_publickey_opt_data_create(&key, record(baseId), keyX->data(), keyY->data(), 7),
                VESTRA_OK);
        }
        const uint32_t rc = gost3410ec_opt_verify(ctx, base, key, hash.data(), signature.data());
        gost3410ec_opt_data_destroy(base);
        gost3410ec_opt_data_destroy(key);
        return rc;
    }
    void clear() override { gost3410ec_clear(ctx); }
    Mpz q(int id) const override { return Mpz(oracle::Limbs(record(id)->q, record(id)->q + 4)); }
    Mpz p(int id) const override { return Mpz(oracle::Limbs(record(id)->p, record(id)->p + 4)); }
};

struct Verifier512 : Verifier
{
    gost3410ec_2012_ctx* ctx = gost3410ec_2012_alloc();
    ~Verifier512() override { gost3410ec_2012_free(ctx); }
    static const gost3410ec_2012_params* record(int id)
    {
        const gost3410ec_2012_params* r = nullptr;
        EXPECT_EQ(gost3410ec_2012_params_get(id, &r), VESTRA_OK);
        return r;
    }
    size_t length() const override { return 64; }
    uint32_t init(int id, const Bytes& x, const Bytes& y) override
    {
        return gost3410ec_2012_init_verify(ctx, record(id), x.data(), y.data());
    }
    uint32_t verify(const Bytes& hash, const Bytes& signature) override
    {
        return gost3410ec_2012_verify(ctx, hash.data(), signature.data());
    }
    uint32_t verifyWithObjects(int baseId, int a, const Bytes* keyX, const Bytes* keyY, const Bytes& hash,
                               const Bytes& signature) override
    {
        gost3410ec_2012_opt_data* base = nullptr;
        gost3410ec_2012_opt_data* key = nullptr;
        EXPECT_EQ(gost3410ec_2012_params_opt_data_create(&base, record(baseId), a), VESTRA_OK);
        if (keyX != nullptr) {
            EXPECT_EQ(gost3410ec_2012_publickey_opt_data_create(&key, record(baseId), keyX->data(),
                                                                keyY->data(), 7),
                      VESTRA_OK);
        }
        const uint32_t rc = gost3410ec_2012_opt_verify(ctx, base, key, hash.data(), signature.data());
        gost3410ec_2012_opt_data_destroy(base);
        gost3410ec_2012_opt_data_destroy(key);
        return rc;
    }
    void clear() override { gost3410ec_2012_clear(ctx); }
    Mpz q(int id) const override { return Mpz(oracle::Limbs(record(id)->q, record(id)->q + 8)); }
    Mpz p(int id) const override { return Mpz(oracle::Limbs(record(id)->p, record(id)->p + 8)); }
};

std::unique_ptr<Verifier> verifierFor(int id)
{
    if (id >= LIB_PARAM_GOST2001_TEST && id <= LIB_PARAM_TC26_256_A) {
        return std::make_unique<Verifier256>();
    }
    return std::make_unique<Verifier512>();
}

Bytes fixed(const Mpz& v, size_t length)
{
    const oracle::Limbs limbs = v.limbs(length / 8);
    Bytes out;
    for (uint64_t limb : limbs) {
        for (int i = 7; i >= 0; --i) {
            out.push_back(static_cast<uint8_t>(limb >> (8 * i)));
        }
    }
    return out;
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes flipped(Bytes data, size_t bit)
{
    data[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    return data;
}

// ---- Published examples --------------------------------------------------------------------------

struct Example
{
    const char* name;
    int id;
    const char* x;
    const char* y;
    const char* e;
    const char* r;
    const char* s;
};

const Example kExamples[] = {
    {"Rfc5832", LIB_PARAM_GOST2001_TEST, "7F2B49E270DB6D90D8595BEC458B50C58585BA1D4E9B788F6689DBD8E56FD80B",
     "26F1B489D6701DD185C8413A977B3CBBAF64D1C593D26627DFFB101A87FF77DA",
     "2DFBC1B372D89A1188C09C52E0EEC61FCE52032AB1022E8E67ECE6672B043EE5",
     "41AA28D2F1AB148280CD9ED56FEDA41974053554A42767B83AD043FD39DC0493",
     "01456C64BA4642A1653C235A98A60249BCD6D3F746B631DF928014F6C5BF9C40"},
    {"Rfc7091_512", LIB_PARAM_GOST2012_512_TEST,
     "115DC5BC96760C7B48598D8AB9E740D4C4A85A65BE33C1815B5C320C854621DD5A515856D13314AF69BC5B924C8B4DDFF75C454"
     "15C1D9DD"
     "9DD33612CD530EFE1",
     "37C7C90CD40B0F5621DC3AC1B751CFA0E2634FA0503B3D52639F5D7FB72AFD61EA199441D943FFE7F0C70A2759A3CDB84C114E1"
     "F9339FDF"
     "27F35ECA93677BEEC",
     "3754F3CFACC9E0615C4F4A7C4D8DAB531B09B6F9C170C533A71D147035B0C5917184EE536593F4414339976C647C5D5A407ADED"
     "B1D560C4"
     "FC6777D2972075B8C",
     "2F86FA60A081091A23DD795E1E3C689EE512A3C82EE0DCC2643C78EEA8FCACD35492558486B20F1C9EC197C90699850260C93BC"
     "BCD9C5C3"
     "317E19344E173AE36",
     "1081B394696FFE8E6585E7A9362D26B6325F56778AADBC081C0BFBE933D52FF5823CE288E8C4F362526080DF7F70CE406A6EEB1"
     "F56919CB"
     "92A9853BDE73E5B4A"},
};

class PublishedExample : public ::testing::TestWithParam<Example>
{
};

TEST_P(PublishedExample, VerifiesAndEveryFlippedBitFails)
{
    const Example& ex = GetParam();
    auto v = verifierFor(ex.id);
    const Bytes hash = unhex(ex.e);
    const Bytes signature = concat(unhex(ex.r), unhex(ex.s));
    ASSERT_EQ(v->init(ex.id, unhex(ex.x), unhex(ex.y)), VESTRA_OK);
    EXPECT_EQ(v->verify(hash, signature), VESTRA_OK);
    EXPECT_EQ(v->verifyWithObjects(ex.id, 7, nullptr, nullptr, hash, signature), VESTRA_OK);
    EXPECT_EQ(v->verifyWithObjects(ex.id, 3, nullptr, nullptr, hash, signature), VESTRA_OK);
    const Bytes kx = unhex(ex.x);
    const Bytes ky = unhex(ex.y);
    EXPECT_EQ(v->verifyWithObjects(ex.id, 7, &kx, &ky, hash, signature), VESTRA_OK);
    for (size_t bit : {size_t{0}, size_t{77}, 8 * v->length() - 1}) {
        EXPECT_EQ(v->verify(flipped(hash, bit), signature), VESTRA_E_SIGNATURE) << "hash bit " << bit;
        EXPECT_EQ(v->verify(hash, flipped(signature, bit)), VESTRA_E_SIGNATURE) << "r bit " << bit;
        EXPECT_EQ(v->verify(hash, flipped(signature, 8 * v->length() + bit)), VESTRA_E_SIGNATURE)
            << "s bit " << bit;
    }
}

INSTANTIATE_TEST_SUITE_P(Gost, PublishedExample, ::testing::ValuesIn(kExamples),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Signatures of OpenSSL's GOST engine ---------------------------------------------------------

struct EngineSet
{
    const char* name;
    const char* algorithm;
    const char* paramset;
    int id;
};

const EngineSet kEngineSets[] = {
    {"CryptoProA", "gost2001", "A", 19},      {"CryptoProB", "gost2001", "B", 20},
    {"CryptoProC", "gost2001", "C", 21},      {"XchA", "gost2001", "XA", 19},
    {"XchB", "gost2001", "XB", 21},           {"Gost2012CryptoProA", "gost2012_256", "A", 19},
    {"Tc26_256A", "gost2012_256", "TCA", 23}, {"Tc26_512A", "gost2012_512", "A", 25},
    {"Tc26_512B", "gost2012_512", "B", 26},   {"Tc26_512C", "gost2012_512", "C", 31},
};

class EngineSigned : public ::testing::TestWithParam<EngineSet>
{
};

TEST_P(EngineSigned, Verifies)
{
    const EngineSet& set = GetParam();
    oracle::SeededBytes random(0xe9 + static_cast<uint64_t>(set.id));
    const oracle::EngineGostKey key(set.algorithm, set.paramset);
    auto v = verifierFor(set.id);
    ASSERT_EQ(v->init(set.id, key.x(), key.y()), VESTRA_OK);
    for (int i = 0; i < 4; ++i) {
        const GostSigned sig = key.sign(random.next(v->length()));
        EXPECT_EQ(v->verify(sig.hash, sig.signature), VESTRA_OK);
        EXPECT_EQ(v->verifyWithObjects(set.id, 7, nullptr, nullptr, sig.hash, sig.signature), VESTRA_OK);
        EXPECT_EQ(v->verifyWithObjects(set.id, 7, &sig.x, &sig.y, sig.hash, sig.signature), VESTRA_OK);
        EXPECT_EQ(v->verify(flipped(sig.hash, random.below(8 * v->length())), sig.signature),
                  VESTRA_E_SIGNATURE);
        EXPECT_EQ(v->verify(sig.hash, flipped(sig.signature, random.below(16 * v->length()))),
                  VESTRA_E_SIGNATURE);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineSigned, ::testing::ValuesIn(kEngineSets),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Signatures of libgcrypt (the test sets and P-256 too) ---------------------------------------

struct GcryptSet
{
    const char* name;
    const char* curve;
    int id;
};

const GcryptSet kGcryptSets[] = {
    {"Test2001", "GOST2001-test", 18},
    {"CryptoProA", "GOST2001-CryptoPro-A", 19},
    {"CryptoProB", "GOST2001-CryptoPro-B", 20},
    {"CryptoProC", "GOST2001-CryptoPro-C", 21},
    {"P256", "NIST P-256", 22},
    {"Tc26_256A", "GOST2012-256-A", 23},
    {"Test512", "GOST2012-512-test", 24},
    {"Tc26_512A", "GOST2012-512-tc26-A", 25},
    {"Tc26_512B", "GOST2012-512-tc26-B", 26},
    {"Tc26_512C", "GOST2012-512-tc26-C", 31},
};

class GcryptSigned : public ::testing::TestWithParam<GcryptSet>
{
};

TEST_P(GcryptSigned, Verifies)
{
    const GcryptSet& set = GetParam();
    oracle::SeededBytes random(0x9c + static_cast<uint64_t>(set.id));
    auto v = verifierFor(set.id);
    for (const GostSigned& sig : oracle::gcryptGostSign(set.curve, v->length(), random, 3)) {
        ASSERT_EQ(v->init(set.id, sig.x, sig.y), VESTRA_OK);
        EXPECT_EQ(v->verify(sig.hash, sig.signature), VESTRA_OK);
        EXPECT_EQ(v->verifyWithObjects(set.id, 7, nullptr, nullptr, sig.hash, sig.signature), VESTRA_OK);
        EXPECT_EQ(v->verify(sig.hash, flipped(sig.signature, 3)), VESTRA_E_SIGNATURE);
    }
}

INSTANTIATE_TEST_SUITE_P(Gcrypt, GcryptSigned, ::testing::ValuesIn(kGcryptSets),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Refusals ------------------------------------------------------------------------------------

class Refusals : public ::testing::Test
{
protected:
    const Example& ex = kExamples[0];
    const int id = LIB_PARAM_GOST2001_TEST;
    Verifier256 v;
    Bytes x = unhex(ex.x);
    Bytes y = unhex(ex.y);
    Bytes hash = unhex(ex.e);
    Bytes r = unhex(ex.r);
    Bytes s = unhex(ex.s);
};

TEST_F(Refusals, SignatureHalvesOutOfRange)
{
    ASSERT_EQ(v.init(id, x, y), VESTRA_OK);
    const Mpz q = v.q(id);
    const Bytes zero(32, 0);
    const struct
    {
        const char* name;
        Bytes r;
        Bytes s;
    } table[] = {
        {"r = 0", zero, s},
        {"s = 0", r, zero},
        {"r = q", fixed(q, 32), s},
        {"s = q", r, fixed(q, 32)},
        {"r = q + r", fixed(q + Mpz::fromBytes(r), 32), s},
        {"r = q - 1, s = 1", fixed(q - Mpz::fromUi(1), 32), fixed(Mpz::fromUi(1), 32)},
    };
    for (const auto& row : table) {
        EXPECT_EQ(v.verify(hash, concat(row.r, row.s)), VESTRA_E_SIGNATURE) << row.name;
    }
    EXPECT_EQ(v.verify(hash, concat(r, s)), VESTRA_OK) << "a failed verification changes nothing";
}

TEST_F(Refusals, HashThatIsAMultipleOfQCountsAsOne)
{
    // libgcrypt signs e = 1; the verifier must take 0 and q as 1 too.
    oracle::SeededBytes random(5);
    const oracle::EngineGostKey key("gost2001", "A");
    Bytes one(32, 0);
    one[31] = 1;
    const GostSigned sig = key.sign(one);
    const int cpA = LIB_PARAM_GOST2001_CRYPTOPRO_A;
    ASSERT_EQ(v.init(cpA, sig.x, sig.y), VESTRA_OK);
    EXPECT_EQ(v.verify(one, sig.signature), VESTRA_OK);
    EXPECT_EQ(v.verify(Bytes(32, 0), sig.signature), VESTRA_OK);
    EXPECT_EQ(v.verify(fixed(v.q(cpA), 32), sig.signature), VESTRA_OK);
    EXPECT_EQ(v.verify(fixed(v.q(cpA) + Mpz::fromUi(1), 32), sig.signature), VESTRA_OK);
    EXPECT_EQ(v.verify(fixed(v.q(cpA) + Mpz::fromUi(2), 32), sig.signature), VESTRA_E_SIGNATURE);
}

TEST_F(Refusals, PointAtInfinityIsRefused)
{
    // With Q = dG and s = r*d mod q, z1*G + z2*Q is the infinity.
    const Mpz d("7A929ADE789BB9BE10ED359DD39A72C11B60961F49397EEE1D19CE9891EC3B28");
    const Mpz q = v.q(id);
    ASSERT_EQ(v.init(id, x, y), VESTRA_OK);
    const Bytes forged = concat(r, fixed((Mpz::fromBytes(r) * d) % q, 32));
    EXPECT_EQ(v.verify(hash, forged), VESTRA_E_SIGNATURE);
}

TEST_F(Refusals, PublicKeyChecks)
{
    const Mpz p = v.p(id);
    Bytes offCurve = y;
    offCurve[31] ^= 1;
    const struct
    {
        const char* name;
        Bytes x;
        Bytes y;
        uint32_t rc;
    } table[] = {
        {"x = p", fixed(p, 32), y, VESTRA_E_GOST_PUBLIC_X},
        {"x = p + x", fixed(p + Mpz::fromBytes(x), 32), y, VESTRA_E_GOST_PUBLIC_X},
        {"y = 0", x, Bytes(32, 0), VESTRA_E_GOST_PUBLIC_Y},
        {"y = p", x, fixed(p, 32), VESTRA_E_GOST_PUBLIC_Y},
        {"y = p + y", x, fixed(p + Mpz::fromBytes(y), 32), VESTRA_E_GOST_PUBLIC_Y},
        {"y = 0 before the x check of the curve", Bytes(32, 0), Bytes(32, 0), VESTRA_E_GOST_PUBLIC_Y},
        {"off the curve", x, offCurve, VESTRA_E_GOST_PUBLIC_POINT},
    };
    for (const auto& row : table) {
        ASSERT_EQ(v.init(id, x, y), VESTRA_OK);
        EXPECT_EQ(v.init(id, row.x, row.y), row.rc) << row.name;
        EXPECT_EQ(v.verify(hash, concat(r, s)), VESTRA_E_WRONG_CONTEXT)
            << row.name << ": a key stayed loaded";
    }

    // The public-key comb objects make the same checks (range, then the curve).
    gost3410ec_opt_data* obj = nullptr;
    const gost3410ec_params* record = Verifier256::record(id);
    EXPECT_EQ(gost3410ec_publickey_opt_data_create(&obj, record, fixed(p, 32).data(), y.data(), 7),
              VESTRA_E_GOST_PUBLIC_X);
    EXPECT_EQ(gost3410ec_publickey_opt_data_create(&obj, record, x.data(), Bytes(32, 0).data(), 7),
              VESTRA_E_GOST_PUBLIC_X);
    EXPECT_EQ(gost3410ec_publickey_opt_data_create(&obj, record, x.data(), offCurve.data(), 7),
              VESTRA_E_GOST_PUBLIC_Y);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(Refusals, BadRecordsAndContexts)
{
    gost3410ec_params record = GOST3410EC_DEFAULT_PARAMS_1;
    record.valid = 2;
    EXPECT_EQ(gost3410ec_init_verify(v.ctx, &record, x.data(), y.data()), VESTRA_E_WRONG_CONTEXT);
    record = GOST3410EC_DEFAULT_PARAMS_1;
    record.magic = GOST3410EC_2012_PARAMS_MAGIC;
    EXPECT_EQ(gost3410ec_init_verify(v.ctx, &record, x.data(), y.data()), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(gost3410ec_init_verify(v.ctx, nullptr, x.data(), y.data()), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(v.verify(hash, concat(r, s)), VESTRA_E_WRONG_CONTEXT) << "no key before any init";

    // A 512-bit context handed to the 256-bit functions, and the other way round.
    gost3410ec_2012_ctx* other = gost3410ec_2012_alloc();
    EXPECT_EQ(gost3410ec_init_verify(reinterpret_cast<gost3410ec_ctx*>(other), &GOST3410EC_DEFAULT_PARAMS_1,
                                     x.data(), y.data()),
              VESTRA_E_WRONG_CONTEXT);
    gost3410ec_free(reinterpret_cast<gost3410ec_ctx*>(other)); // another magic: left alone
    gost3410ec_2012_free(other);
    EXPECT_EQ(gost3410ec_verify(nullptr, hash.data(), concat(r, s).data()), VESTRA_E_WRONG_CONTEXT);
    gost3410ec_free(nullptr);

    gost3410ec_2012_opt_data* wrong = nullptr;
    gost3410ec_2012_params bad512 = GOST3410EC_2012_DEFAULT_PARAMS_1;
    bad512.valid = 0;
    EXPECT_EQ(gost3410ec_2012_params_opt_data_create(&wrong, &bad512, 7), VESTRA_E_WRONG_CONTEXT);
    EXPECT_EQ(
        gost3410ec_params_opt_data_create(nullptr, reinterpret_cast<const gost3410ec_params*>(&bad512), 7),
        VESTRA_E_WRONG_CONTEXT);
}

TEST_F(Refusals, ForeignPrecomputationObjects)
{
    ASSERT_EQ(v.init(id, x, y), VESTRA_OK);
    const Bytes sig = concat(r, s);

    gost3410ec_opt_data* otherSet = nullptr;
    ASSERT_EQ(gost3410ec_params_opt_data_create(&otherSet, &GOST3410EC_DEFAULT_PARAMS_3, 7), VESTRA_OK);
    EXPECT_EQ(gost3410ec_opt_verify(v.ctx, otherSet, nullptr, hash.data(), sig.data()), VESTRA_E_PRECOMP);
    // The base point's object bound to the key's multiplier belongs to another point as well.
    gost3410ec_opt_data* base = nullptr;
    ASSERT_EQ(gost3410ec_params_opt_data_create(&base, &GOST3410EC_DEFAULT_PARAMS_1, 7), VESTRA_OK);
    EXPECT_EQ(gost3410ec_opt_verify(v.ctx, nullptr, base, hash.data(), sig.data()), VESTRA_E_PRECOMP);

    gost3410ec_2012_opt_data* family512 = nullptr;
    ASSERT_EQ(gost3410ec_2012_params_opt_data_create(&family512, &GOST3410EC_2012_DEFAULT_PARAMS_1, 0),
              VESTRA_OK);
    EXPECT_EQ(gost3410ec_opt_verify(v.ctx, family512, nullptr, hash.data(), sig.data()),
              VESTRA_E_WRONG_CONTEXT);
    ecdsa_opt_data* familyDsa = nullptr;
    ASSERT_EQ(ec_dsa_params_opt_data_create(&familyDsa, &ECDSA_DEFAULT_PARAMS_4, 0), VESTRA_OK);
    EXPECT_EQ(gost3410ec_opt_verify(v.ctx, nullptr, familyDsa, hash.data(), sig.data()),
              VESTRA_E_WRONG_CONTEXT);

    // Destroy functions leave objects of other families alone (a double free would show under ASan).
    gost3410ec_opt_data_destroy(family512);
    gost3410ec_2012_opt_data_destroy(otherSet);
    ec_dsa_opt_data_destroy(base);

    // An object of width 0 is ignored; a refused binding leaves nothing bound.
    gost3410ec_opt_data* header = nullptr;
    ASSERT_EQ(gost3410ec_params_opt_data_create(&header, &GOST3410EC_DEFAULT_PARAMS_3, 0), VESTRA_OK);
    EXPECT_EQ(header->width, 0);
    EXPECT_EQ(gost3410ec_opt_verify(v.ctx, header, header, hash.data(), sig.data()), VESTRA_OK);
    EXPECT_EQ(gost3410ec_verify(v.ctx, hash.data(), sig.data()), VESTRA_OK);

    gost3410ec_opt_data_destroy(header);
    gost3410ec_opt_data_destroy(otherSet);
    gost3410ec_opt_data_destroy(base);
    gost3410ec_2012_opt_data_destroy(family512);
    ec_dsa_opt_data_destroy(familyDsa);
}

// ---- Context state -------------------------------------------------------------------------------

TEST(VerifyState, ReinitialisationAndTwoKeys)
{
    const oracle::EngineGostKey keyA("gost2001", "A");
    const oracle::EngineGostKey keyA2("gost2001", "A");
    const oracle::EngineGostKey keyB("gost2001", "B");
    oracle::SeededBytes random(77);
    const GostSigned a = keyA.sign(random.next(32));
    const GostSigned a2 = keyA2.sign(random.next(32));
    const GostSigned b = keyB.sign(random.next(32));
    const Example& ex = kExamples[0];

    Verifier256 v;
    // Two public keys in turn on one context, same record (a distinct copy of it the second time).
    ASSERT_EQ(v.init(19, a.x, a.y), VESTRA_OK);
    EXPECT_EQ(v.verify(a.hash, a.signature), VESTRA_OK);
    const gost3410ec_params copy = GOST3410EC_DEFAULT_PARAMS_2;
    ASSERT_EQ(gost3410ec_init_verify(v.ctx, &copy, a2.x.data(), a2.y.data()), VESTRA_OK);
    EXPECT_EQ(v.verify(a2.hash, a2.signature), VESTRA_OK);
    EXPECT_EQ(v.verify(a.hash, a.signature), VESTRA_E_SIGNATURE) << "the first key is gone";
    // Another record rebuilds the curve.
    ASSERT_EQ(v.init(20, b.x, b.y), VESTRA_OK);
    EXPECT_EQ(v.verify(b.hash, b.signature), VESTRA_OK);
    ASSERT_EQ(v.init(18, unhex(ex.x), unhex(ex.y)), VESTRA_OK);
    EXPECT_EQ(v.verify(unhex(ex.e), concat(unhex(ex.r), unhex(ex.s))), VESTRA_OK);
    ASSERT_EQ(v.init(19, a.x, a.y), VESTRA_OK);
    EXPECT_EQ(v.verify(a.hash, a.signature), VESTRA_OK);

    // A failed init leaves no key, but the curve: a later init with the same record works.
    Bytes offCurve = a.y;
    offCurve[5] ^= 0x10;
    EXPECT_EQ(v.init(19, a.x, offCurve), VESTRA_E_GOST_PUBLIC_POINT);
    EXPECT_EQ(v.verify(a.hash, a.signature), VESTRA_E_WRONG_CONTEXT);
    ASSERT_EQ(v.init(19, a.x, a.y), VESTRA_OK);
    EXPECT_EQ(v.verify(a.hash, a.signature), VESTRA_OK);
    v.clear();
    EXPECT_EQ(v.verify(a.hash, a.signature), VESTRA_E_WRONG_CONTEXT);
    ASSERT_EQ(v.init(19, a.x, a.y), VESTRA_OK);
    EXPECT_EQ(v.verify(a.hash, a.signature), VESTRA_OK);
}

TEST(VerifyState, Reinitialisation512)
{
    const oracle::EngineGostKey keyA("gost2012_512", "A");
    const oracle::EngineGostKey keyC("gost2012_512", "C");
    oracle::SeededBytes random(78);
    const GostSigned a = keyA.sign(random.next(64));
    const GostSigned c = keyC.sign(random.next(64));
    Verifier512 v;
    ASSERT_EQ(v.init(25, a.x, a.y), VESTRA_OK);
    EXPECT_EQ(v.verify(a.hash, a.signature), VESTRA_OK);
    ASSERT_EQ(v.init(31, c.x, c.y), VESTRA_OK);
    EXPECT_EQ(v.verify(c.hash, c.signature), VESTRA_OK);
    EXPECT_EQ(v.init(25, c.x, c.y), VESTRA_E_GOST_PUBLIC_POINT);
    EXPECT_EQ(v.verify(c.hash, c.signature), VESTRA_E_WRONG_CONTEXT);
}

// ---- Memory shortage ----------------------------------------------------------------------------

TEST(VerifyMemory, ShortageIsReportedAndLeavesNoKey)
{
    for (long successes : {0L, 1L}) {
        vardo_test::MallocFailure failure(successes);
        EXPECT_EQ(gost3410ec_alloc(), nullptr) << successes;
    }
    const Example& ex = kExamples[0];
    const Bytes hash = unhex(ex.e);
    const Bytes sig = concat(unhex(ex.r), unhex(ex.s));
    // Allocations of a first init: key table, key digits, key table scratch. The base point's table
    // is built by the first verification without a comb object, which reports its own shortage.
    for (long successes : {0L, 1L, 2L}) {
        Verifier256 v;
        uint32_t rc = 0;
        {
            vardo_test::MallocFailure failure(successes);
            rc = v.init(LIB_PARAM_GOST2001_TEST, unhex(ex.x), unhex(ex.y));
        }
        EXPECT_EQ(rc, VESTRA_E_NO_MEMORY) << successes;
        EXPECT_EQ(v.verify(hash, sig), VESTRA_E_WRONG_CONTEXT) << successes;
        ASSERT_EQ(v.init(LIB_PARAM_GOST2001_TEST, unhex(ex.x), unhex(ex.y)), VESTRA_OK) << successes;
        {
            vardo_test::MallocFailure failure(0);
            EXPECT_EQ(v.verify(hash, sig), VESTRA_E_NO_MEMORY) << successes;
        }
        EXPECT_EQ(v.verify(hash, sig), VESTRA_OK) << successes;
    }

    for (long successes : {0L, 1L}) {
        gost3410ec_2012_opt_data* obj = nullptr;
        uint32_t rc = 0;
        {
            vardo_test::MallocFailure failure(successes);
            rc = gost3410ec_2012_params_opt_data_create(&obj, &GOST3410EC_2012_DEFAULT_PARAMS_2, 7);
        }
        EXPECT_EQ(rc, VESTRA_E_NO_MEMORY) << successes;
        EXPECT_EQ(obj, nullptr);
    }
}

} // namespace

} // namespace crypto_gost3410ec_verify_test
