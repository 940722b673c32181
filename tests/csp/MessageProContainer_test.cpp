// The MessagePro container against the stand-in: construction, PIN and password rules, listing,
// key creation and deletion, refusals and the certificate files of a PSE.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "common/Messages.h"
#include "csp/MessageProException.h"
#include "csp/MessageProFactory.h"
#include "csp/MessageProKeyRecord.h"
#include "csp/MessageProPaths.h"
#include "pki/Extensions.h"
#include "pki/Gost3410ECParams.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9.h"
#include "pki/SubjectDN.h"
#include "provider/KeyStoreFactories.h"
#include "tests/csp/MessageProFixture.h"

namespace csp_messageprocontainer_test {

using namespace mespro_test;

namespace {

class MessageProContainerTest : public MessageProFixture
{
};

std::string cached(PasswordType type, const std::string& id)
{
    return mespro::passwordManager()->get(type, id);
}

bool isCached(PasswordType type, const std::string& id)
{
    try {
        (void)mespro::passwordManager()->get(type, id);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string certificateFile(const std::string& name)
{
    return std::string(MORVANE_TEST_DATA "/x509/") + name;
}

void copyTo(const std::string& source, const fs::path& target)
{
    fs::create_directories(target.parent_path());
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
}

// --- construction ---

TEST_F(MessageProContainerTest, EmptyPathWithoutCreateIsRefusedBeforeThePseIsTouched)
{
    const int before = calls("PKCS7Init");
    EXPECT_THROW(MessageProContainer("", false), KeyStoreNotSelected);
    EXPECT_EQ(calls("PKCS7Init"), before);
}

TEST_F(MessageProContainerTest, EmptyPathWithCreateAndNoTokenIsDeviceNotFound)
{
    const int initBefore = calls("PKCS7Init");
    const int finalBefore = calls("PKCS7Final");
    EXPECT_THROW(MessageProContainer("", true), DeviceNotFound);
    // The failed container leaves the library as it found it.
    EXPECT_EQ(calls("PKCS7Init") - initBefore, calls("PKCS7Final") - finalBefore);
}

TEST_F(MessageProContainerTest, PathsNamingKeyFilesAreCutBackToTheirPse)
{
    makeToken("pkcs11_rtpkcs11ecp", "");
    makeToken("rutoken_0001_keys_1.key", "1F2E3D4C");
    struct Case
    {
        std::string given;
        std::string pse;
        std::string id;
    };
    const std::string base = folder("user");
    const Case cases[] = {
        {base + "/keys/k1.key", base, base + "/keys/k1.key"},
        {base + "\\keys\\k1.key", base, base + "\\keys\\k1.key"},
        {base, base, base},
        {"pkcs11:\\rtpkcs11ecp\\00000001.key", "pkcs11:\\rtpkcs11ecp", "pkcs11:\\rtpkcs11ecp"},
        // A token keeps its "/keys/" part: the library resolves it.
        {"rutoken:\\0001/keys/1.key", "rutoken:\\0001/keys/1.key", "0523124044"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        MessageProContainer store(c.given, true);
        EXPECT_EQ(std::string(store.psePath()), c.pse);
        EXPECT_EQ(store.id(), c.id);
        EXPECT_EQ(store.hasPinCode(), mespro::isToken(c.pse));
        EXPECT_TRUE(store.createNew());
    }
}

TEST_F(MessageProContainerTest, OpeningWithoutCreateNeedsThePse)
{
    EXPECT_THROW(MessageProContainer(folder("nothing"), false), KeyStoreNotSelected);
    folderWithKey("pse");
    MessageProContainer store(folder("pse"), false);
    EXPECT_FALSE(store.createNew());
    EXPECT_EQ(store.id(), folder("pse"));
}

TEST_F(MessageProContainerTest, TokenWhoseSerialCannotBeReadIsNotSelected)
{
    EXPECT_THROW(MessageProContainer("rutoken:\\0001", true), KeyStoreNotSelected);
}

TEST_F(MessageProContainerTest, NewTokenContainerTakesTheFirstTokenFound)
{
    makeToken("rutoken_0001", "1F2E3D4C");
    MessageProContainer store("", true);
    EXPECT_EQ(std::string(store.psePath()), "rutoken:\\0001");
    EXPECT_EQ(store.id(), "0523124044");
    EXPECT_TRUE(store.hasPinCode());
}

TEST_F(MessageProContainerTest, ProviderFactoryBuildsTypeSix)
{
    installMessageProKeyStore();
    const auto store = crypto::createKeyStore(KEY_STORE_MESSAGEPRO, folder("pse"), true);
    ASSERT_NE(dynamic_cast<MessageProContainer*>(store.get()), nullptr);
    EXPECT_EQ(store->type(), KEY_STORE_MESSAGEPRO);
    EXPECT_EQ(store->cryptoType(), "messagepro");
}

// --- PIN ---

TEST_F(MessageProContainerTest, FolderHasNoPinAndCachesTheEmptyOne)
{
    MessageProContainer store(folder(), true);
    EXPECT_TRUE(store.isPinSet());
    EXPECT_EQ(store.getCachedPin(), L"");
}

TEST_F(MessageProContainerTest, TokenPinIsTestedAndAWrongOneIsForgotten)
{
    makeToken("rutoken_0001", "1F2E3D4C", "1234");
    MessageProContainer store("rutoken:\\0001", true);
    EXPECT_FALSE(store.isPinSet());

    try {
        store.setPin(L"9999");
        FAIL() << "wrong PIN accepted";
    } catch (const InvalidPassword& error) {
        EXPECT_EQ(error.tries(), 16);
    }
    EXPECT_FALSE(isCached(PasswordType::PIN, "0523124044"));
    EXPECT_FALSE(store.isPinSet());

    store.setPin(L"1234");
    EXPECT_TRUE(store.isPinSet());
    EXPECT_EQ(cached(PasswordType::PIN, "0523124044"), "1234");
}

TEST_F(MessageProContainerTest, Pkcs11PinIsCachedUnderTheRootToo)
{
    makeToken("pkcs11_rtpkcs11ecp_0001", "");
    MessageProContainer store("pkcs11:\\rtpkcs11ecp\\0001", true);
    const int before = calls("PSE_Generation");
    store.setPin(L"4321");
    EXPECT_EQ(calls("PSE_Generation"), before);
    EXPECT_EQ(cached(PasswordType::PIN, "pkcs11:\\rtpkcs11ecp"), "4321");
    EXPECT_EQ(store.getCachedPin(), L"4321");
}

// --- refusals of a new container ---

TEST_F(MessageProContainerTest, NewContainerRefusesKeyOperations)
{
    MessageProContainer store(folder(), true);
    const auto key = std::make_shared<MessageProKeyRecord>("k");
    SubjectDN subject;
    Extensions extensions;
    EXPECT_THROW(store.setKeyPassword(key, PASSWORD), KeyNotSelected);
    EXPECT_THROW(store.changeKeyPass(key, PASSWORD), KeyNotSelected);
    EXPECT_THROW(store.isKeyPasswordSet(key), KeyNotSelected);
    EXPECT_THROW(store.deleteKey(key), KeyNotSelected);
    EXPECT_THROW(store.createPkcs10(key, subject, extensions, true, AlgorithmId()), KeyNotFound);
    EXPECT_THROW(store.findKeyByCertificate({0x01}, true), KeyNotFound);
    EXPECT_THROW(store.findCertificateByKey(key), CertificateNotFound);
    EXPECT_TRUE(store.getKeysList().empty());
}

TEST_F(MessageProContainerTest, SlotsTheStoreDoesNotServe)
{
    MessageProContainer store(folder(), true);
    const auto key = std::make_shared<MessageProKeyRecord>("k");
    EXPECT_THROW(store.changePin(L"1"), FunctionNotImplemented);
    EXPECT_THROW(store.pkcs10Sign(key, {}, true, AlgorithmId()), FunctionNotImplemented);
    EXPECT_THROW(store.setKeyExternalId(key, 1), FunctionNotImplemented);
    EXPECT_THROW(store.changeKeyAlias(key, "x"), FunctionNotImplemented);
    EXPECT_THROW(store.verifySign({}, {}, {}, AlgorithmId(), "", false), FunctionNotImplemented);
    EXPECT_THROW(store.sign(key, {}, false), FunctionNotImplemented);
    EXPECT_THROW(store.importCertificate({}, CERT_USER), FunctionNotImplemented);
    EXPECT_THROW(store.deleteCertificate({}, CERT_USER), FunctionNotImplemented);
    EXPECT_THROW(store.loadCertificates(CERT_OTHER), std::invalid_argument);
    // Without the token module's digests installed there is no engine.
    MessageProContainer::setDigestEngineFactory(nullptr);
    EXPECT_THROW(store.digestEngine(), FunctionNotImplemented);
}

// --- keys ---

TEST_F(MessageProContainerTest, CreateNewKeyMakesTheContainerAnExistingOne)
{
    const auto store = folderWithKey();
    EXPECT_FALSE(store->createNew());
    EXPECT_EQ(store->id(), folder());
    const std::string id = mespro::makePasswordId(folder());
    EXPECT_EQ(cached(PasswordType::CONTAINER, id), "secret-1");
    EXPECT_EQ(cached(PasswordType::KEY, id), "secret-1");

    // Without certificate: alias is the PSE path, algorithm from the library's name, and no certificate.
    const auto key = onlyKey(*store);
    EXPECT_EQ(key->alias(), folder());
    EXPECT_EQ(key->cryptoType(), "messagepro");
    EXPECT_EQ(key->signAlgorithm(), GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN);
    EXPECT_TRUE(key->algParamsOid().empty());
    EXPECT_THROW(key->check(), Gost3410ECParamsEmpty);

    try {
        store->createNewKey("", 0, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, crypto_pro_param::A, "",
                            PASSWORD);
        FAIL() << "second key accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), cp::localization.get("CP-012002"));
    }
}

TEST_F(MessageProContainerTest, FailedCreateNewKeyLeavesTheContainerNew)
{
    MessageProContainer store(folder(), true);
    EXPECT_THROW(
        store.createNewKey("", 0, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, "1.2.3.4", "", PASSWORD),
        Gost3410ECParamsUnsupported);
    EXPECT_TRUE(store.createNew());

    failNext("NewKeysGenerationEx", 5);
    EXPECT_THROW(store.createNewKey("", 0, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                    crypto_pro_param::A, "", PASSWORD),
                 mespro::Exception);
    EXPECT_TRUE(store.createNew());
    EXPECT_TRUE(store.getKeysList().empty());
}

TEST_F(MessageProContainerTest, KeyWithoutCachedPasswordIsListedWithoutAlgorithm)
{
    folderWithKey();
    mespro::passwordManager()->clear();
    MessageProContainer store(folder(), false);
    const auto key = onlyKey(store);
    EXPECT_EQ(key->alias(), folder());
    EXPECT_TRUE(key->signAlgorithm().empty());
    EXPECT_THROW(key->check(), CertificateNotFound);
}

TEST_F(MessageProContainerTest, WrongKeyPasswordIsForgottenAndReportedWithTries)
{
    folderWithKey();
    mespro::passwordManager()->clear();
    MessageProContainer store(folder(), false);
    const auto key = onlyKey(store);
    const std::string id = mespro::makePasswordId(folder());
    mespro::passwordManager()->set(PasswordType::CONTAINER, id, "secret-1");
    try {
        store.setKeyPassword(key, L"wrong");
        FAIL() << "wrong password accepted";
    } catch (const InvalidPassword& error) {
        EXPECT_EQ(error.tries(), 16);
    }
    EXPECT_FALSE(isCached(PasswordType::KEY, id));

    // Another library error is forgotten too and passed on as it is.
    failNext("AddPSEPrivateKey", 5);
    try {
        store.setKeyPassword(key, PASSWORD);
        FAIL() << "library failure hidden";
    } catch (const mespro::Exception& error) {
        EXPECT_EQ(error.code(), 5u);
    }
    EXPECT_FALSE(isCached(PasswordType::KEY, id));
}

TEST_F(MessageProContainerTest, WrongPsePasswordIsInvalidPassword)
{
    folderWithKey();
    mespro::passwordManager()->clear();
    MessageProContainer store(folder(), false);
    EXPECT_THROW(store.setKeyPassword(onlyKey(store), L"wrong"), InvalidPassword);
    EXPECT_FALSE(isCached(PasswordType::CONTAINER, mespro::makePasswordId(folder())));
}

TEST_F(MessageProContainerTest, FailedPsePasswordChangeRestoresTheCachedValue)
{
    const auto store = folderWithKey();
    const std::string id = mespro::makePasswordId(folder());
    // Wrong old password, and a failure of another kind: the value cached before stays.
    EXPECT_THROW(store->pseChangePassword(L"wrong", L"next"), mespro::InitCspError);
    EXPECT_EQ(cached(PasswordType::CONTAINER, id), "secret-1");
    failNext("PSE_ChangePassword", 5);
    EXPECT_THROW(store->pseChangePassword(PASSWORD, L"next"), mespro::Exception);
    EXPECT_EQ(cached(PasswordType::CONTAINER, id), "secret-1");

    // With nothing cached before, nothing stays cached.
    mespro::passwordManager()->clear();
    EXPECT_THROW(store->pseChangePassword(L"wrong", L"next"), mespro::InitCspError);
    EXPECT_FALSE(isCached(PasswordType::CONTAINER, id));

    store->pseChangePassword(PASSWORD, L"next");
    EXPECT_EQ(cached(PasswordType::CONTAINER, id), "next");
}

TEST_F(MessageProContainerTest, PasswordsAreNotSetWithoutCache)
{
    folderWithKey();
    mespro::passwordManager()->clear();
    MessageProContainer store(folder(), false);
    EXPECT_FALSE(store.isPsePasswordSet());
    EXPECT_FALSE(store.isKeyPasswordSet(onlyKey(store)));
    EXPECT_THROW(store.getCachedPassword(""), PasswordRequired);

    mespro::passwordManager()->set(PasswordType::CONTAINER, mespro::makePasswordId(folder()), "secret-1");
    mespro::passwordManager()->set(PasswordType::KEY, mespro::makePasswordId(folder()), "secret-1");
    EXPECT_TRUE(store.isPsePasswordSet());
    EXPECT_TRUE(store.isKeyPasswordSet(onlyKey(store)));
}

TEST_F(MessageProContainerTest, ChangeKeyPassReplacesPseAndKeyPassword)
{
    const auto store = folderWithKey();
    const auto key = onlyKey(*store);
    store->changeKeyPass(key, L"renewed");
    const std::string id = mespro::makePasswordId(folder());
    EXPECT_EQ(cached(PasswordType::CONTAINER, id), "renewed");
    EXPECT_EQ(cached(PasswordType::KEY, id), "renewed");

    // The PSE itself now opens with the new password only.
    char* name =
        mespro::invoke(mespro::getPrivateKeyAlgorithm, folder().c_str(), "renewed", nullptr, "renewed");
    ASSERT_NE(name, nullptr);
    mespro::freeBuffer(name);
    EXPECT_EQ(
        mespro::invoke(mespro::getPrivateKeyAlgorithm, folder().c_str(), "secret-1", nullptr, "secret-1"),
        nullptr);
}

TEST_F(MessageProContainerTest, DeleteKeyWithoutCertificatesErasesThePse)
{
    const auto store = folderWithKey();
    store->deleteKey(onlyKey(*store));
    EXPECT_TRUE(store->createNew());
    EXPECT_TRUE(store->getKeysList().empty());
    EXPECT_EQ(mespro::invoke(mespro::fileExists, (folder() + "/keys/1.key").c_str()), 0);
    EXPECT_FALSE(isCached(PasswordType::KEY, mespro::makePasswordId(folder())));
    // The container is a new one again.
    store->createNewKey("", 0, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, crypto_pro_param::A, "",
                        PASSWORD);
    EXPECT_EQ(store->getKeysList().size(), 1u);
}

TEST_F(MessageProContainerTest, NewTokenPseTakesTheFirstNumberWithoutKey)
{
    for (const char* name : {"rutoken_0001", "rutoken_0002", "rutoken_0003"})
        makeToken(name, "1F2E3D4C", "1234");
    mespro::passwordManager()->set(PasswordType::PIN, "0523124044", "1234");
    for (const char* path : {"rutoken:\\0001", "rutoken:\\0002"}) {
        mespro::checkResponse(mespro::invoke(mespro::pseGeneration, path, nullptr, "other", 0));
        mespro::checkResponse(
            mespro::invoke(mespro::newKeysGenerationEx, path, "other", nullptr, "other", nullptr));
    }

    // The PIN goes to the cache directly: the stand-in's PIN test does not spare an existing PSE.
    MessageProContainer store("", true);
    store.createNewKey("", 0, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, crypto_pro_param::A, "",
                       PASSWORD);
    EXPECT_EQ(std::string(store.psePath()), "rutoken:\\0003");
    EXPECT_EQ(store.id(), "0523124044");
    EXPECT_EQ(cached(PasswordType::KEY, mespro::makePasswordId("rutoken:\\0003")), "secret-1");
    const auto key = onlyKey(store);
    EXPECT_EQ(key->alias(), "0523124044");
    // The other PSEs keep their own keys.
    char* name = mespro::invoke(mespro::getPrivateKeyAlgorithm, "rutoken:\\0001", "other", nullptr, "other");
    ASSERT_NE(name, nullptr);
    mespro::freeBuffer(name);
}

// --- certificates without the library's help ---

TEST_F(MessageProContainerTest, TokenListsNoUserCertificateBeforeImport)
{
    makeToken("rutoken_0001", "1F2E3D4C");
    MessageProContainer store("rutoken:\\0001", true);
    EXPECT_TRUE(store.certificateList(CERT_USER).empty());
    EXPECT_THROW(store.certificateList(CERT_AUTHORITY), FunctionNotImplemented);
    EXPECT_EQ(store.defaultUserCertPath(), "rutoken:\\0001/00ce");
    EXPECT_EQ(store.defaultCaCertPath(), "rutoken:\\0001/cace");
    EXPECT_EQ(store.defaultCrlPath(), "rutoken:\\0001/ffce");
}

TEST_F(MessageProContainerTest, FolderUserCertificateSerialNeedsExactlyOneFile)
{
    MessageProContainer store(folder(), true);
    EXPECT_TRUE(store.certSerial().empty());
    copyTo(certificateFile("gost2012_256_a.der"), m_home / "pse" / "cert.pem");
    MessageProContainer one(folder(), true);
    const zs::Bytes serial = one.certSerial();
    EXPECT_FALSE(serial.empty());
    EXPECT_EQ(serial, X509(filesys::readFile(certificateFile("gost2012_256_a.der"), 0, 0)).serial());

    copyTo(certificateFile("gost2012_512_a.der"), m_home / "pse" / "cert" / "cert2.pem");
    MessageProContainer two(folder(), true);
    EXPECT_TRUE(two.certSerial().empty());
    EXPECT_EQ(two.certificateList(CERT_USER).size(), 2u);
}

TEST_F(MessageProContainerTest, DeleteCertificateRemovesCaAndCrlWhateverTheId)
{
    MessageProContainer store(folder(), true);
    EXPECT_THROW(store.deleteCertificate({0x00}, CERT_AUTHORITY), CertificateNotFound);
    copyTo(certificateFile("gost2012_256_tca.der"), m_home / "pse" / "cacert.pem");
    std::ofstream(m_home / "pse" / "crl.pem") << "crl";
    store.deleteCertificate({0x42}, CERT_AUTHORITY);
    EXPECT_FALSE(fs::exists(m_home / "pse" / "cacert.pem"));
    EXPECT_FALSE(fs::exists(m_home / "pse" / "crl.pem"));
}

TEST_F(MessageProContainerTest, CrlImportIsRefusedOnPkcs11Pse)
{
    makeToken("pkcs11_rtpkcs11ecp", "");
    MessageProContainer store("pkcs11:\\rtpkcs11ecp", true);
    const int before = calls("ConvertEncodedObject");
    EXPECT_THROW(store.importCertificateCrl({0x30, 0x00}), FunctionNotImplemented);
    EXPECT_EQ(calls("ConvertEncodedObject"), before);
}

// --- signing refusals and leftovers ---

TEST_F(MessageProContainerTest, VelmoSignatureWith2001KeyIsRefusedBeforeTheLibrary)
{
    const auto store = folderWithKey();
    auto key = std::make_shared<MessageProKeyRecord>("k");
    key->setSignAlgorithm(GOST_R_3410_2001);
    const int clears = calls("ClearPrivateKeys");
    const int contexts = calls("GetSignCTX");
    EXPECT_THROW(store->cmsSign(key, {pkcs9::Attributes()}, true), FunctionNotImplemented);
    EXPECT_EQ(calls("ClearPrivateKeys"), clears);
    EXPECT_EQ(calls("GetSignCTX"), contexts);
}

TEST_F(MessageProContainerTest, SigningWithoutCertificateIsCertificateNotFound)
{
    const auto store = folderWithKey();
    EXPECT_THROW(store->cmsSign(onlyKey(*store), {pkcs9::Attributes()}, false), CertificateNotFound);
}

TEST_F(MessageProContainerTest, FailedRequestLeavesNoFileAndResetsTheRequestState)
{
    const auto store = folderWithKey();
    char cwd[] = "/tmp/mespro-cwd-XXXXXX";
    ASSERT_NE(mkdtemp(cwd), nullptr);
    const fs::path previous = fs::current_path();
    fs::current_path(cwd);
    SubjectDN subject;
    subject.commonName = "Test";
    Extensions extensions;
    extensions.keyUsage = key_usage::DIGITAL_SIGNATURE;
    const int names = calls("ResetDistinguishedName");
    const int extensionResets = calls("ResetExtensions");
    failNext("MakePSECertificateRequest", 5);
    EXPECT_THROW(store->createPkcs10(onlyKey(*store), subject, extensions, true, AlgorithmId()),
                 std::exception);
    EXPECT_EQ(calls("ResetDistinguishedName"), names + 1);
    EXPECT_EQ(calls("ResetExtensions"), extensionResets + 1);
    fs::current_path(previous);
    EXPECT_TRUE(filesBelow(cwd).empty());
    EXPECT_TRUE(filesBelow(tmpFolder()).empty());
    fs::remove_all(cwd);
}

} // namespace

} // namespace csp_messageprocontainer_test
