// The stand-ins' GOST core against OpenSSL's GOST engine (keys, signatures and digests in both
// directions) and against published examples.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/ec.h>
#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include "testbed/gost_testcore/gost_testcore.h"
#include "tests/GostEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace testbed_gosttestcore_test {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string toHex(const Bytes& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Bytes reversed(Bytes bytes)
{
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// r||s <-> s||r
Bytes swapHalves(const Bytes& signature)
{
    const size_t half = signature.size() / 2;
    Bytes out(signature.begin() + half, signature.end());
    out.insert(out.end(), signature.begin(), signature.begin() + half);
    return out;
}

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CtxFree
{
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

struct ParamSet
{
    int paramId;
    gtc_algorithm algorithm;
    int nid;
    const char* engineParamSet;
};

const ParamSet PARAM_SETS[] = {
    {12, GTC_GOST2001, NID_id_GostR3410_2001, "A"},
    {13, GTC_GOST2001, NID_id_GostR3410_2001, "B"},
    {14, GTC_GOST2001, NID_id_GostR3410_2001, "C"},
    {15, GTC_GOST2001, NID_id_GostR3410_2001, "XA"},
    {16, GTC_GOST2001, NID_id_GostR3410_2001, "XB"},
    {51, GTC_GOST2012_256, NID_id_GostR3410_2012_256, "TCA"},
    {52, GTC_GOST2012_256, NID_id_GostR3410_2012_256, "TCB"},
    {53, GTC_GOST2012_256, NID_id_GostR3410_2012_256, "TCC"},
    {54, GTC_GOST2012_256, NID_id_GostR3410_2012_256, "TCD"},
    {42, GTC_GOST2012_512, NID_id_GostR3410_2012_512, "A"},
    {43, GTC_GOST2012_512, NID_id_GostR3410_2012_512, "B"},
    {44, GTC_GOST2012_512, NID_id_GostR3410_2012_512, "C"},
};

// X||Y big-endian of the engine key's point, and its d when it has one.
Bytes enginePublic(EVP_PKEY* key, size_t size)
{
    const auto* ec = static_cast<const EC_KEY*>(EVP_PKEY_get0(key));
    BIGNUM* x = BN_new();
    BIGNUM* y = BN_new();
    Bytes out(2 * size);
    EC_POINT_get_affine_coordinates(EC_KEY_get0_group(ec), EC_KEY_get0_public_key(ec), x, y, nullptr);
    BN_bn2binpad(x, out.data(), static_cast<int>(size));
    BN_bn2binpad(y, out.data() + size, static_cast<int>(size));
    BN_free(x);
    BN_free(y);
    return out;
}

Bytes enginePrivate(EVP_PKEY* key, size_t size)
{
    const auto* ec = static_cast<const EC_KEY*>(EVP_PKEY_get0(key));
    Bytes out(size);
    BN_bn2binpad(EC_KEY_get0_private_key(ec), out.data(), static_cast<int>(size));
    return out;
}

Pkey engineKeygen(const ParamSet& set)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(set.nid, nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", set.engineParamSet) <= 0 ||
        EVP_PKEY_keygen(ctx.get(), &key) <= 0) {
        return nullptr;
    }
    return Pkey(key);
}

Bytes engineSign(EVP_PKEY* key, const Bytes& digest)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t size = 0;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &size, digest.data(), digest.size()) <= 0) {
        return {};
    }
    Bytes signature(size);
    if (EVP_PKEY_sign(ctx.get(), signature.data(), &size, digest.data(), digest.size()) <= 0) {
        return {};
    }
    signature.resize(size);
    return signature;
}

bool engineVerify(EVP_PKEY* key, const Bytes& digest, const Bytes& signature)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
           EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1;
}

Bytes randomBytes(size_t size)
{
    Bytes out(size);
    RAND_bytes(out.data(), static_cast<int>(size));
    return out;
}

class GostTestCore : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(testutil::loadGostEngine()) << "OpenSSL's GOST engine is missing"; }
};

} // namespace

