// CryptoPro containers through the test CSP: listing, lifecycle, signing checked by OpenSSL, the
// install and random-source checks, and selection through the provider's key-store factories.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <tuple>
#include <vector>

#include "CapiOracle.h"
#include "CapiStubFixture.h"
#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "csp/CryptoApi.h"
#include "csp/CryptoApiBlob.h"
#include "csp/CryptoApiContainer.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiHash.h"
#include "csp/CryptoApiProvider.h"
#include "csp/CryptoProContainer.h"
#include "csp/DigestCryptoApi.h"
#include "gost_testcore.h"
#include "pki/AlgorithmIds.h"
#include "pki/CmsSignUtils.h"
#include "pki/Gost3410ECParams.h"
#include "pki/Pkcs7.h"
#include "provider/CmsSigning.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStoreFactories.h"

namespace csp_cryptoprocontainer_test {

namespace {

const char GOOD_CONFIG[] = "[Random\\CPSD\\Default]\n"
                           "Level = 3\n"
                           "[Random\\Bio_random\\Default]\n"
                           "Level = 4\n"
                           "[Random\\BIO_TUI\\Default]\n"
                           "Level = 5\n";

class CryptoProTest : public capitest::CapiStubTest
{
protected:
    void SetUp() override
    {
        CapiStubTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        cp::localization.setLanguage(Language::ENGLISH);
        writeConfig(GOOD_CONFIG);
        capi::setCryptoProConfigPath((home() / "config64.ini").string());
    }
    void TearDown() override
    {
        capi::setCryptoProConfigPath("/etc/opt/cprocsp/config64.ini");
        cp::localization.setLanguage(Language::RUSSIAN);
        CapiStubTest::TearDown();
    }

    void writeConfig(const std::string& text) const { std::ofstream(home() / "config64.ini") << text; }
    void makeContainer(const std::string& name) const
    {
        std::filesystem::create_directories(home() / "containers" / name);
    }
    capitest::Oracle oracle() const { return capitest::Oracle(home() / "oracle"); }

