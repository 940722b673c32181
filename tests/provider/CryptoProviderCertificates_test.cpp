// Certificate import, deletion, listing and key selection by certificate through the provider, over
// a store that records what reaches it; certificates made by OpenSSL.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Base64.h"
#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/Pem.h"
#include "pki/X509.h"
#include "provider/CryptoProviderRU.h"
#include "tests/pki/OpenSslKeyStore.h"
#include "tests/provider/StubKeyStore.h"

namespace provider_cryptoprovidercertificates_test {

namespace {

// One GOST key, the key of ossltest::gostKey(); ids are the last four bytes of the DER.
class CertificateStore : public StubKeyStore
{
public:
    CertificateStore()
    {
        key = std::make_shared<KeyRecord>("key", GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                          "1.2.643.7.1.2.1.1.1", "test", X509());
        addKeyRecord(key);
    }

    static zs::Bytes idOf(const zs::Bytes& der) { return zs::Bytes(der.end() - 4, der.end()); }

    KeyStoreType type() override { return storeType; }
    zs::Bytes getPublicKey(const KeyPtr&) override
    {
        return ossltest::gostKey().certificate.publicKey(KeyByteOrder::STORE).gostKey();
    }
    zs::Bytes importUserCertificate(const KeyPtr&, const zs::Bytes& der) override
    {
        imported.push_back(der);
        userCertificates.push_back(X509(idOf(der), der));
        return idOf(der);
    }
    void deleteUserCertificate(const KeyPtr&) override { ++userDeletions; }
    zs::Bytes importCertificate(const zs::Bytes& der, CertType) override
    {
        imported.push_back(der);
        return idOf(der);
    }
    void deleteCertificate(const zs::Bytes& id, CertType) override { deleted.push_back(id); }
    void importCertificateCrl(const zs::Bytes& crl) override { crls.push_back(crl); }
    KeyPtr findKeyByCertificate(const zs::Bytes&, bool) override { return key; }
    std::vector<X509> certificateList(CertType certType) override
    {
        return certType == CERT_USER ? userCertificates : std::vector<X509>{};
    }

    KeyStoreType storeType = KEY_STORE_FILE;
    KeyPtr key;
    std::vector<zs::Bytes> imported;
    std::vector<zs::Bytes> deleted;
    std::vector<zs::Bytes> crls;
    std::vector<X509> userCertificates;
    int userDeletions = 0;
};

// A provider with the store selected and its key current; the key description is the alias only.
class Provider : public CryptoProviderRU
{
public:
    explicit Provider(const std::shared_ptr<KeyStore>& store, const std::string& alias = "key")
    {
        cacheKeyStore("store", store, true);
        setKeyStoreId("store");
        setCurrentKeyAlias(alias);
    }
    KeyInfo getKeyInfo() override
    {
        KeyInfo info;
        info.alias = currentKeyAlias();
        return info;
    }
    std::string alias() const { return currentKeyAlias(); }
};

zs::Bytes pemOf(const X509& certificate)
{
    return conv::x509_to_pem(certificate.data());
}

class CryptoProviderCertificatesTest : public ::testing::Test
{
protected:
    void SetUp() override { cp::localization.setLanguage(Language::ENGLISH); }

