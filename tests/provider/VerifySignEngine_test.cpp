// The verification engine's own work (Velmo conversions, parameter sets, CMS and CAdES checks) over
// a checker that records what reaches it; CMS messages and digests from OpenSSL.

#include "provider/VerifySignEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/Gost3410ECParams.h"
#include "pki/Pkcs7.h"
#include "pki/SignerInfo.h"
#include "tests/pki/OpenSslKeyStore.h"

namespace provider_verifysignengine_test {

namespace {

zs::Bytes bytesOf(const std::string& text)
{
    return zs::Bytes(text.begin(), text.end());
}

struct CheckCall
{
    zs::Bytes data;
    zs::Bytes signature;
    zs::Bytes key;
    RsaPublicKey rsaKey;
    AlgorithmId algorithm;
    std::string paramsOid;
    bool velmo = false;
};

// Records every check and answers with the configured verdict.
class RecordingEngine : public VerifySignEngine
{
public:
    explicit RecordingEngine(std::shared_ptr<ossltest::OpenSslDigestEngine> digests)
        : VerifySignEngine(digests), digests(std::move(digests))
    {
    }

    bool verifyGostSign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                        const AlgorithmId& algorithm, std::string_view paramsOid, bool velmo) override
    {
        calls.push_back({data, signature, publicKey, {}, algorithm, std::string(paramsOid), velmo});
        return verdict;
    }
    bool verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const RsaPublicKey& key,
                       const AlgorithmId& digestAlgorithm) override
    {
        calls.push_back({data, signature, {}, key, digestAlgorithm, {}, false});
        return verdict;
    }

    std::shared_ptr<ossltest::OpenSslDigestEngine> digests;
    std::vector<CheckCall> calls;
    bool verdict = true;
};

class VerifySignEngineTest : public ::testing::Test
{
protected:
    void SetUp() override { cp::localization.setLanguage(Language::ENGLISH); }

    std::shared_ptr<RecordingEngine> engine =
        std::make_shared<RecordingEngine>(std::make_shared<ossltest::OpenSslDigestEngine>());

    // X || Y, each half in counting order, so a half reversal shows.
    static zs::Bytes gostKey()
    {
        zs::Bytes key(64);
        for (size_t i = 0; i < key.size(); ++i) {
            key[i] = static_cast<uint8_t>(i);
        }
        return key;
    }

    // A message made by openssl cms -sign over the content.
    static Pkcs7 opensslMessage(const ossltest::TestKey& key, const std::string& content,
                                const std::string& options)
    {
        ossltest::writeFile("content.txt", bytesOf(content));
        const std::string md = key.gost ? "-engine gost -md md_gost12_256" : "-md sha256";
        EXPECT_TRUE(ossltest::openssl("cms -sign -binary " + md + " " + options +
                                      " -in content.txt -signer " + key.certFile + " -inkey " + key.keyFile +
                                      " -outform DER -out signed.der"));
        return Pkcs7(ossltest::readFile("signed.der"), pkcs7::STANDARD);
    }
};

TEST_F(VerifySignEngineTest, RawGostSignatureAndKeyReachTheCheckerInTheOrderOfTheMode)
{
    const zs::Bytes rs = bytesOf(std::string(32, 'r') + std::string(32, 's'));
    const zs::Bytes sr = bytesOf(std::string(32, 's') + std::string(32, 'r'));
    const PublicKey key(gostKey());
    EXPECT_TRUE(engine->verifyRawSign(bytesOf("data"), rs, key,
                                      GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, "1.2.643.7.1.2.1.1.1",
                                      false));
    EXPECT_TRUE(engine->verifyRawSign(bytesOf("data"), rs, key,
                                      GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, "1.2.643.7.1.2.1.1.1",
                                      true));
    ASSERT_EQ(engine->calls.size(), 2u);
    EXPECT_EQ(engine->calls[0].signature, sr);
    EXPECT_EQ(engine->calls[0].key, key.reverseVelmo2().gostKey());
    EXPECT_FALSE(engine->calls[0].velmo);
    EXPECT_EQ(engine->calls[1].signature, rs);
    EXPECT_EQ(engine->calls[1].key, gostKey());
    EXPECT_TRUE(engine->calls[1].velmo);

    engine->verdict = false;
    EXPECT_FALSE(
        engine->verifyRawSign(bytesOf("data"), rs, key, GOST_R_3410_2012_256, "1.2.643.7.1.2.1.1.1", false));
}

