#include "pki/AlgorithmIds.h"

#include <gtest/gtest.h>

#include "common/Hex.h"
#include "pki/DerEncoding.h"
#include "tests/pki/OpenSslCli.h"

namespace pki_algorithmids_test {

namespace {
zs::Bytes H(std::string_view hex)
{
    return conv::hex_to_bytes(hex);
}
} // namespace

TEST(SharedConstantsTest, ListsHoldBuiltConstantsInOrder)
{
    ASSERT_EQ(DIGEST_ALGORITHMS.size(), 8u);
    ASSERT_EQ(SIGN_ALGORITHMS.size(), 13u);
    EXPECT_EQ(DIGEST_ALGORITHMS[3].name(), "SHA1");
    EXPECT_EQ(DIGEST_ALGORITHMS[4].name(), "SHA224");
    EXPECT_EQ(SIGN_ALGORITHMS[12].name(), "RSA encryption");
    EXPECT_EQ(SIGN_ALGORITHMS[2].oid().toString(), "1.3.6.1.4.1.5849.1.6.2");
    ASSERT_EQ(SUPPORTED_ALGORITHMS.size(), 17u);
    ASSERT_EQ(PUBLIC_KEY_SIGN_ALGORITHMS.size(), 13u);
    EXPECT_EQ(GOST3410_2001_COMPATIBLE_TABLE.size(), 21u);
    EXPECT_EQ(GOST3410_2012_256_COMPATIBLE_TABLE.size(), 18u);
    EXPECT_EQ(GOST3410_2012_512_COMPATIBLE_TABLE.size(), 6u);
    EXPECT_EQ(SUPPORTED_ALGORITHMS[16].second.name(), "RSA encryption");
    EXPECT_EQ(GOST3410_2012_256_COMPATIBLE_TABLE[17].second, "1.2.643.7.1.2.1.1.4");
}

TEST(SharedConstantsTest, EveryOidEncodesLikeOpenSsl)
{
    for (const auto& id : SIGN_ALGORITHMS) {
        EXPECT_EQ(der::encode(id.oid()), testutil::opensslGenstr("OID:" + id.oid().toString())) << id.name();
    }
    for (const auto& id : DIGEST_ALGORITHMS) {
        EXPECT_EQ(der::encode(id.oid()), testutil::opensslGenstr("OID:" + id.oid().toString())) << id.name();
    }
}

TEST(AlgorithmIdTest, DerEncodingNullRule)
{
    EXPECT_EQ(SHA_256.derEncoding(false), H("300B0609608648016503040201"));
    EXPECT_EQ(SHA_256.derEncoding(true), H("300D06096086480165030402010500"));
    EXPECT_EQ(GOST_R_3410_2012_256.derEncoding(false), H("300C06082A850307010101010500"));
    EXPECT_EQ(SHA256_WITH_RSA_ENCRYPTION.derEncoding(false), H("300D06092A864886F70D01010B0500"));
    // As OpenSSL writes AlgorithmIdentifier of sha256 without parameters.
    const std::string conf = testutil::run(
        "printf 'asn1=SEQUENCE:a\\n[a]\\nalg=OID:sha256\\n' > /tmp/morvane_alg.cnf && "
        "openssl asn1parse -genconf /tmp/morvane_alg.cnf -noout -out /dev/stdout | xxd -p -c 200");
    EXPECT_EQ(conv::bytes_to_hex(SHA_256.derEncoding(false)) + "\n", [&] {
        std::string upper = conf;
        for (auto& c : upper) {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        return upper;
    }());
}

// Equal exactly when the encodings without the forced NULL are the same bytes, over every pair of
// the library's algorithms and a few of other names.
TEST(AlgorithmIdTest, EqualExactlyWhenTheEncodingsAre)
{
    std::vector<AlgorithmId> all(DIGEST_ALGORITHMS.begin(), DIGEST_ALGORITHMS.end());
    all.insert(all.end(), SIGN_ALGORITHMS.begin(), SIGN_ALGORITHMS.end());
    all.insert(all.end(), ENCRYPTION_ALGORITHMS.begin(), ENCRYPTION_ALGORITHMS.end());
    all.insert(all.end(), {AlgorithmId(), AlgorithmId("", "2.16.840.1.101.3.4.2.1"),
                           AlgorithmId("SHA-2", "2.16.840.1.101.3.4.2.1"), AlgorithmId("RSA", "1.3.14.3.2.26")});
    for (const auto& a : all) {
        for (const auto& b : all) {
            EXPECT_EQ(a == b, a.derEncoding(false) == b.derEncoding(false)) << a.name() << " / " << b.name();
        }
    }
}

TEST(AlgorithmIdTest, EqualityAndPredicates)
{
    EXPECT_NE(AlgorithmId("", "2.16.840.1.101.3.4.2.1"), SHA_256);
    EXPECT_EQ(AlgorithmId("SHA-2", "2.16.840.1.101.3.4.2.1"), SHA_256);
    EXPECT_TRUE(AlgorithmId("", "").empty());
    EXPECT_FALSE(AlgorithmId("", "1.2").empty());
    EXPECT_TRUE(SHA1_WITH_RSA_ENCRYPTION.isSha());
    EXPECT_TRUE(SHA1_WITH_RSA_ENCRYPTION.isRsa());
    EXPECT_FALSE(RSA_ENCRYPTION.isGost());
    EXPECT_TRUE(ECR_3410_2001.isGost());
}

TEST(AlgorithmIdsTest, DerLookups)
{
    EXPECT_EQ(findDigestAlgorithmId(H("300706052B0E03021A")).name(), "SHA1");
    EXPECT_EQ(findDigestAlgorithmId(H("300906052B0E03021A0500")).name(), "SHA1");
    EXPECT_EQ(findDigestAlgorithmId(H("300C06082A850307010102020500")).name(), "GOST R 34.11-2012-256");
    EXPECT_THROW(findDigestAlgorithmId(H("300A06082A85030701010202")), UnknownAlgorithm); // GOST needs NULL
    EXPECT_EQ(findSignAlgorithmId(H("06082A85030701010302")), GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN);
    EXPECT_EQ(findSignAlgorithmId(H("300C06082A850307010103020500")).name(),
              "GOST R 34.10-2012-256/GOST R 34.11-2012-256");
    EXPECT_THROW(findSignAlgorithmId(H("300A06082A85030701010302")), UnknownAlgorithm);
    EXPECT_THROW(findSignAlgorithmId(H("3000")), UnknownAlgorithm);
    EXPECT_THROW(findSignAlgorithmId(zs::Bytes{}), UnknownAlgorithm);
}

TEST(AlgorithmIdsTest, LookupsByOidAndNameAndTieBreaks)
{
    EXPECT_EQ(findSignAlgorithmId(std::string_view("GOST R 34.10-2012-256")), GOST_R_3410_2012_256);
    try {
        findSignAlgorithmId(std::string_view("gost r 34.10-2012-256"));
        FAIL();
    } catch (const UnsupportedAlgorithm& e) {
        EXPECT_EQ(e.algorithm(), "gost r 34.10-2012-256");
    }
    EXPECT_EQ(findSignAlgorithmId(ObjectIdentifier("1.2.840.113549.1.1.1")).name(), "RSA encryption");
    EXPECT_EQ(findDigestAlgorithmId(ObjectIdentifier("1.2.643.2.2.9")).name(), "GOST R 34.11-1994");
    EXPECT_THROW(findDigestAlgorithmId(ObjectIdentifier("1.2.3")), UnsupportedAlgorithm);
    EXPECT_EQ(findEncryptAlgorithmId(ObjectIdentifier("1.2.643.7.1.1.5.2")).name(), "GOST R 34.12-2015 K");
    EXPECT_THROW(findEncryptAlgorithmId(ObjectIdentifier("1.2.643.2.2.9")), UnsupportedAlgorithm);

    EXPECT_EQ(getDigestAlgorithm(RSA_ENCRYPTION), SHA_1);
    EXPECT_EQ(getSignAlgorithm(SHA_256), SHA256_WITH_RSA_ENCRYPTION);
    EXPECT_EQ(getSignAlgorithm(GOST_R_3411_1994), GOST_R_3410_2001);
    EXPECT_EQ(getSignAlgorithm(GOST_R_3411_2012_256), GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN);
    EXPECT_EQ(getSignAlgorithm(GOST_R_3411_2012_512), GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN);
    EXPECT_EQ(getPublicKeyAlgorithmBySign(ECR_3410_2001), GOST_R_3410_2001);
    EXPECT_EQ(getPublicKeyAlgorithmBySign(RSA_ENCRYPTION), RSA_ENCRYPTION);
    EXPECT_THROW(getPublicKeyAlgorithmBySign(SHA_1), UnsupportedAlgorithm);

    EXPECT_EQ(getDigestAlgorithmParams(ECR_3410_2001).toString(), "1.2.643.2.2.30.1");
    EXPECT_EQ(getDigestAlgorithmParams(GOST_R_3410_2012_512).toString(), "1.2.643.7.1.1.2.3");
    try {
        getDigestAlgorithmParams(GOST_28147);
        FAIL();
    } catch (const UnsupportedAlgorithm& e) {
        EXPECT_EQ(e.algorithm(), "1.2.643.2.2.21");
    }
}

TEST(AlgorithmIdsTest, ShaByLengthAndFamilies)
{
    EXPECT_EQ(getShaAlgorithmByDigest(zs::Bytes(32)), SHA_256);
    EXPECT_EQ(getShaAlgorithmByDigest(zs::Bytes(20)), SHA_1);
    EXPECT_EQ(getShaAlgorithmByDigest(zs::Bytes(64)), SHA_512);
    EXPECT_THROW(getShaAlgorithmByDigest(zs::Bytes{}), UnknownAlgorithm);
    EXPECT_THROW(getShaAlgorithmByDigest(zs::Bytes(33)), UnknownAlgorithm);

    EXPECT_TRUE(isSignAlgorithm(RSA_ENCRYPTION));
    EXPECT_FALSE(isSignAlgorithm(SHA_1));
    EXPECT_TRUE(isDigestAlgorithm(SHA_224));
    EXPECT_TRUE(isGost2001(GOST_R_3411_1994));
    EXPECT_FALSE(isGost34102001(GOST_R_3411_1994));
    EXPECT_TRUE(isGost2012_256(GOST_R_3411_2012_256));
    EXPECT_TRUE(isGost34102012_512(GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN));
    EXPECT_EQ(gost3411::paramSet(true), "1.2.643.2.2.30.0");
    EXPECT_EQ(gost3411::paramSet(false), "1.2.643.2.2.30.1");
}

} // namespace pki_algorithmids_test
