// Signing, public keys, requests and self-signed certificates through the provider, over a store
// whose keys and signatures come from libcrypto; every result is checked by the openssl tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "common/Pkcs11Exception.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/DerEncoding.h"
#include "pki/Extensions.h"
#include "pki/Pkcs10.h"
#include "pki/Pkcs7.h"
#include "pki/SubjectDN.h"
#include "provider/CryptoProviderRU.h"
#include "provider/KeyRecord.h"
#include "tests/pki/LibCrypto.h"
#include "tests/pki/OpenSslKeyStore.h"

namespace provider_cryptoprovidersign_test {

namespace {

using ossltest::openssl;
using ossltest::readFile;
using ossltest::TestKey;
using ossltest::writeFile;

// A libcrypto store that hands its public keys out as token and file stores do and can be told
// whether it finds the key's certificate.
class SignStore : public ossltest::OpenSslKeyStore
{
public:
    explicit SignStore(const TestKey& key) : OpenSslKeyStore(key), m_testKey(key) {}

    zs::Bytes getPublicKey(const KeyPtr&) override
    {
        return m_testKey.certificate.gostPublicKey(KeyByteOrder::STORE);
    }
    RsaPublicKey getRsaPublicKey(const KeyPtr&) override { return m_testKey.certificate.rsaPublicKey(); }
    std::vector<zs::Bytes> rsaSign(const KeyPtr&, const std::vector<zs::Bytes>& messages,
                                   const std::vector<AlgorithmId>& digestAlgorithms) override
    {
        std::vector<zs::Bytes> signatures;
        for (size_t i = 0; i < messages.size(); ++i) {
            signatures.push_back(libcrypto::sign(ossltest::path(m_testKey.keyFile),
                                                 ossltest::mdName(digestAlgorithms.at(i)), messages[i]));
        }
        ++signCalls;
        return signatures;
    }
    X509 findCertificateByKey(const KeyPtr&) override
    {
        ++certificateSearches;
        if (lookupFailure) {
            std::rethrow_exception(lookupFailure);
        }
        if (!findsCertificate) {
            throw CertificateNotFound();
        }
        return m_testKey.certificate;
    }

    // The key's record with the parameter set its certificate names.
    KeyPtr keyRecord() const
    {
        auto key = record();
        if (m_testKey.gost) {
            key->setAlgParamsOid(m_testKey.certificate.gost3410ParamsOid());
        }
        return key;
    }
    // The same without its certificate.
    KeyPtr bareRecord() const
    {
        auto key = keyRecord();
        key->setX509(X509());
        return key;
    }

    bool findsCertificate = true;
    // Thrown by the certificate lookup when set.
    std::exception_ptr lookupFailure;
    int certificateSearches = 0;

private:
    TestKey m_testKey;
};

// A provider with a store put in its cache and a key made current; its request verification
// answers as told and records what it was asked.
class TestProvider : public CryptoProviderRU
{
public:
    void use(const std::shared_ptr<KeyStore>& store, const std::shared_ptr<KeyRecord>& key)
    {
        store->addKeyRecord(key);
        cacheKeyStore("test store", store, true);
        setKeyStoreId("test store");
        setCurrentKeyAlias(key->alias());
    }

    bool verifyRawSign(const zs::Bytes& data, const zs::Bytes& signature, const PublicKey& publicKey,
                       std::string_view signAlgorithmOid, std::string_view paramsOid,
                       std::string_view cryptoType, bool velmo) override
    {
        verified.push_back({data, signature, publicKey, std::string(signAlgorithmOid), std::string(paramsOid),
                            std::string(cryptoType), velmo});
        return requestVerifies;
    }