TEST_F(VerifySignEngineTest, KeyExchangeParameterSetsAreCheckedAsSignatureSets)
{
    const struct
    {
        const char* given;
        const char* checked;
    } cases[] = {
        {"1.2.643.2.2.36.0", "1.2.643.2.2.35.1"},
        {"1.2.643.2.2.36.1", "1.2.643.2.2.35.3"},
        {"1.2.643.2.2.35.2", "1.2.643.2.2.35.2"},
        {"1.2.643.2.2.36.00", "1.2.643.2.2.36.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        engine->calls.clear();
        EXPECT_TRUE(engine->verifyRawSign(bytesOf("data"), zs::Bytes(64, 1), PublicKey(gostKey()),
                                          GOST_R_3410_2001_GOST_R_3411_1994, c.given, false));
        ASSERT_EQ(engine->calls.size(), 1u);
        EXPECT_EQ(engine->calls[0].paramsOid, c.checked);
    }
}

TEST_F(VerifySignEngineTest, RawArgumentErrorsComeBeforeAnyDigest)
{
    const PublicKey key(gostKey());
    EXPECT_THROW(
        engine->verifyRawSign(bytesOf("data"), zs::Bytes(64, 1), key, GOST_R_3410_2012_256, "", false),
        Gost3410ECParamsEmpty);
    try {
        engine->verifyRawSign({}, zs::Bytes(64, 1), key, GOST_R_3410_2012_256, "1.2.643.7.1.2.1.1.1", false);
        FAIL() << "empty data accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Empty data");
    }
    EXPECT_THROW(
        engine->verifyRawSign(bytesOf("data"), {}, key, GOST_R_3410_2012_256, "1.2.643.7.1.2.1.1.1", false),
        std::runtime_error);
    EXPECT_THROW(engine->verifyRawSign(bytesOf("data"), zs::Bytes(64, 1), PublicKey(zs::Bytes()),
                                       GOST_R_3410_2012_256, "1.2.643.7.1.2.1.1.1", false),
                 PublicKeyEmpty);
    EXPECT_TRUE(engine->digests->calls.empty());
    EXPECT_TRUE(engine->calls.empty());
}

TEST_F(VerifySignEngineTest, RsaRawSignatureIsHandedOnUnchangedWithTheDigestAlgorithm)
{
    const RsaPublicKey key{zs::Bytes(128, 0xC1), 65537};
    const zs::Bytes signature = bytesOf(std::string(64, 'a') + std::string(64, 'b'));
    EXPECT_TRUE(engine->verifyRawSign(bytesOf("data"), signature, PublicKey(key), SHA256_WITH_RSA_ENCRYPTION,
                                      "", false));
    ASSERT_EQ(engine->calls.size(), 1u);
    EXPECT_EQ(engine->calls[0].signature, signature);
    EXPECT_EQ(engine->calls[0].rsaKey, key);
    EXPECT_EQ(engine->calls[0].algorithm, SHA_256);
}

TEST_F(VerifySignEngineTest, CadesOfOpensslPassesAndEachCheckCanFailIt)
{
    for (const ossltest::TestKey* key : {&ossltest::rsaKey(), &ossltest::gostKey()}) {
        SCOPED_TRACE(key->name);
        const Pkcs7 message = opensslMessage(*key, "cades content", "-cades");
        const auto signers = message.signerInfos();
        ASSERT_EQ(signers.size(), 1u);
        ASSERT_TRUE(signers[0].attributes().contains(pkcs9::oid::SIGNING_CERTIFICATE_V2));

        engine->calls.clear();
        EXPECT_TRUE(engine->verifyCades(bytesOf("cades content"), signers));
        ASSERT_EQ(engine->calls.size(), 1u);
        // The signed attributes under the certificate's key, checked as standard (not Velmo) data.
        EXPECT_EQ(engine->calls[0].data, signers[0].attributes().derEncoding());
        EXPECT_FALSE(engine->calls[0].velmo);
        if (key->gost) {
            EXPECT_EQ(engine->calls[0].key,
                      key->certificate.publicKey(KeyByteOrder::X509).reverseVelmo2().gostKey());
            EXPECT_EQ(engine->calls[0].paramsOid, key->certificate.gost3410ParamsOid());
            EXPECT_EQ(engine->calls[0].paramsOid, "1.2.643.2.2.35.1");
        } else {
            EXPECT_EQ(engine->calls[0].rsaKey, key->certificate.publicKey(KeyByteOrder::X509).rsaKey());
        }

        // Other content: the content digest fails and the signature is never asked for.
        engine->calls.clear();
        EXPECT_FALSE(engine->verifyCades(bytesOf("other content"), signers));
        EXPECT_TRUE(engine->calls.empty());

        // The checker's verdict decides the rest.
        engine->verdict = false;
        EXPECT_FALSE(engine->verifyCades(bytesOf("cades content"), signers));
        engine->verdict = true;
    }
}

TEST_F(VerifySignEngineTest, SigningCertificateOfAnotherCertificateFails)
{
    const auto signers = opensslMessage(ossltest::rsaKey(), "content", "-cades").signerInfos();
    // The same signer with the certificate of another key: its hash no longer matches.
    const SignerInfo other(signers[0].serial(), signers[0].signature(pkcs7::VELMO), signers[0].attributes(),
                           signers[0].signAlgorithmId(), signers[0].digestAlgorithmId(),
                           ossltest::gostKey().certificate, pkcs7::VELMO);
    EXPECT_FALSE(engine->verifyCertDigest(other));
    EXPECT_TRUE(engine->verifyCertDigest(signers[0]));
}