TEST_F(GostTestCore, EngineKeyPairsRecomputeOnTheCoreCurves)
{
    for (const ParamSet& set : PARAM_SETS) {
        SCOPED_TRACE(set.paramId);
        const gtc_curve* curve = gtc_curve_by_id(set.paramId);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(gtc_curve_by_oid(gtc_curve_oid(curve)), curve);
        const Pkey key = engineKeygen(set);
        ASSERT_TRUE(key);

        // The engine's key pair, recomputed by the core.
        const size_t size = gtc_curve_size(curve);
        Bytes xy(2 * size);
        ASSERT_EQ(gtc_public_key(curve, enginePrivate(key.get(), size).data(), xy.data()), GTC_OK);
        EXPECT_EQ(toHex(xy), toHex(enginePublic(key.get(), size)));
    }
    EXPECT_EQ(gtc_curve_by_id(11), nullptr); // P-256 is refused
    EXPECT_EQ(gtc_curve_by_id(0), nullptr);
    EXPECT_EQ(gtc_curve_by_oid("1.2.840.10045.3.1.7"), nullptr);
    EXPECT_NE(gtc_curve_by_oid("1.2.643.2.2.35.0"), nullptr);
}

// Core keys and signatures checked by the engine, and the engine's checked by the core. The
// engine reads a digest as a little-endian number and writes s||r; the core reads e big-endian
// and writes r||s.
TEST_F(GostTestCore, SignaturesAgreeWithTheEngineBothWays)
{
    for (const ParamSet& set : PARAM_SETS) {
        SCOPED_TRACE(set.paramId);
        const gtc_curve* curve = gtc_curve_by_id(set.paramId);
        const size_t size = gtc_curve_size(curve);
        Bytes d(size), xy(2 * size);
        ASSERT_EQ(gtc_keygen(curve, d.data(), xy.data()), GTC_OK);

        uint8_t der[512];
        size_t derSize = sizeof(der);
        ASSERT_EQ(gtc_private_key_info(set.algorithm, curve, d.data(), der, &derSize), GTC_OK);
        const unsigned char* at = der;
        const Pkey privateKey(d2i_AutoPrivateKey(nullptr, &at, static_cast<long>(derSize)));
        ASSERT_TRUE(privateKey) << "the engine refuses the PKCS#8";
        EXPECT_EQ(EVP_PKEY_get_base_id(privateKey.get()), set.nid);
        EXPECT_EQ(toHex(enginePublic(privateKey.get(), size)), toHex(xy));

        derSize = sizeof(der);
        ASSERT_EQ(gtc_subject_public_key_info(set.algorithm, curve, xy.data(), der, &derSize), GTC_OK);
        at = der;
        const Pkey publicKey(d2i_PUBKEY(nullptr, &at, static_cast<long>(derSize)));
        ASSERT_TRUE(publicKey) << "the engine refuses the SubjectPublicKeyInfo";
        EXPECT_EQ(toHex(enginePublic(publicKey.get(), size)), toHex(xy));

        for (int round = 0; round < 3; ++round) {
            const Bytes digest = randomBytes(size);
            Bytes rs(2 * size);
            ASSERT_EQ(gtc_sign(curve, d.data(), reversed(digest).data(), size, rs.data()), GTC_OK);
            EXPECT_TRUE(engineVerify(publicKey.get(), digest, swapHalves(rs)));
            EXPECT_EQ(gtc_verify(curve, xy.data(), reversed(digest).data(), size, rs.data()), GTC_OK);
            Bytes other = digest;
            other[0] ^= 1;
            EXPECT_FALSE(engineVerify(publicKey.get(), other, swapHalves(rs)));

            const Bytes engineSignature = engineSign(privateKey.get(), digest);
            ASSERT_EQ(engineSignature.size(), 2 * size);
            EXPECT_EQ(gtc_verify(curve, xy.data(), reversed(digest).data(), size,
                                 swapHalves(engineSignature).data()),
                      GTC_OK);
            EXPECT_EQ(gtc_verify(curve, xy.data(), reversed(other).data(), size,
                                 swapHalves(engineSignature).data()),
                      GTC_ERR_INVALID);
        }
    }
}