    struct VerifyCall
    {
        zs::Bytes data;
        zs::Bytes signature;
        PublicKey publicKey;
        std::string signAlgorithmOid;
        std::string paramsOid;
        std::string cryptoType;
        bool velmo;
    };
    std::vector<VerifyCall> verified;
    bool requestVerifies = true;
};

const std::string CP_KEY_STORE_NOT_SELECTED = "CP-008005";

std::string text(const char* id)
{
    return cp::localization.text(id);
}

DataForSign document(const std::string& content, bool attached)
{
    DataForSign item;
    item.data = zs::Bytes(content.begin(), content.end());
    item.attached = attached;
    // What the Java conversion sets outside Velmo mode.
    item.includeCertificates = true;
    item.addSigningTime = true;
    item.addSigningCertificate = true;
    return item;
}

// openssl's verification of an attached CMS message (signature only, no chain); the content it
// recovered, or the failure.
::testing::AssertionResult opensslCmsContent(const zs::Bytes& cms, bool gost, const std::string& expected)
{
    writeFile("message.cms", cms);
    const std::string engine = gost ? "-engine gost " : "";
    auto result =
        openssl("cms -verify " + engine + "-binary -noverify -inform DER -in message.cms -out content.bin");
    if (!result) {
        return result;
    }
    const zs::Bytes content = readFile("content.bin");
    if (std::string(content.begin(), content.end()) != expected) {
        return ::testing::AssertionFailure() << "content differs";
    }
    return ::testing::AssertionSuccess();
}

SubjectDN subject(const std::string& commonName)
{
    SubjectDN dn;
    dn.countryName = "RU";
    dn.organizationName = "Morvane test";
    dn.commonName = commonName;
    return dn;
}

// The signer's serial of the first signer of a message.
zs::Bytes signerSerial(const zs::Bytes& cms, pkcs7::Format format)
{
    return Pkcs7(cms, format).signerInfos().at(0).serial();
}

struct KeyRow
{
    const char* name;
    const TestKey& (*key)();
};

const KeyRow KEY_ROWS[] = {{"GOST R 34.10-2012 256", ossltest::gostKey}, {"RSA", ossltest::rsaKey}};

} // namespace

TEST(CryptoProviderSign, CmsSignLooksTheCertificateUpOnceAndOpenSslVerifiesEachMessage)
{
    for (const KeyRow& row : KEY_ROWS) {
        SCOPED_TRACE(row.name);
        const TestKey& testKey = row.key();
        auto store = std::make_shared<SignStore>(testKey);
        auto key = store->bareRecord();
        TestProvider provider;
        provider.use(store, key);

        std::vector<DataForSign> items = {document("first", true), document("second document", true),
                                          document("third", true)};
        // A SHA key digests the content with the document's own algorithm.
        for (auto& item : items) {
            item.digestAlgorithm = testKey.gost ? AlgorithmId() : SHA_256;
        }
        const auto messages = provider.cmsSign(items, false);
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(store->certificateSearches, 1);
        EXPECT_EQ(key->x509(), testKey.certificate);
        EXPECT_TRUE(opensslCmsContent(messages[0], testKey.certificate.signAlgorithm().isGost(), "first"));
        EXPECT_TRUE(
            opensslCmsContent(messages[1], testKey.certificate.signAlgorithm().isGost(), "second document"));
        EXPECT_TRUE(opensslCmsContent(messages[2], testKey.certificate.signAlgorithm().isGost(), "third"));
        EXPECT_EQ(signerSerial(messages[0], pkcs7::STANDARD), (zs::Bytes{0x0A, 0x0B, 0x0C}));

        // The certificate stays bound to the key: no second search.
        EXPECT_EQ(provider.cmsSign({items[0]}, false).size(), 1u);
        EXPECT_EQ(store->certificateSearches, 1);
        EXPECT_TRUE(provider.cmsSign({}, false).empty());
    }
}

TEST(CryptoProviderSign, CmsSignWithoutCertificateNamesTheSignerByExternalId)
{
    auto store = std::make_shared<SignStore>(ossltest::gostKey());
    store->findsCertificate = false;
    auto key = store->bareRecord();
    TestProvider provider;
    provider.use(store, key);

    const auto standard = provider.cmsSign({document("no certificate", false)}, false);
    EXPECT_EQ(store->certificateSearches, 1);
    EXPECT_TRUE(key->x509().empty());
    EXPECT_EQ(signerSerial(standard.at(0), pkcs7::STANDARD), (zs::Bytes{0x01, 0x02}));

    // Velmo mode never asks the store.
    store->findsCertificate = true;
    const auto velmo = provider.cmsSign({document("velmo", false)}, true);
    EXPECT_EQ(store->certificateSearches, 1);
    EXPECT_TRUE(key->x509().empty());
    EXPECT_EQ(signerSerial(velmo.at(0), pkcs7::VELMO), (zs::Bytes{0x01, 0x02}));
}

// The lookup goes on without a certificate only where there is none; any other failure (a module
// error, a lost login) fails the call before anything is signed, with that failure's message.
TEST(CryptoProviderSign, CmsSignCertificateLookupFailures)
{
    struct Row
    {
        const char* name;
        std::exception_ptr failure;
        bool signs;
    };
    constexpr uint32_t USER_NOT_LOGGED_IN = 0x101;
    constexpr uint32_t DEVICE_ERROR = 0x30;
    const Row rows[] = {
        {"no certificate found", std::make_exception_ptr(CertificateNotFound()), true},
        {"a store that cannot search", std::make_exception_ptr(FunctionNotImplemented()), true},
        {"login lost on the token", std::make_exception_ptr(pkcs11::Exception(USER_NOT_LOGGED_IN)), false},
        {"device error", std::make_exception_ptr(pkcs11::Exception(DEVICE_ERROR)), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto store = std::make_shared<SignStore>(ossltest::gostKey());
        store->lookupFailure = row.failure;
        auto key = store->bareRecord();
        TestProvider provider;
        provider.use(store, key);
        const std::vector<DataForSign> items = {document("first", true), document("second", false)};
        if (row.signs) {
            const auto messages = provider.cmsSign(items, false);
            ASSERT_EQ(messages.size(), 2u);
            EXPECT_EQ(store->certificateSearches, 1);
            EXPECT_TRUE(key->x509().empty());
            for (const zs::Bytes& message : messages) {
                const Pkcs7 parsed(message, pkcs7::STANDARD);
                EXPECT_TRUE(parsed.certificates().empty());
                EXPECT_EQ(parsed.signerInfos().at(0).serial(), (zs::Bytes{0x01, 0x02}));
            }
            continue;
        }
        std::string message;
        std::vector<zs::Bytes> returned;
        try {
            returned = provider.cmsSign(items, false);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_TRUE(returned.empty());
        try {
            std::rethrow_exception(row.failure);
        } catch (const std::exception& e) {
            EXPECT_EQ(message, e.what());
        }
        EXPECT_EQ(store->certificateSearches, 1);
        EXPECT_TRUE(key->x509().empty());
    }
}

TEST(CryptoProviderSign, RawSignExchangesGostHalvesOutsideVelmoMode)
{
    const TestKey& testKey = ossltest::gostKey();
    auto store = std::make_shared<SignStore>(testKey);
    TestProvider provider;
    provider.use(store, store->keyRecord());
    ASSERT_TRUE(openssl("x509 -engine gost -in " + testKey.certFile + " -pubkey -noout -out signer.pub"));

    const zs::Bytes data = {'r', 'a', 'w'};
    writeFile("raw.data", data);
    const auto opensslAccepts = [](const zs::Bytes& signature) {
        writeFile("raw.sig", signature);
        return static_cast<bool>(
            openssl("dgst -engine gost -md_gost12_256 -verify signer.pub -signature raw.sig raw.data"));
    };
    const auto standard = provider.rawSign({data, data}, false, {});
    ASSERT_EQ(standard.size(), 2u);
    EXPECT_TRUE(opensslAccepts(standard[0]));
    EXPECT_TRUE(opensslAccepts(standard[1]));

    zs::Bytes velmo = provider.rawSign({data}, true, {}).at(0);
    EXPECT_FALSE(opensslAccepts(velmo));
    std::rotate(velmo.begin(), velmo.begin() + 32, velmo.end());
    EXPECT_TRUE(opensslAccepts(velmo));
}

TEST(CryptoProviderSign, PublicKeyAndSubjectPublicKeyInfoMatchTheCertificate)
{
    for (const KeyRow& row : KEY_ROWS) {
        SCOPED_TRACE(row.name);
        const TestKey& testKey = row.key();
        auto store = std::make_shared<SignStore>(testKey);
        TestProvider provider;
        provider.use(store, store->keyRecord());

        const std::string engine = testKey.gost ? "-engine gost " : "";
        ASSERT_TRUE(openssl("x509 " + engine + "-in " + testKey.certFile + " -pubkey -noout -out spki.pem"));
        ASSERT_TRUE(openssl("pkey " + engine + "-pubin -in spki.pem -outform DER -out spki.der"));
        EXPECT_EQ(provider.getSubjectPublicKeyInfo().derEncoding(), readFile("spki.der"));

        EXPECT_EQ(provider.getPublicKey(KeyByteOrder::X509),
                  testKey.certificate.publicKey(KeyByteOrder::X509));
        EXPECT_EQ(provider.getPublicKey(KeyByteOrder::STORE),
                  testKey.certificate.publicKey(KeyByteOrder::STORE));
        EXPECT_EQ(provider.getPublicKey(KeyByteOrder::X509).gostKey().empty(), !testKey.gost);
    }
}

TEST(CryptoProviderSign, SelfSignedCertificateFromPemAndDerRequests)
{
    for (const KeyRow& row : KEY_ROWS) {
        SCOPED_TRACE(row.name);
        const TestKey& testKey = row.key();
        auto store = std::make_shared<SignStore>(testKey);
        auto key = store->keyRecord();
        TestProvider provider;
        provider.use(store, key);
        const AlgorithmId digest = testKey.gost ? GOST_R_3411_2012_256 : SHA_256;
        const std::string engine = testKey.gost ? "-engine gost " : "";

        Extensions extensions;
        const zs::Bytes der =
            provider.createPkcs10(subject("self " + std::string(row.name)), extensions, true, digest);
        const zs::Bytes pem = pkcs10::der_to_pem(der);
        writeFile("self.req", der);
        ASSERT_TRUE(openssl("req " + engine + "-inform DER -in self.req -verify -noout"));

        ValidityPeriod validity;
        validity.notBefore = Asn1Time(std::string_view("260101000000Z"));
        validity.notAfter = Asn1Time(std::string_view("360101000000Z"));
        const X509 fromDer = provider.createSelfSignedCertificate(der, 0x1122334455667788ULL, validity);
        const X509 fromPem = provider.createSelfSignedCertificate(pem, 0x1122334455667788ULL, validity);

        // The request's own signature went to the verifier, GOST ones to the software slot.
        ASSERT_EQ(provider.verified.size(), 2u);
        const Pkcs10 request(der);
        const auto& call = provider.verified[0];
        EXPECT_EQ(call.data, request.certRequestInfo());
        EXPECT_EQ(call.signature, request.signature());
        EXPECT_EQ(call.publicKey, testKey.certificate.publicKey(KeyByteOrder::X509));
        EXPECT_EQ(call.signAlgorithmOid, request.signAlgorithmOid().toString());
        EXPECT_EQ(call.paramsOid, request.publicKeyInfo().publicKeyParamSet.toString());
        EXPECT_EQ(call.cryptoType, testKey.gost ? "vizizo" : "test");
        EXPECT_FALSE(call.velmo);

        EXPECT_EQ(fromDer.id(), X509::defaultCertId());
        EXPECT_EQ(fromDer.tbsCertificate(), fromPem.tbsCertificate());
        EXPECT_EQ(fromDer.serial(), (zs::Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
        EXPECT_EQ(key->x509(), testKey.certificate);

        // openssl checks the self-signature of each.
        for (const X509* certificate : {&fromDer, &fromPem}) {
            writeFile("self.der", certificate->data());
            ASSERT_TRUE(openssl("x509 " + engine + "-inform DER -in self.der -out self.pem"));
            EXPECT_TRUE(
                openssl("verify " + engine + "-check_ss_sig -partial_chain -CAfile self.pem self.pem"));
        }
    }
}

TEST(CryptoProviderSign, SelfSignedCertificateRefusesForeignAndBadlySignedRequests)
{
    // A request of the RSA key, while the GOST key is current.
    auto rsaStore = std::make_shared<SignStore>(ossltest::rsaKey());
    TestProvider rsaProvider;
    rsaProvider.use(rsaStore, rsaStore->keyRecord());
    Extensions extensions;
    const zs::Bytes foreign = rsaProvider.createPkcs10(subject("foreign"), extensions, true, SHA_256);
    const int rsaSigns = rsaStore->signCalls;

    auto store = std::make_shared<SignStore>(ossltest::gostKey());
    TestProvider provider;
    provider.use(store, store->keyRecord());
    try {
        provider.createSelfSignedCertificate(foreign, 1, ValidityPeriod());
        FAIL() << "foreign request accepted";
    } catch (const InvalidKeyForPkcs10& e) {
        EXPECT_EQ(std::string(e.what()), text("CP-008062"));
    }
    EXPECT_TRUE(provider.verified.empty());
    EXPECT_EQ(store->signCalls, 0);

    rsaProvider.requestVerifies = false;
    try {
        rsaProvider.createSelfSignedCertificate(foreign, 1, ValidityPeriod());
        FAIL() << "badly signed request accepted";
    } catch (const InvalidPkcs10Sign& e) {
        EXPECT_EQ(std::string(e.what()), text("CP-008063"));
    }
    EXPECT_EQ(rsaStore->signCalls, rsaSigns);

    EXPECT_ANY_THROW(provider.createSelfSignedCertificate({0x30, 0x03, 0x02, 0x01}, 1, ValidityPeriod()));
}

TEST(CryptoProviderSign, RequestsOfGost2001KeysAreRefused)
{
    auto store = std::make_shared<SignStore>(ossltest::gostKey());
    auto key = std::make_shared<KeyRecord>("old key", GOST_R_3410_2001, "1.2.643.2.2.35.1", "test", X509());
    TestProvider provider;
    provider.use(store, key);
    const std::string expected = UnsupportedAlgorithm(GOST_R_3410_2001.name()).what();
    Extensions extensions;
    try {
        provider.createPkcs10(subject("old"), extensions, true, GOST_R_3411_1994);
        FAIL() << "request of a GOST R 34.10-2001 key made";
    } catch (const UnsupportedAlgorithm& e) {
        EXPECT_EQ(std::string(e.what()), expected);
        EXPECT_NE(expected.find(GOST_R_3410_2001.name()), std::string::npos);
    }
    EXPECT_THROW(provider.pkcs10Sign({0x30, 0x00}, true, GOST_R_3411_1994), UnsupportedAlgorithm);
    EXPECT_EQ(store->signCalls, 0);
}

TEST(CryptoProviderSign, OperationsNeedAStoreAndAKeyAndConfirmationNeedsTheToken)
{
    TestProvider empty;
    EXPECT_THROW(empty.rawSign({{1}}, false, {}), KeyNotSelected);
    EXPECT_THROW(empty.cmsSign({document("x", false)}, false), KeyStoreNotSelected);
    EXPECT_THROW(empty.getPublicKey(KeyByteOrder::X509), KeyStoreNotSelected);
    EXPECT_THROW(empty.getSubjectPublicKeyInfo(), KeyStoreNotSelected);
    EXPECT_THROW(empty.confirm({1, 2, 3}, {}), KeyStoreNotSelected);

    auto store = std::make_shared<SignStore>(ossltest::gostKey());
    TestProvider provider;
    provider.use(store, store->keyRecord());
    try {
        provider.confirm({1, 2, 3}, {});
        FAIL() << "confirmed without the token";
    } catch (const KeyStoreNotSelected& e) {
        EXPECT_EQ(std::string(e.what()), text(CP_KEY_STORE_NOT_SELECTED.c_str()));
    }
    EXPECT_EQ(store->signCalls, 0);

    provider.forgetKey();
    EXPECT_THROW(provider.rawSign({{1}}, false, {}), KeyNotSelected);
    EXPECT_THROW(provider.cmsSign({document("x", false)}, false), KeyNotSelected);
}

} // namespace provider_cryptoprovidersign_test