TEST_F(VerifySignEngineTest, CadesWithoutSigningCertificatePassesTheCertificateCheck)
{
    const auto signers = opensslMessage(ossltest::rsaKey(), "plain content", "").signerInfos();
    ASSERT_FALSE(signers[0].attributes().contains(pkcs9::oid::SIGNING_CERTIFICATE_V2));
    EXPECT_TRUE(engine->verifyCertDigest(signers[0]));
    EXPECT_TRUE(engine->verifyCades(bytesOf("plain content"), signers));
    EXPECT_EQ(engine->calls.size(), 1u);
}

TEST_F(VerifySignEngineTest, SignerFaultsOfCmsChecks)
{
    const auto signers = opensslMessage(ossltest::rsaKey(), "content", "-cades").signerInfos();
    const SignerInfo& signer = signers[0];

    // No messageDigest attribute: false, no exception.
    pkcs9::Attributes withoutDigest;
    for (const auto& [oid, values] : signer.attributes().get()) {
        if (oid != pkcs9::oid::MESSAGE_DIGEST) {
            withoutDigest.insert(oid, values);
        }
    }
    const SignerInfo noDigest(signer.serial(), signer.signature(pkcs7::VELMO), withoutDigest,
                              signer.signAlgorithmId(), signer.digestAlgorithmId(), signer.x509(),
                              pkcs7::VELMO);
    EXPECT_FALSE(engine->verifyContentDigest(bytesOf("content"), noDigest, false));
    EXPECT_FALSE(engine->verifyCades(bytesOf("content"), {noDigest}));

    // A signer without certificate.
    const SignerInfo noCertificate(signer.serial(), signer.signature(pkcs7::VELMO), signer.attributes(),
                                   signer.signAlgorithmId(), signer.digestAlgorithmId(), X509(),
                                   pkcs7::VELMO);
    EXPECT_THROW(engine->verifyCades(bytesOf("content"), {noCertificate}), CertificateNotFound);
    // ...is not examined once an earlier signer failed.
    EXPECT_FALSE(engine->verifyCades(bytesOf("content"), {noDigest, noCertificate}));
    EXPECT_TRUE(engine->calls.empty());

    EXPECT_THROW(engine->verifyCades(bytesOf("content"), {}), std::invalid_argument);
    EXPECT_THROW(engine->verifyCades({}, {signer}), std::runtime_error);
}

TEST_F(VerifySignEngineTest, CmsUnderTheCallersKey)
{
    const auto rsaSigners = opensslMessage(ossltest::rsaKey(), "cms content", "-nocerts").signerInfos();
    const RsaPublicKey key = ossltest::rsaKey().certificate.publicKey(KeyByteOrder::X509).rsaKey();

    EXPECT_TRUE(engine->verifyCmsSign(bytesOf("cms content"), rsaSigners, false, PublicKey(key), ""));
    ASSERT_EQ(engine->calls.size(), 1u);
    EXPECT_EQ(engine->calls[0].data, rsaSigners[0].attributes().derEncoding());
    EXPECT_EQ(engine->calls[0].rsaKey, key);
    EXPECT_EQ(engine->calls[0].algorithm, SHA_256);

    try {
        engine->verifyCmsSign(bytesOf("cms content"), {rsaSigners[0], rsaSigners[0]}, false, PublicKey(key),
                              "");
        FAIL() << "two signers accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Certificates are required for multiple signature verification");
    }
    try {
        engine->verifyCmsSign(bytesOf("cms content"), {}, false, PublicKey(key), "");
        FAIL() << "no signer accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "No information about signers");
    }
    EXPECT_THROW(
        engine->verifyCmsSign(bytesOf("cms content"), rsaSigners, false, PublicKey(RsaPublicKey()), ""),
        PublicKeyEmpty);
    EXPECT_FALSE(engine->verifyCmsSign(bytesOf("other content"), rsaSigners, false, PublicKey(key), ""));
}

TEST_F(VerifySignEngineTest, GostCmsParameterSetMustSuitTheAlgorithm)
{
    const auto signers = opensslMessage(ossltest::gostKey(), "cms content", "-nocerts").signerInfos();
    const PublicKey key = ossltest::gostKey().certificate.publicKey(KeyByteOrder::X509);
    EXPECT_TRUE(engine->verifyCmsSign(bytesOf("cms content"), signers, false, key, "1.2.643.2.2.36.0"));
    ASSERT_EQ(engine->calls.size(), 1u);
    EXPECT_EQ(engine->calls[0].paramsOid, "1.2.643.2.2.35.1");
    EXPECT_THROW(engine->verifyCmsSign(bytesOf("cms content"), signers, false, key, "1.2.643.7.1.2.1.2.1"),
                 Gost3410ECParamsIncompatible);
    EXPECT_THROW(engine->verifyCmsSign(bytesOf("cms content"), signers, false, key, ""),
                 Gost3410ECParamsEmpty);
}

} // namespace

} // namespace provider_verifysignengine_test