TEST_F(GostTestCore, EngineKeysSignThroughTheCore)
{
    for (const ParamSet& set : {PARAM_SETS[0], PARAM_SETS[5], PARAM_SETS[11]}) {
        SCOPED_TRACE(set.paramId);
        const gtc_curve* curve = gtc_curve_by_id(set.paramId);
        const size_t size = gtc_curve_size(curve);
        const Pkey key = engineKeygen(set);
        ASSERT_TRUE(key);
        const Bytes digest = randomBytes(size);
        Bytes rs(2 * size);
        ASSERT_EQ(
            gtc_sign(curve, enginePrivate(key.get(), size).data(), reversed(digest).data(), size, rs.data()),
            GTC_OK);
        EXPECT_TRUE(engineVerify(key.get(), digest, swapHalves(rs)));
    }
}

// GOST R 34.10-2001 example on the test parameter set (RFC 5832 section 7.1).
TEST_F(GostTestCore, PublishedExampleOnTheTestSet)
{
    const gtc_curve* curve = gtc_curve_by_oid("1.2.643.2.2.35.0");
    ASSERT_NE(curve, nullptr);
    const Bytes d = fromHex("7A929ADE789BB9BE10ED359DD39A72C11B60961F49397EEE1D19CE9891EC3B28");
    const Bytes e = fromHex("2DFBC1B372D89A1188C09C52E0EEC61FCE52032AB1022E8E67ECE6672B043EE5");
    const Bytes k = fromHex("77105C9B20BCD3122823C8CF6FCC7B956DE33814E95B7FE64FED924594DCEAB3");
    Bytes xy(64), rs(64);
    ASSERT_EQ(gtc_public_key(curve, d.data(), xy.data()), GTC_OK);
    EXPECT_EQ(toHex(xy), "7f2b49e270db6d90d8595bec458b50c58585ba1d4e9b788f6689dbd8e56fd80b"
                         "26f1b489d6701dd185c8413a977b3cbbaf64d1c593d26627dffb101a87ff77da");
    ASSERT_EQ(gtc_sign_with_nonce(curve, d.data(), e.data(), e.size(), k.data(), rs.data()), GTC_OK);
    EXPECT_EQ(toHex(rs), "41aa28d2f1ab148280cd9ed56feda41974053554a42767b83ad043fd39dc0493"
                         "01456c64ba4642a1653c235a98a60249bcd6d3f746b631df928014f6c5bf9c40");
    EXPECT_EQ(gtc_verify(curve, xy.data(), e.data(), e.size(), rs.data()), GTC_OK);
}

TEST_F(GostTestCore, MalformedInputIsRefused)
{
    const gtc_curve* curve = gtc_curve_by_id(12);
    Bytes d(32), xy(64), rs(64);
    ASSERT_EQ(gtc_keygen(curve, d.data(), xy.data()), GTC_OK);
    const Bytes e = randomBytes(32);
    ASSERT_EQ(gtc_sign(curve, d.data(), e.data(), e.size(), rs.data()), GTC_OK);

    Bytes zero(64, 0);
    EXPECT_EQ(gtc_verify(curve, xy.data(), e.data(), e.size(), zero.data()), GTC_ERR_INVALID); // r = s = 0
    Bytes big(64, 0xFF);
    EXPECT_EQ(gtc_verify(curve, xy.data(), e.data(), e.size(), big.data()), GTC_ERR_INVALID); // r, s >= q
    Bytes offCurve = xy;
    offCurve[63] ^= 1;
    EXPECT_EQ(gtc_verify(curve, offCurve.data(), e.data(), e.size(), rs.data()), GTC_ERR_ARGS);
    EXPECT_EQ(gtc_public_key(curve, zero.data(), xy.data()), GTC_ERR_ARGS);
    EXPECT_EQ(gtc_public_key(curve, big.data(), xy.data()), GTC_ERR_ARGS);

    // A zero digest is signed as 1.
    const Bytes one = fromHex("0000000000000000000000000000000000000000000000000000000000000001");
    ASSERT_EQ(gtc_sign(curve, d.data(), zero.data(), 32, rs.data()), GTC_OK);
    EXPECT_EQ(gtc_verify(curve, xy.data(), one.data(), one.size(), rs.data()), GTC_OK);

    // Key info needs an algorithm of the curve's size and room.
    uint8_t der[512];
    size_t derSize = sizeof(der);
    EXPECT_EQ(gtc_private_key_info(GTC_GOST2012_512, curve, d.data(), der, &derSize), GTC_ERR_ARGS);
    derSize = 10;
    EXPECT_EQ(gtc_subject_public_key_info(GTC_GOST2001, curve, xy.data(), der, &derSize), GTC_ERR_ARGS);
}