    // A new container with a GOST R 34.10-2012-256 key on CryptoPro set A.
    std::shared_ptr<CryptoProContainer> containerWithKey(const std::string& alias) const
    {
        auto store = std::make_shared<CryptoProContainer>();
        store->createNewKey(alias, 0, GOST_R_3410_2012_256, "1.2.643.2.2.35.1", "", L"");
        return store;
    }
};

template <typename Body> std::string failureText(Body body)
{
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(CryptoProTest, ContainerListing)
{
    EXPECT_TRUE(capi::availableContainers({}, 0).empty());
    EXPECT_TRUE(capi::availableContainers({75, 80}, 16).empty());

    for (const char* name : {"b", "A", "Z", "a"}) {
        makeContainer(name);
    }
    // The CSP reports them in its own order; both types report all four; type 79 has no provider.
    EXPECT_EQ(capi::availableContainers({75, 80, 79}, 0), (std::vector<std::string>{"A", "Z", "a", "b"}));
    EXPECT_EQ(capi::availableContainers({79, 75}, 16),
              (std::vector<std::string>{"\\\\.\\HDIMAGE\\A", "\\\\.\\HDIMAGE\\Z", "\\\\.\\HDIMAGE\\a",
                                        "\\\\.\\HDIMAGE\\b"}));
    EXPECT_TRUE(capi::availableContainers({79}, 16).empty());

    // A failure in the middle of a type keeps what that type listed.
    controls().failNext("CryptAcquireContextA", 0x80090017);
    EXPECT_EQ(capi::availableContainers({75, 80}, 0).size(), 4u);

    for (const char* id : {"cryptopro", "signalcom", "microsoft", "vipnet"}) {
        EXPECT_TRUE(capi::isCspCryptoType(id)) << id;
    }
    for (const char* id : {"", "CryptoPro", "cryptopro ", "ccom34", "rutoken_2"}) {
        EXPECT_FALSE(capi::isCspCryptoType(id)) << id;
    }
}

TEST_F(CryptoProTest, NewContainerLifecycle)
{
    auto store = std::make_shared<CryptoProContainer>();
    EXPECT_TRUE(std::regex_match(store->id(), std::regex("[0-9A-F]{32}"))) << store->id();
    EXPECT_NE(CryptoProContainer().id(), store->id());
    EXPECT_THROW(store->containerId(), KeyNotFound);
    EXPECT_THROW(store->updateKeysInfo(), KeyNotFound);
    EXPECT_THROW(store->key(), KeyNotFound);
    EXPECT_TRUE(store->certificateList(CERT_USER).empty());
    EXPECT_THROW(store->certificateList(CERT_AUTHORITY), FunctionNotImplemented);

    // RSA keys are refused before the CSP; the container stays new.
    EXPECT_THROW(store->createNewRsaKey("\\\\.\\HDIMAGE\\rsa", 0, L"", 2048), UnsupportedAlgorithm);
    EXPECT_THROW(store->containerId(), KeyNotFound);
    EXPECT_EQ(controls().callCount("CryptGenKey"), 0u);

    store->createNewKey("\\\\.\\HDIMAGE\\first", 0, GOST_R_3410_2012_256, "1.2.643.2.2.35.1", "", L"");
    EXPECT_EQ(controls().lastParamSetOid(), std::string("1.2.643.2.2.35.1"));
    EXPECT_EQ(store->id(), "\\\\.\\HDIMAGE\\first");
    EXPECT_EQ(store->containerId(), store->id());
    const KeyStore::KeyPtr key = store->key();
    EXPECT_EQ(key->alias(), "\\\\.\\HDIMAGE\\first");
    EXPECT_EQ(key->algParamsOid(), "1.2.643.2.2.35.1");
    EXPECT_EQ(key->signAlgorithm(), GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN);
    EXPECT_EQ(key->cryptoType(), "cryptopro");
    EXPECT_TRUE(key->x509().empty());
    EXPECT_EQ(store->getPublicKey(key).size(), 64u);
    EXPECT_TRUE(store->isKeyPasswordSet(key));

    const std::string again = cp::localization.get("CP-012002");
    EXPECT_EQ(failureText([&] {
                  store->createNewKey("\\\\.\\HDIMAGE\\second", 0, GOST_R_3410_2012_256, "1.2.643.2.2.35.1",
                                      "", L"");
              }),
              again);

    // Deleting removes the whole container; the store does not become new again.
    store->deleteKey(key);
    EXPECT_FALSE(std::filesystem::exists(home() / "containers" / "first"));
    EXPECT_TRUE(store->getKeys().empty());
    EXPECT_EQ(failureText([&] {
                  store->createNewKey("\\\\.\\HDIMAGE\\third", 0, GOST_R_3410_2012_256, "1.2.643.2.2.35.1",
                                      "", L"");
              }),
              again);
}

TEST_F(CryptoProTest, KeysOfEachFamilyAndOpeningByName)
{
    struct Case
    {
        const AlgorithmId* algorithm;
        const char* paramSet;
        uint32_t providerType;
        const AlgorithmId* signAlgorithm;
        size_t keySize;
    };
    const Case cases[] = {
        {&GOST_R_3410_2001, "1.2.643.2.2.35.2", 75, &GOST_R_3410_2001, 64},
        {&GOST_R_3410_2012_256, "1.2.643.7.1.2.1.1.1", 80, &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
         64},
        {&GOST_R_3410_2012_512, "1.2.643.7.1.2.1.2.1", 81, &GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN,
         128},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paramSet);
        const std::string alias = "\\\\.\\HDIMAGE\\k" + std::to_string(n++);
        CryptoProContainer created;
        created.createNewKey(alias, 0, *c.algorithm, c.paramSet, "", L"");
        EXPECT_EQ(controls().lastProviderType(), c.providerType);
        const zs::Bytes publicKey = created.getPublicKey(created.key());
        EXPECT_EQ(publicKey.size(), c.keySize);

        CryptoProContainer opened(alias);
        EXPECT_EQ(opened.id(), alias);
        EXPECT_TRUE(opened.getKeys().empty());
        opened.updateKeysInfo();
        ASSERT_EQ(opened.getKeys().size(), 1u);
        const KeyStore::KeyPtr key = opened.key();
        EXPECT_EQ(key->alias(), alias);
        EXPECT_EQ(key->algParamsOid(), c.paramSet);
        EXPECT_EQ(key->signAlgorithm(), *c.signAlgorithm);
        EXPECT_EQ(opened.getPublicKey(key), publicKey);
        EXPECT_EQ(opened.findKeyByCertificate({1, 2, 3}, false), key);
        EXPECT_TRUE(opened.findCertificateByKey(nullptr).empty()) << "no certificate yet";
    }

    // The CSP chooses when no name is given; a name it does not know is an error.
    EXPECT_EQ(CryptoProContainer("").id(), "\\\\.\\HDIMAGE\\k0");
    EXPECT_THROW(CryptoProContainer("\\\\.\\HDIMAGE\\missing"), capi::Error);

    // A container that disappears leaves an empty key list and no error.
    CryptoProContainer vanishing("\\\\.\\HDIMAGE\\k1");
    std::filesystem::remove_all(home() / "containers" / "k1");
    vanishing.updateKeysInfo();
    EXPECT_TRUE(vanishing.getKeys().empty());
}

TEST_F(CryptoProTest, EmptyCspHasNoContainerToChoose)
{
    EXPECT_THROW(CryptoProContainer(""), KeyStoreNotSelected);
}

// The CSP's signature is s then r, each half least significant byte first: sign turns each half.
TEST_F(CryptoProTest, SignReversesEachHalfAndRsaSignKeepsTheBytes)
{
    auto store = containerWithKey("\\\\.\\HDIMAGE\\signer");
    const KeyStore::KeyPtr key = store->key();
    const zs::Bytes data = {'d', 'o', 'c'};
    const zs::Bytes raw = store->rawSign(data, GOST_R_3411_2012_256, false);
    ASSERT_EQ(raw.size(), 64u);

    // The GOST core as the oracle of the byte order: the stores' r || s, each half big-endian; the
    // CSP's bytes are each half the other way round.
    const zs::Bytes signature = store->sign(key, {data}, false).at(0);
    zs::Bytes digest(32);
    ASSERT_EQ(gtc_digest_once(GTC_STREEBOG_256, data.data(), data.size(), digest.data()), GTC_OK);
    const zs::Bytes e(digest.rbegin(), digest.rend());
    const zs::Bytes xy = store->getPublicKey(key);
    const gtc_curve* curve = gtc_curve_by_oid("1.2.643.2.2.35.1");
    EXPECT_EQ(gtc_verify(curve, xy.data(), e.data(), e.size(), signature.data()), GTC_OK);
    EXPECT_EQ(gtc_verify(curve, xy.data(), e.data(), e.size(), capi::reverseHalves(raw).data()), GTC_OK);
    EXPECT_EQ(gtc_verify(curve, xy.data(), e.data(), e.size(), raw.data()), GTC_ERR_INVALID);
    EXPECT_TRUE(store->verifySign(data, signature, xy, key->signAlgorithm(), key->algParamsOid(), false));

    // rsaSign: one algorithm per message, checked before any signature is made.
    controls().reset();
    EXPECT_THROW(store->rsaSign(key, {data, data}, {GOST_R_3411_2012_256}), std::out_of_range);
    EXPECT_EQ(controls().callCount("CryptSignHashA"), 0u);
    const std::vector<zs::Bytes> rsaStyle =
        store->rsaSign(key, {data, data}, {GOST_R_3411_2012_256, GOST_R_3411_2012_256});
    ASSERT_EQ(rsaStyle.size(), 2u);
    EXPECT_FALSE(store->verifySign(data, rsaStyle[0], xy, key->signAlgorithm(), key->algParamsOid(), false));
    EXPECT_TRUE(store->verifySign(data, capi::reverseHalves(rsaStyle[0]), xy, key->signAlgorithm(),
                                  key->algParamsOid(), false));
}

// The key's public key certified by a test CA made with OpenSSL's GOST engine; the CMS message the
// store signs is checked by `openssl cms -verify`.
TEST_F(CryptoProTest, CmsSignatureVerifiedByOpenSsl)
{
    auto store = containerWithKey("\\\\.\\HDIMAGE\\cms");
    const KeyStore::KeyPtr key = store->key();
    const zs::Bytes xy = store->getPublicKey(key);
    uint8_t info[256];
    size_t infoSize = sizeof(info);
    ASSERT_EQ(gtc_subject_public_key_info(GTC_GOST2012_256, gtc_curve_by_oid("1.2.643.2.2.35.1"), xy.data(),
                                          info, &infoSize),
              GTC_OK);

    const capitest::Oracle o = oracle();
    o.write("user.spki.der", zs::Bytes(info, info + infoSize));
    ASSERT_TRUE(
        o.openssl("req -x509 -engine gost -newkey gost2012_256 -pkeyopt paramset:A -nodes -subj /CN=CA "
                  "-days 2 -keyout ca.key -out ca.pem"));
    ASSERT_TRUE(
        o.openssl("req -new -engine gost -newkey gost2012_256 -pkeyopt paramset:A -nodes -subj /CN=user "
                  "-keyout other.key -out user.csr"));
    ASSERT_TRUE(o.openssl("pkey -engine gost -pubin -inform DER -in user.spki.der -out user.pub.pem"));
    ASSERT_TRUE(
        o.openssl("x509 -req -engine gost -in user.csr -force_pubkey user.pub.pem -CA ca.pem -CAkey ca.key "
                  "-set_serial 4242 -days 2 -outform DER -out user.der"));
    const zs::Bytes certificate = o.read("user.der");
    ASSERT_FALSE(certificate.empty());

    EXPECT_EQ(store->importUserCertificate(key, certificate), zs::Bytes{0x00});
    EXPECT_TRUE(key->x509().empty()) << "read back by the next refresh";
    store->updateKeysInfo();
    EXPECT_EQ(key->x509().data(), certificate);
    EXPECT_EQ(store->findCertificateByKey(nullptr).data(), certificate);
    ASSERT_EQ(store->certificateList(CERT_USER).size(), 1u);

    DataForSign document;
    document.data = {'p', 'a', 'y', ' ', '1', '0', '0'};
    document.attached = true;
    document.includeCertificates = true;
    document.addSigningTime = true;
    const X509 x509 = key->x509();
    const std::vector<pkcs9::Attributes> attributes = generateSignedAttributes(
        store, {document, document}, x509, key->digestAlgorithm(), x509.serial(), false);
    const std::vector<Pkcs7> signedObjects = store->cmsSign(key, attributes, false);
    ASSERT_EQ(signedObjects.size(), 2u);
    const std::vector<zs::Bytes> messages = formCms({signedObjects[0]}, {document}, false);
    ASSERT_EQ(messages.size(), 1u);
    o.write("message.der", messages[0]);
    const std::string verify = "openssl cms -verify -engine gost -inform DER -in message.der -CAfile ca.pem "
                               "-purpose any -binary -out verified.bin";
    EXPECT_TRUE(o.openssl(verify.substr(8))) << o.output(verify + " 2>&1 | cat");
    EXPECT_EQ(o.read("verified.bin"), document.data);
}

TEST_F(CryptoProTest, RandomSourceSettings)
{
    struct Case
    {
        const char* name;
        const char* config; // null: no file
        bool passes;
    };
    const Case cases[] = {
        {"CPSD and BIO_TUI only",
         "[Random\\CPSD\\Default]\nLevel = 3\n[Random\\BIO_TUI\\Default]\nLevel = 5\n", false},
        {"another source below BIO_TUI", GOOD_CONFIG, true},
        {"another source at BIO_TUI's level",
         "[Random\\CPSD\\Default]\nLevel = 3\n[Random\\Bio_random\\Default]\nLevel = 5\n"
         "[Random\\BIO_TUI\\Default]\nLevel = 5\n",
         false},
        {"no header", "[Parameters]\nLevel = 1\n", false},
        {"no file", nullptr, false},
        {"empty file", "", false},
        {"BIO_TUI without a level line",
         "[Random\\Bio_random\\Default]\nLevel = 4\n[Random\\BIO_TUI\\Default]\nOther = 1\n", false},
        {"levels compare as text: 10 before 9",
         "[Random\\Bio_random\\Default]\nLevel = 10\n[Random\\BIO_TUI\\Default]\nLevel = 9\n", true},
        {"levels compare as text: BIO_TUI at 10",
         "[Random\\Bio_random\\Default]\nLevel = 9\n"
         "[Random\\BIO_TUI\\Default]\nLevel = 10\n",
         false},
        {"header anywhere in the line, level keys trimmed",
         "x [Random\\Bio_random\\Default] y\n  Level   =  2  \n[Random\\BIO_TUI\\Default]\nLevel=3\n", true},
        {"names are case-sensitive", "[Random\\bio_tui\\Default]\nLevel = 1\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(home() / "config64.ini");
        if (c.config != nullptr) {
            writeConfig(c.config);
        }
        if (c.passes) {
            EXPECT_NO_THROW(CryptoProContainer::checkRndSettings());
            EXPECT_NO_THROW(CryptoProContainer());
        } else {
            EXPECT_THROW(CryptoProContainer::checkRndSettings(), CryptoProRndNotSetted);
            EXPECT_THROW(CryptoProContainer(), CryptoProRndNotSetted);
        }
    }
    // A configuration that cannot be read counts as not configured.
    std::filesystem::remove(home() / "config64.ini");
    std::filesystem::create_directories(home() / "config64.ini");
    EXPECT_THROW(CryptoProContainer::checkRndSettings(), CryptoProRndNotSetted);
}

TEST_F(CryptoProTest, VendorCheck)
{
    struct Case
    {
        const char* vendor;
        bool installed;
    };
    const Case cases[] = {
        {"Crypto-Pro GOST R 34.10-2012 Cryptographic Service Provider", true},
        {"Crypto-Pro", true},
        {"Crypto-ProX GOST", false},
        {"crypto-pro GOST", false},
        {"Other CSP", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vendor);
        std::ofstream(home() / "vendor") << c.vendor;
        if (c.installed) {
            EXPECT_NO_THROW(CryptoProContainer::checkInstalled());
            EXPECT_NO_THROW(capi::checkCspInstalled("cryptopro"));
        } else {
            EXPECT_THROW(CryptoProContainer::checkInstalled(), CryptoProCSPLoadError);
            EXPECT_THROW(CryptoProContainer(), CryptoProCSPLoadError);
        }
    }
    EXPECT_THROW(capi::checkCspInstalled("signalcom"), FunctionNotImplemented);
    controls().failNext("CryptAcquireContextA", 0x80090017);
    EXPECT_THROW(CryptoProContainer::checkInstalled(), CryptoProCSPLoadError);
    capi::setCspLibDir("/nonexistent/");
    EXPECT_THROW(CryptoProContainer::checkInstalled(), CryptoProCSPLoadError);
    capi::setCspLibDir(capitest::STUB_DIR);
}

TEST_F(CryptoProTest, CyrillicAliasInTheDiskReader)
{
    CryptoProContainer store;
    controls().reset();
    EXPECT_THROW(
        store.createNewKey("\\\\.\\HDIMAGE\\ключ", 0, GOST_R_3410_2012_256, "1.2.643.2.2.35.1", "", L""),
        KeyAliasContainCyrillic);
    EXPECT_EQ(controls().callCount("CryptAcquireContextA"), 0u);

    // Another reader's Cyrillic name reaches the CSP (which here has that reader's container too).
    store.createNewKey("\\\\.\\FLASH\\ключ", 0, GOST_R_3410_2012_256, "1.2.643.2.2.35.1", "", L"");
    EXPECT_GT(controls().callCount("CryptAcquireContextA"), 0u);
    EXPECT_EQ(store.key()->alias(), "\\\\.\\HDIMAGE\\ключ");
    EXPECT_EQ(controls().lastContainerName(), std::string("\\\\.\\FLASH\\\xEA\xEB\xFE\xF7"));
}

TEST_F(CryptoProTest, SelectedThroughTheProvidersFactories)
{
    ASSERT_TRUE(crypto::hasKeyStoreFactory(KEY_STORE_CRYPTOPRO));
    const std::shared_ptr<KeyStore> created = crypto::createKeyStore(KEY_STORE_CRYPTOPRO, "", true);
    ASSERT_TRUE(std::dynamic_pointer_cast<CryptoProContainer>(created));
    created->createNewKey("\\\\.\\HDIMAGE\\chosen", 0, GOST_R_3410_2012_256, "1.2.643.2.2.35.1", "", L"");
    const std::shared_ptr<KeyStore> opened =
        crypto::createKeyStore(KEY_STORE_CRYPTOPRO, "\\\\.\\HDIMAGE\\chosen", false);
    EXPECT_EQ(opened->id(), created->id());
    EXPECT_EQ(opened->type(), KEY_STORE_CRYPTOPRO);
    EXPECT_EQ(opened->cryptoType(), "cryptopro");
    EXPECT_THROW(capi::getKeyStore(KEY_STORE_FILE, "", false), KeyStoreNotSelected);
}

} // namespace

namespace {

// A container store over RSA keys: its keys have no parameter-set OID.
class RsaContainer : public capi::Container
{
public:
    explicit RsaContainer(const std::string& name) : capi::Container(name, 24) { setId(name); }
    std::string cryptoType() override { return "microsoft"; }
    KeyStoreType type() override { return KEY_STORE_CAPI; }
    std::shared_ptr<DigestEngine> digestEngine() override { return std::make_shared<DigestCryptoApi>(); }
    bool verifySign(const zs::Bytes&, const zs::Bytes&, const zs::Bytes&, const AlgorithmId&,
                    std::string_view, bool) override
    {
        return false;
    }
    bool isAlgParamsValid(const AlgorithmId&, std::string_view) override { return true; }
    uint8_t signParamsOid() override { return 0; }
    uint8_t keyAliasParam() override { return 6; }
};

zs::Bytes readX509Fixture(const std::string& name)
{
    std::ifstream in(std::string(MORVANE_TEST_DATA "/x509/") + name, std::ios::binary);
    return zs::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Modulus (most significant byte first) of a certificate's RSA key, read by OpenSSL; the fixtures'
// exponent is 65537.
RsaPublicKey opensslRsaKey(const capitest::Oracle& oracle, const std::string& fixture)
{
    std::string modulus = oracle.output("openssl x509 -inform DER -noout -modulus -in '" +
                                        std::string(MORVANE_TEST_DATA "/x509/") + fixture + "'");
    RsaPublicKey key;
    if (modulus.rfind("Modulus=", 0) == 0) {
        key.modulus = conv::hex_to_bytes(modulus.substr(8, modulus.find_first_of("\r\n") - 8));
        key.exponent = 65537;
    }
    return key;
}

} // namespace

// The CSP keeps no certificate with an RSA key; the store finds it in "MY" by the public key, the
// modulus taken in the CSP's order first, then reversed.
TEST_F(CryptoProTest, RsaKeyCertificateFromTheMyStore)
{
    const zs::Bytes certificate = readX509Fixture("rsa_v3.der");
    const RsaPublicKey key = opensslRsaKey(oracle(), "rsa_v3.der");
    ASSERT_FALSE(key.modulus.empty());
    RsaPublicKey reversed = key;
    std::reverse(reversed.modulus.begin(), reversed.modulus.end());
    const char* sha256 = "2.16.840.1.101.3.4.2.1";
    // A blob in the CryptoAPI order, and one whose modulus the CSP hands out the other way round.
    ASSERT_EQ(controls().putKey("lsb", capi::AT_KEYEXCHANGE, capi::makeRsaPublicKeyBlob(key), sha256), 0u);
    ASSERT_EQ(controls().putKey("msb", capi::AT_KEYEXCHANGE, capi::makeRsaPublicKeyBlob(reversed), sha256),
              0u);

    {
        RsaContainer store("lsb");
        store.updateKeysInfo();
        EXPECT_TRUE(store.key()->x509().empty()) << "nothing in MY yet";
    }
    capi::installCertificateToSystemStore(24, "lsb", 1, certificate);
    for (const auto& [name, lookups] : {std::pair{"lsb", 2u}, std::pair{"msb", 1u}}) {
        SCOPED_TRACE(name);
        controls().reset();
        RsaContainer store(name);
        store.updateKeysInfo();
        const KeyStore::KeyPtr record = store.key();
        EXPECT_EQ(record->alias(), name);
        EXPECT_EQ(record->algParamsOid(), "1.2.840.113549.1.1.1");
        EXPECT_EQ(record->signAlgorithm(), SHA256_WITH_RSA_ENCRYPTION);
        EXPECT_EQ(record->x509().data(), certificate);
        EXPECT_EQ(controls().callCount("CertFindCertificateInStore"), lookups);
    }

    // The hash parameter set cannot be read: the algorithm of the parameter set stands in.
    controls().reset();
    RsaContainer store("lsb");
    controls().failNext("CryptGetKeyParam", 0x80090020);
    store.updateKeysInfo();
    EXPECT_EQ(store.key()->signAlgorithm(), findSignAlgorithmIdByParamsId("1.2.840.113549.1.1.1"));
    EXPECT_EQ(store.key()->x509().data(), certificate);

    // A kept certificate that cannot be read leaves the key without one, and nothing is searched.
    std::ofstream(home() / "containers" / "lsb" / "key1.cer", std::ios::binary) << std::string("\x30\x03"
                                                                                               "abc",
                                                                                               5);
    controls().reset();
    store.updateKeysInfo();
    EXPECT_TRUE(store.key()->x509().empty());
    EXPECT_EQ(controls().callCount("CertFindCertificateInStore"), 0u);

    EXPECT_THROW(store.createNewKey("x", 0, GOST_R_3410_2012_256, "1.2.643.2.2.35.1", "", L""),
                 std::runtime_error);
    EXPECT_THROW(capi::getKeySpec(std::make_shared<KeyRecord>("a", GOST_R_3410_2001, "", "", X509())),
                 std::logic_error);
    EXPECT_EQ(capi::getKeySpec(store.key()), 1u);
}

// An RSA key made by OpenSSL, held by the CSP: raw and CMS signatures come out most significant
// byte first and are checked by OpenSSL; cmsSign signs with the SHA variant of each set's message
// digest, whatever the key's own digest.
TEST_F(CryptoProTest, RsaKeySignaturesVerifiedByOpenSsl)
{
    const capitest::Oracle o = oracle();
    ASSERT_TRUE(o.openssl("req -x509 -newkey rsa:2048 -nodes -subj /CN=rsa -days 2 -keyout key.pem "
                          "-outform DER -out cert.der"));
    ASSERT_TRUE(o.openssl("pkey -in key.pem -outform DER -out key.der"));
    ASSERT_TRUE(o.openssl("x509 -inform DER -in cert.der -out cert.pem"));
    ASSERT_TRUE(o.openssl("x509 -in cert.pem -pubkey -noout -out pub.pem"));
    const zs::Bytes certificate = o.read("cert.der");
    ASSERT_EQ(controls().putRsaKey("rsa", capi::AT_KEYEXCHANGE, o.read("key.der"), "2.16.840.1.101.3.4.2.1"),
              0u);
    capi::installCertificateToSystemStore(24, "rsa", 1, certificate);

    const auto store = std::make_shared<RsaContainer>("rsa");
    store->updateKeysInfo();
    const KeyStore::KeyPtr key = store->key();
    ASSERT_EQ(key->signAlgorithm(), SHA256_WITH_RSA_ENCRYPTION);
    ASSERT_EQ(key->x509().data(), certificate);
    std::string modulus = o.output("openssl x509 -in cert.pem -noout -modulus");
    ASSERT_EQ(modulus.rfind("Modulus=", 0), 0u);
    modulus = modulus.substr(8, modulus.find_first_of("\r\n") - 8);
    const RsaPublicKey publicKey = store->getRsaPublicKey(key);
    EXPECT_EQ(conv::bytes_to_hex(publicKey.modulus), modulus);
    EXPECT_EQ(publicKey.exponent, 65537u);

    const zs::Bytes data = {'r', 's', 'a', ' ', 'd', 'a', 't', 'a'};
    o.write("data", data);
    const std::vector<zs::Bytes> raw = store->rsaSign(key, {data, data}, {SHA_256, SHA_512});
    ASSERT_EQ(raw.size(), 2u);
    for (const auto& [signature, name] : {std::pair{raw[0], "sha256"}, std::pair{raw[1], "sha512"}}) {
        SCOPED_TRACE(name);
        o.write("signature", signature);
        EXPECT_TRUE(o.openssl(std::string("dgst -") + name + " -verify pub.pem -signature signature data"));
    }

    DataForSign document;
    document.data = {'r', 's', 'a', ' ', 'c', 'm', 's'};
    document.attached = true;
    document.includeCertificates = true;
    document.digestAlgorithm = SHA_384;
    const X509 x509 = key->x509();
    const std::vector<pkcs9::Attributes> attributes = generateSignedAttributes(
        store, {document, document, document}, x509, key->digestAlgorithm(), x509.serial(), false);
    const std::vector<Pkcs7> signedObjects = store->cmsSign(key, attributes, false);
    ASSERT_EQ(signedObjects.size(), 3u);
    const std::vector<zs::Bytes> messages = formCms({signedObjects[2]}, {document}, false);
    ASSERT_EQ(messages.size(), 1u);
    o.write("message.der", messages[0]);
    const std::string verify =
        "openssl cms -verify -inform DER -in message.der -CAfile cert.pem -purpose any "
        "-binary -out verified.bin";
    EXPECT_TRUE(o.openssl(verify.substr(8))) << o.output(verify + " 2>&1 | cat");
    EXPECT_EQ(o.read("verified.bin"), document.data);
    const std::string printed = o.output("openssl cms -cmsout -print -inform DER -in message.der");
    EXPECT_NE(printed.find("sha384"), std::string::npos) << printed;
}

namespace {

// Hands out its text, then fails the read as a disk error would.
class FailingAfterText : public std::streambuf
{
public:
    explicit FailingAfterText(std::string text) : m_text(std::move(text))
    {
        setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
    }

protected:
    int_type underflow() override { throw std::runtime_error("read error"); }

private:
    std::string m_text;
};

} // namespace

// A read error is "not configured", even after a usable source was read.
TEST_F(CryptoProTest, RandomSourceReadErrorFailsClosed)
{
    std::istringstream whole("[Random\\Bio_random\\Default]\nLevel = 4\n");
    EXPECT_NO_THROW(CryptoProContainer::checkRndSettings(whole));
    FailingAfterText broken("[Random\\Bio_random\\Default]\nLevel = 4\n");
    std::istream config(&broken);
    EXPECT_THROW(CryptoProContainer::checkRndSettings(config), CryptoProRndNotSetted);
}

// The Velmo flag picks the GOST R 34.11-94 parameter set of a 2001 key's digest: the test set with
// it, the CSP's default (CryptoPro) set without. The signature is checked against the GOST core's
// digest of each set.
TEST_F(CryptoProTest, VelmoFlagChoosesTheGost94ParameterSet)
{
    CryptoProContainer store;
    store.createNewKey("\\\\.\\HDIMAGE\\k2001", 0, GOST_R_3410_2001, "1.2.643.2.2.35.1", "", L"");
    const KeyStore::KeyPtr key = store.key();
    ASSERT_EQ(key->digestAlgorithm(), GOST_R_3411_1994);
    const zs::Bytes xy = store.getPublicKey(key);
    const zs::Bytes data = {'v', 'e', 'l', 'm', 'o'};
    for (const auto& [velmo, set, digestId] : {std::tuple{true, "1.2.643.2.2.30.0", GTC_GOST94_TEST},
                                               std::tuple{false, "", GTC_GOST94_CRYPTOPRO}}) {
        SCOPED_TRACE(velmo);
        controls().reset();
        const zs::Bytes signature = store.sign(key, {data}, velmo).at(0);
        EXPECT_EQ(controls().lastHashParamSet(), set);
        zs::Bytes digest(32);
        ASSERT_EQ(gtc_digest_once(digestId, data.data(), data.size(), digest.data()), GTC_OK);
        const zs::Bytes e(digest.rbegin(), digest.rend());
        EXPECT_EQ(
            gtc_verify(gtc_curve_by_oid("1.2.643.2.2.35.1"), xy.data(), e.data(), e.size(), signature.data()),
            GTC_OK);
    }
}

} // namespace csp_cryptoprocontainer_test