    std::shared_ptr<CertificateStore> store = std::make_shared<CertificateStore>();
    Provider provider{store};
};

TEST_F(CryptoProviderCertificatesTest, UserCertificateAsPemOrDerGetsTheSameId)
{
    const X509& certificate = ossltest::gostKey().certificate;
    const zs::Bytes fromDer = provider.importCertificate(certificate.data(), CERT_USER);
    const zs::Bytes fromPem = provider.importCertificate(pemOf(certificate), CERT_USER);
    EXPECT_EQ(fromDer, CertificateStore::idOf(certificate.data()));
    EXPECT_EQ(fromPem, fromDer);
    ASSERT_EQ(store->imported.size(), 2u);
    EXPECT_EQ(store->imported[1], certificate.data());
    EXPECT_EQ(store->key->x509(), certificate);
    EXPECT_EQ(store->key->x509().id(), fromDer);
    EXPECT_EQ(provider.getCertificate(), certificate);
}

TEST_F(CryptoProviderCertificatesTest, UserCertificateOfAnotherKeyIsRefused)
{
    try {
        provider.importCertificate(ossltest::rsaKey().certificate.data(), CERT_USER);
        FAIL() << "imported";
    } catch (const InvalidKeyForCertificate& e) {
        EXPECT_STREQ(e.what(), cp::localization.text("CP-008059"));
    }
    EXPECT_TRUE(store->imported.empty());
    EXPECT_TRUE(store->key->x509().empty());

    // A MessagePro container binds whatever it is given.
    store->storeType = KEY_STORE_MESSAGEPRO;
    EXPECT_FALSE(provider.importCertificate(ossltest::rsaKey().certificate.data(), CERT_USER).empty());
    EXPECT_EQ(provider.alias(), "key");
}

TEST_F(CryptoProviderCertificatesTest, UserCertificateNeedsAChangeableKey)
{
    store->key->setIsChangeable(false);
    EXPECT_THROW(provider.importCertificate(ossltest::gostKey().certificate.data(), CERT_USER), AccessDenied);
    EXPECT_THROW(provider.deleteCertificate({1}, CERT_USER), AccessDenied);
    EXPECT_EQ(store->userDeletions, 0);
}

TEST_F(CryptoProviderCertificatesTest, OtherCertificatesAndRevocationLists)
{
    const X509& certificate = ossltest::rsaKey().certificate;
    const zs::Bytes id = provider.importCertificate(pemOf(certificate), CERT_OTHER);
    EXPECT_EQ(id, CertificateStore::idOf(certificate.data()));
    EXPECT_EQ(store->imported.at(0), certificate.data());

    const zs::Bytes crl{0x30, 0x03, 0x02, 0x01, 0x07};
    const std::string body = conv::binary_to_base64(crl);
    const std::string pem = "-----BEGIN X509 CRL-----\n" + body + "\n-----END X509 CRL-----\n";
    EXPECT_TRUE(provider.importCertificate(zs::Bytes(pem.begin(), pem.end()), CERT_CRL).empty());
    EXPECT_TRUE(provider.importCertificate(crl, CERT_CRL).empty());
    ASSERT_EQ(store->crls.size(), 2u);
    EXPECT_EQ(store->crls[0], crl);
    EXPECT_EQ(store->crls[1], crl);

    provider.deleteCertificate(id, CERT_OTHER);
    ASSERT_EQ(store->deleted.size(), 1u);
    EXPECT_EQ(store->deleted[0], id);
}

TEST_F(CryptoProviderCertificatesTest, DeletingTheUserCertificateUnbindsTheKey)
{
    const zs::Bytes id = provider.importCertificate(ossltest::gostKey().certificate.data(), CERT_USER);
    provider.deleteCertificate({0x77}, CERT_USER);
    EXPECT_EQ(store->userDeletions, 1);
    EXPECT_TRUE(store->deleted.empty()); // the id is not the store's business here
    EXPECT_TRUE(store->key->x509().empty());
    EXPECT_TRUE(provider.getCertificate().empty());
    (void)id;
}

TEST_F(CryptoProviderCertificatesTest, KeySelectedByItsCertificate)
{
    const zs::Bytes id = provider.importCertificate(ossltest::gostKey().certificate.data(), CERT_USER);
    provider.forgetKey();
    EXPECT_TRUE(provider.getCertificate().empty());
    EXPECT_EQ(provider.setKeyByCertificate(id).alias, "key");
    EXPECT_EQ(provider.alias(), "key");

    provider.forgetKey();
    try {
        provider.setKeyByCertificate({9, 9, 9});
        FAIL() << "selected";
    } catch (const CertificateNotFound& e) {
        EXPECT_STREQ(e.what(), cp::localization.text("CP-008018"));
    }
    EXPECT_EQ(provider.alias(), "");
}

TEST_F(CryptoProviderCertificatesTest, NothingSelected)
{
    CryptoProviderRU empty;
    EXPECT_TRUE(empty.getCertificate().empty());
    EXPECT_THROW(empty.importCertificate(ossltest::gostKey().certificate.data(), CERT_OTHER),
                 KeyStoreNotSelected);
    EXPECT_THROW(empty.certificates(CERT_USER), KeyStoreNotSelected);
    Provider noKey(store, "");
    EXPECT_THROW(noKey.importCertificate(ossltest::gostKey().certificate.data(), CERT_USER), KeyNotSelected);
    EXPECT_THROW(empty.verifyDetachedSign({1}, {0x30, 0x00}, "zqt", false, PublicKey(zs::Bytes()), ""),
                 std::exception);
    try {
        empty.verifyRawSign({1}, {2}, PublicKey(zs::Bytes(64, 1)), "1.2.643.7.1.1.3.2", "1.2.643.7.1.2.1.1.1",
                            "zqt", false);
        FAIL() << "verified";
    } catch (const FunctionNotImplemented& e) {
        EXPECT_STREQ(e.what(), cp::localization.text("CP-008053"));
    }
    try {
        empty.verifyRawSign({1}, {2}, PublicKey(zs::Bytes(64, 1)), "1.2.643.7.1.1.3.2", "", "messagepro",
                            false);
        FAIL() << "verified";
    } catch (const KeyStoreNotSelected&) {
    }
}

} // namespace

} // namespace provider_cryptoprovidercertificates_test