TEST_F(GostTestCore, DigestsMatchPublishedValuesAndTheEngine)
{
    struct Vector
    {
        gtc_digest_id id;
        std::string message;
        const char* digest;
    };
    // RFC 5831 (test and CryptoPro sets, in the conventional order), RFC 6986 M1.
    const Vector vectors[] = {
        {GTC_GOST94_TEST, "", "ce85b99cc46752fffee35cab9a7b0278abb4c2d2055cff685af4912c49490f8d"},
        {GTC_GOST94_TEST, "This is message, length=32 bytes",
         "b1c466d37519b82e8319819ff32595e047a28cb6f83eff1c6916a815a637fffa"},
        {GTC_GOST94_TEST, "Suppose the original message has length = 50 bytes",
         "471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208"},
        {GTC_GOST94_CRYPTOPRO, "", "981e5f3ca30c841487830f84fb433e13ac1101569b9c13584ac483234cd656c0"},
        {GTC_STREEBOG_256, "012345678901234567890123456789012345678901234567890123456789012",
         "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.message);
        Bytes out(gtc_digest_size(v.id));
        ASSERT_EQ(gtc_digest_once(v.id, reinterpret_cast<const uint8_t*>(v.message.data()), v.message.size(),
                                  out.data()),
                  GTC_OK);
        EXPECT_EQ(toHex(out), v.digest);
    }

    struct EngineDigest
    {
        gtc_digest_id id;
        const char* name;
    };
    for (const EngineDigest& d :
         {EngineDigest{GTC_GOST94_CRYPTOPRO, "md_gost94"}, EngineDigest{GTC_STREEBOG_256, "md_gost12_256"},
          EngineDigest{GTC_STREEBOG_512, "md_gost12_512"}}) {
        SCOPED_TRACE(d.name);
        const EVP_MD* md = EVP_get_digestbyname(d.name);
        ASSERT_NE(md, nullptr);
        for (size_t size : {1, 31, 32, 33, 64, 65, 1000}) {
            const Bytes data = randomBytes(size);
            Bytes expected(EVP_MAX_MD_SIZE);
            unsigned int expectedSize = 0;
            ASSERT_EQ(EVP_Digest(data.data(), data.size(), expected.data(), &expectedSize, md, nullptr), 1);
            expected.resize(expectedSize);

            // Fed in two pieces, then again after final to show the context restarts.
            gtc_digest* digest = gtc_digest_new(d.id);
            ASSERT_NE(digest, nullptr);
            Bytes out(gtc_digest_size(d.id));
            for (int pass = 0; pass < 2; ++pass) {
                EXPECT_EQ(gtc_digest_update(digest, data.data(), size / 3), GTC_OK);
                EXPECT_EQ(gtc_digest_update(digest, data.data() + size / 3, size - size / 3), GTC_OK);
                EXPECT_EQ(gtc_digest_final(digest, out.data()), GTC_OK);
                EXPECT_EQ(toHex(out), toHex(expected));
            }
            gtc_digest_free(digest);
        }
    }
    EXPECT_EQ(gtc_digest_new(static_cast<gtc_digest_id>(99)), nullptr);
}

} // namespace testbed_gosttestcore_test
