// The Quorra token's CryptoCom keys and certificates: the token on the card bench (status, PIN
// tries), its PKCS#11 module as the stand-in module built as "libquorra-pkcs.so", keys in the
// CryptoCom stand-in. Signatures are checked by OpenSSL's GOST engine, certificates made by OpenSSL.

#include "jni/QuorraCcom.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "common/Pkcs11Exception.h"
#include "filestore/CComAlgorithms.h"
#include "filestore/CryptoComError.h"
#include "filestore/QuorraPkcs11Path.h"
#include "provider/KeyRecord.h"
#include "provider/MetaInfoContainer.h"
#include "quorra/QuorraToken.h"
#include "tests/filestore/FileKeyStoreFixture.h"
#include "tests/tokens/Pkcs11TestSupport.h"
#include "tokens/Pkcs11Helper.h"
#include "tokens/QuorraStores.h"
#include "vcard/BenchTest.h"

namespace jni_quorraccom_test {

using namespace filestoretest;

namespace {

constexpr CK_ATTRIBUTE_TYPE VENDOR_ATTRIBUTE = 0x80000000UL;
const std::wstring PIN = L"1234";
const AlgorithmId SIGN_ALGORITHM = GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN;

std::string moduleFolder()
{
    return p11test::binaryDir() + "/testbed/p11stub";
}

zs::Bytes bytes(std::string_view text)
{
    return zs::Bytes(text.begin(), text.end());
}

class QuorraCcomTest : public vcard::BenchTest
{
protected:
    void SetUp() override
    {
        vcard::BenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!defaultInstanceIs("ccom34")) {
            GTEST_SKIP() << "the default CryptoCom instance is another build in this process";
        }
        token = std::make_shared<quorra_card::Token>();
        card = insert(quorra_card::Token::makeCard(token));
        stub = std::make_unique<p11test::StubControl>(p11test::stubPath("quorra-pkcs"));
        stub->reset();
        setQuorraPkcs11Path(moduleFolder());
        store = std::make_shared<QuorraCcom>(bench().reader(0));
        stub->configure(1, "serial", store->id().c_str());
        store->setCachedPin(PIN);
    }

    void TearDown() override
    {
        store.reset();
        setQuorraPkcs11Path("");
        ccom::resetExpectedDigests();
        vcard::BenchTest::TearDown();
    }

    void initPse(QuorraCcom& target)
    {
        for (int round = 0; target.needInitRND(); ++round) {
            ASSERT_LT(round, 3) << "random initialisation does not end";
            target.initRND(keyPress);
        }
    }

    KeyStore::KeyPtr makeKey(const std::string& alias, QuorraCcom* target = nullptr)
    {
        QuorraCcom& where = target != nullptr ? *target : *store;
        initPse(where);
        where.createNewKey(alias, 7, SIGN_ALGORITHM, PARAMS_OID, "", PASSWORD);
        return where.getKeys().at(alias);
    }

    // An attribute read in a session of its own.
    zs::Bytes value(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type = CKA_VALUE)
    {
        return tokenSession()->readAttribute(object, type);
    }

    // A session of the test's own on the module (the token allows one login at a time: never
    // held across a call of the store).
    std::shared_ptr<pkcs11::Helper> tokenSession()
    {
        return std::make_shared<pkcs11::Helper>(Pkcs11::instance(moduleFolder() + "/libquorra-pkcs.so", true),
                                                store->id(), pkcs11::USER, p11test::bytes("1234"));
    }

    std::vector<CK_OBJECT_HANDLE> find(const pkcs11::Template& query)
    {
        return tokenSession()->findObjects(query);
    }

    std::vector<CK_OBJECT_HANDLE> secretKeyObjects(const std::string& alias)
    {
        const zs::Bytes label = bytes(alias);
        return find(
            {pkcs11::attribute(CKA_LABEL, label), pkcs11::attribute(VENDOR_ATTRIBUTE, pkcs11::TRUE_VALUE)});
    }

    std::vector<CK_OBJECT_HANDLE> certificateObjects(const std::string& alias)
    {
        const zs::Bytes id = bytes(alias);
        return find({pkcs11::attribute(CKA_ID, id), pkcs11::attribute(CKA_CLASS, pkcs11::CERTIFICATE_VALUE)});
    }

    // The failed-attempt counter in the key-record object.
    uint8_t failedTries(const std::string& alias)
    {
        const auto session = tokenSession();
        return MetaInfoContainer(session->readAttribute(session->metaObjectId(alias, true), CKA_VALUE), false)
            .failedTries();
    }

    zs::Bytes opensslCertificate(const std::string& serial) const
    {
        const std::string out = m_folder.file("made" + serial + ".der");
        int status = 0;
        testutil::run("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + m_folder.file("made.key") +
                          "' -subj /CN=made -days 2 -set_serial " + serial + " -outform DER -out '" + out +
                          "' 2>/dev/null",
                      &status);
        if (status != 0) {
            throw std::runtime_error("openssl req failed");
        }
        return readAll(out);
    }

    ccomtest::StandIn ccomStandIn;
    TempFolder m_folder;
    std::shared_ptr<quorra_card::Token> token;
    std::shared_ptr<vcard::Card> card;
    std::unique_ptr<p11test::StubControl> stub;
    std::shared_ptr<QuorraCcom> store;
};

TEST_F(QuorraCcomTest, ModuleFromFolderOrBareNameAndOneReloadForAHiddenToken)
{
    struct Case
    {
        std::string folder;
        bool loads;
    };
    // The bare name is found through the library path; a folder is used as given.
    for (const Case& c : {Case{"", true}, Case{moduleFolder(), true}, Case{m_folder.path(), false}}) {
        SCOPED_TRACE(c.folder);
        setQuorraPkcs11Path(c.folder);
        if (c.loads) {
            EXPECT_NE(store->createPkcs11Session(PIN, true), nullptr);
        } else {
            EXPECT_THROW(store->createPkcs11Session(PIN, true), Pkcs11LoadError);
        }
    }

    setQuorraPkcs11Path(moduleFolder());
    const unsigned long listed = stub->calls("C_GetSlotList");
    stub->hideSlots(1);
    EXPECT_NE(store->createPkcs11Session(PIN, true), nullptr);
    // Two listings (size, then ids each): the hidden one and the one of the reloaded module.
    EXPECT_EQ(stub->calls("C_GetSlotList") - listed, 4u);

    stub->hideSlots(100);
    const unsigned long before = stub->calls("C_GetSlotList");
    EXPECT_THROW(store->createPkcs11Session(PIN, true), DeviceNotFound);
    EXPECT_EQ(stub->calls("C_GetSlotList") - before, 4u) << "exactly one reload";
    stub->hideSlots(0);
}

TEST_F(QuorraCcomTest, WrongPinAnswersWithTheTokensTries)
{
    token->update([](quorra_card::State& state) { state.tries = 7; });
    try {
        store->createPkcs11Session(L"9999", true);
        ADD_FAILURE() << "wrong PIN accepted";
    } catch (const InvalidPassword& error) {
        EXPECT_EQ(error.tries(), 7);
    }
    EXPECT_EQ(stub->input("C_Login", 0), p11test::bytes("9999"));
    EXPECT_EQ(stub->sessions(false), 0u) << "the failed session is closed";

    token->update([](quorra_card::State& state) { state.tries = 0; });
    EXPECT_THROW(store->createPkcs11Session(L"9999", true), PinBlocked);
    // The PIN goes to the module as UTF-8.
    EXPECT_THROW(store->createPkcs11Session(L"пин1", true), PinBlocked);
    EXPECT_EQ(stub->input("C_Login", 0), p11test::bytes("пин1"));

    const unsigned long opened = stub->calls("C_OpenSession");
    EXPECT_THROW(store->createPkcs11Session(L"", true), PinLengthRange);
    EXPECT_EQ(stub->calls("C_OpenSession"), opened);
}

TEST_F(QuorraCcomTest, PasswordCounterOnTheToken)
{
    const KeyStore::KeyPtr key = makeKey("main");

    // A correct password after three failures resets the counter.
    for (int i = 0; i < 3; ++i) {
        EXPECT_THROW(store->setKeyPassword(key, L"wrong"), InvalidPassword);
    }
    EXPECT_EQ(failedTries("main"), 3);
    store->setKeyPassword(key, PASSWORD);
    EXPECT_EQ(failedTries("main"), 0);
    EXPECT_EQ(store->getCachedPassword("main"), PASSWORD);

    for (int remaining = 15; remaining >= 1; --remaining) {
        try {
            store->setKeyPassword(key, L"wrong");
            ADD_FAILURE() << "wrong password accepted";
        } catch (const InvalidPassword& error) {
            EXPECT_EQ(error.tries(), remaining);
        }
    }
    EXPECT_THROW(store->getCachedPassword("main"), PasswordRequired) << "a failed check drops the password";
    EXPECT_THROW(store->setKeyPassword(key, L"wrong"), KeyBlocked);
    EXPECT_EQ(failedTries("main"), 16);

    // Refused without asking the library, even with the right password.
    const int reads = ccomStandIn.calls("CCOM_PrivateKeyRead");
    EXPECT_THROW(store->setKeyPassword(key, PASSWORD), KeyBlocked);
    EXPECT_EQ(ccomStandIn.calls("CCOM_PrivateKeyRead"), reads);
    EXPECT_EQ(failedTries("main"), 16);

    // Another client's store sees the same counter.
    QuorraCcom other(bench().reader(0));
    other.setCachedPin(PIN);
    other.updateKeysInfo();
    EXPECT_THROW(other.setKeyPassword(other.getKeys().at("main"), PASSWORD), KeyBlocked);

    EXPECT_THROW(other.setKeyPassword(other.getKeys().at("main"), L""), PasswordRequired);
}

TEST_F(QuorraCcomTest, RandomInitialisationCreatesThePseObject)
{
    const zs::Bytes label = QuorraCcom::CCOM_PSE_LABEL;
    EXPECT_TRUE(store->needInitRND());
    EXPECT_THROW(store->createNewKey("k", 7, SIGN_ALGORITHM, PARAMS_OID, "", PASSWORD),
                 ccom::ctx::PseNotInitialized);
    store->initRND(keyPress);
    const auto pse = find({pkcs11::attribute(CKA_LABEL, label)});
    ASSERT_EQ(pse.size(), 1u);
    EXPECT_EQ(value(pse.front(), CKA_APPLICATION), pkcs11::VELMO2_VALUE);
    EXPECT_FALSE(store->needInitRND());

    // A second initialisation replaces the value instead of adding an object.
    store->initRND(keyPress);
    EXPECT_EQ(find({pkcs11::attribute(CKA_LABEL, label)}).size(), 1u);
}

TEST_F(QuorraCcomTest, SignaturesInItemOrderVerifiedByOpenSsl)
{
    const KeyStore::KeyPtr key = makeKey("main");
    const zs::Bytes publicKey = store->getPublicKey(key);
    const std::vector<zs::Bytes> items = {bytes("first"), bytes("second item"), zs::Bytes(300, 0x5A)};
    const std::vector<zs::Bytes> signatures = store->sign(key, items, false);
    ASSERT_EQ(signatures.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_TRUE(opensslVerifies(m_folder, items[i], signatures[i], publicKey)) << i;
        EXPECT_TRUE(store->verifySign(items[i], signatures[i], publicKey, SIGN_ALGORITHM, PARAMS_OID, false));
    }
    EXPECT_FALSE(opensslVerifies(m_folder, items[1], signatures[0], publicKey));
    EXPECT_TRUE(store->sign(key, {}, false).empty());

    // The key record on the token names the key for another client.
    QuorraCcom other(bench().reader(0));
    other.setCachedPin(PIN);
    other.setCachedPassword("main", PASSWORD);
    other.updateKeysInfo();
    const KeyStore::KeyPtr listed = other.getKeys().at("main");
    EXPECT_EQ(listed->systemId(), 7);
    EXPECT_EQ(listed->algParamsOid(), PARAMS_OID);
    EXPECT_EQ(other.getPublicKey(listed), publicKey);
    const zs::Bytes signature = other.sign(listed, {bytes("other")}, false).at(0);
    EXPECT_TRUE(opensslVerifies(m_folder, bytes("other"), signature, publicKey));
}

TEST_F(QuorraCcomTest, ChangedPasswordLeavesOnlyTheNewBlob)
{
    const KeyStore::KeyPtr key = makeKey("main");
    const zs::Bytes oldBlob = value(secretKeyObjects("main").at(0));
    store->changeKeyPass(key, L"new password");
    const auto objects = secretKeyObjects("main");
    ASSERT_EQ(objects.size(), 1u);
    const zs::Bytes newBlob = value(objects.front());
    EXPECT_NE(newBlob, oldBlob);

    const zs::Bytes publicKey = store->getPublicKey(key);
    EXPECT_TRUE(
        opensslVerifies(m_folder, bytes("x"), store->sign(key, {bytes("x")}, false).at(0), publicKey));

    // A fresh client: the old password no longer opens the key, the new one does.
    QuorraCcom other(bench().reader(0));
    other.setCachedPin(PIN);
    other.updateKeysInfo();
    EXPECT_THROW(other.setKeyPassword(other.getKeys().at("main"), PASSWORD), InvalidPassword);
    EXPECT_NO_THROW(other.setKeyPassword(other.getKeys().at("main"), L"new password"));
}

TEST_F(QuorraCcomTest, FullTokenLeavesNoObjectsOfTheKey)
{
    initPse(*store);
    struct Case
    {
        const char* function;
        CK_ATTRIBUTE_TYPE attribute;
    };
    // The key-record object refused; its value refused after both objects exist.
    for (const Case& c : {Case{"C_CreateObject", CKA_PRIVATE}, Case{"C_SetAttributeValue", CKA_VALUE}}) {
        SCOPED_TRACE(c.function);
        const unsigned long objects = stub->objects();
        stub->inject(c.function, CKR_DEVICE_MEMORY, 1, c.attribute);
        EXPECT_THROW(store->createNewKey("main", 7, SIGN_ALGORITHM, PARAMS_OID, "", L"first"), CardIsFull);
        EXPECT_EQ(stub->objects(), objects);
        EXPECT_TRUE(store->getKeys().empty());
    }

    // A later key of the alias is read from its own object.
    const KeyStore::KeyPtr key = makeKey("main");
    QuorraCcom other(bench().reader(0));
    other.setCachedPin(PIN);
    other.updateKeysInfo();
    EXPECT_NO_THROW(other.setKeyPassword(other.getKeys().at("main"), PASSWORD));
    EXPECT_EQ(other.getPublicKey(other.getKeys().at("main")), store->getPublicKey(key));
}

TEST_F(QuorraCcomTest, KeyListSkipsACorruptRecordAndFollowsChanges)
{
    makeKey("first");
    const KeyStore::KeyPtr second = makeKey("second");
    {
        const auto session = tokenSession();
        session->writeAttribute(session->metaObjectId("first", true), bytes("not a record"), CKA_VALUE);
    }

    store->updateKeysInfo();
    const auto keys = store->getKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.begin()->first, "second");
    // A record that does not parse refuses the password check.
    try {
        store->verifyKeyPassword(*store->createPkcs11Session(PIN, true), "first", bytes("blob"), PASSWORD);
        ADD_FAILURE() << "corrupt record accepted";
    } catch (const DeviceError& error) {
        EXPECT_EQ(error.code(), 0x6982);
    }

    store->setKeyExternalId(keys.begin()->second, 0x1122334455ULL);
    EXPECT_EQ(store->getKeys().at("second")->externalId(), 0x1122334455ULL);
    EXPECT_THROW(store->changeKeyAlias(second, "third"), FunctionNotImplemented);
}

TEST_F(QuorraCcomTest, DeleteKeyRemovesWhatIsLeft)
{
    const KeyStore::KeyPtr key = makeKey("main");
    store->importUserCertificate(key, opensslCertificate("5"));
    tokenSession()->deleteMetaInfo("main", true); // already gone: the rest still goes
    const unsigned long pseOnly = 1;

    store->deleteKey(key);
    EXPECT_EQ(stub->objects(), pseOnly);
    EXPECT_TRUE(store->getKeys().empty());
    EXPECT_TRUE(secretKeyObjects("main").empty());
    EXPECT_TRUE(certificateObjects("main").empty());
}

TEST_F(QuorraCcomTest, CertificateReplacedAndKeptOnBadInput)
{
    const KeyStore::KeyPtr key = makeKey("main");
    EXPECT_TRUE(store->certificateList(CERT_USER).empty());
    const zs::Bytes first = opensslCertificate("11");
    const zs::Bytes second = opensslCertificate("12");
    EXPECT_EQ(store->importUserCertificate(key, first), bytes("main"));
    EXPECT_EQ(store->importUserCertificate(key, second), bytes("main"));
    auto objects = certificateObjects("main");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(value(objects.front()), second);
    EXPECT_EQ(value(objects.front(), CKA_SERIAL_NUMBER), zs::Bytes{12});

    zs::Bytes broken(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(second.size() / 2));
    EXPECT_ANY_THROW(store->importUserCertificate(key, broken));
    objects = certificateObjects("main");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(value(objects.front()), second);

    // A certificate object that holds no certificate is left out of the list.
    const zs::Bytes junkId = bytes("junk");
    const zs::Bytes junk = bytes("not DER");
    tokenSession()->createObject(
        {pkcs11::attribute(CKA_TOKEN, pkcs11::TRUE_VALUE), pkcs11::attribute(CKA_ID, junkId),
         pkcs11::attribute(CKA_CLASS, pkcs11::CERTIFICATE_VALUE), pkcs11::attribute(CKA_VALUE, junk)});
    const auto list = store->certificateList(CERT_USER);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().id(), bytes("main"));
    EXPECT_EQ(list.front().data(), second);
    EXPECT_EQ(store->findCertificateByKey(key).data(), second);

    const unsigned long opened = stub->calls("C_OpenSession");
    EXPECT_THROW(store->certificateList(static_cast<CertType>(2)), FunctionNotImplemented);
    EXPECT_THROW(store->importCertificate(second, static_cast<CertType>(2)), FunctionNotImplemented);
    EXPECT_EQ(stub->calls("C_OpenSession"), opened);

    store->deleteUserCertificate(key);
    EXPECT_TRUE(certificateObjects("main").empty());
    EXPECT_THROW(store->deleteUserCertificate(key), CertificateNotFound);
}

TEST_F(QuorraCcomTest, KeyOfAnotherClientFoundByCertificateIdAfterRefresh)
{
    makeKey("mine");
    store->updateKeysInfo();

    QuorraCcom other(bench().reader(0));
    other.setCachedPin(PIN);
    makeKey("theirs", &other);

    EXPECT_EQ(store->getKeys().count("theirs"), 0u);
    EXPECT_EQ(store->findKeyByCertificate(bytes("theirs"), true)->alias(), "theirs");
    EXPECT_THROW(store->findKeyByCertificate(bytes("nobody"), true), KeyNotFound);
}

TEST_F(QuorraCcomTest, DetectionBuildsTheCryptoComStore)
{
    const std::shared_ptr<Quorra> detected = quorra::makeStore(bench().reader(0));
    EXPECT_NE(std::dynamic_pointer_cast<QuorraCcom>(detected), nullptr);
    EXPECT_EQ(detected->id(), store->id());
}

// Only an object without the attributes read is left out of the certificate list: a module error
// fails it, and with it the certificate lookup before a CMS signature.
TEST_F(QuorraCcomTest, CertificateListFailsOnModuleErrors)
{
    const KeyStore::KeyPtr key = makeKey("main");
    (void)store->importUserCertificate(key, opensslCertificate("11"));
    stub->inject("C_GetAttributeValue", CKR_ATTRIBUTE_TYPE_INVALID, 1, CKA_VALUE);
    EXPECT_TRUE(store->certificateList(CERT_USER).empty());
    stub->inject("C_GetAttributeValue", CKR_DEVICE_ERROR, 1, CKA_VALUE);
    EXPECT_THROW(store->certificateList(CERT_USER), pkcs11::Exception);
    stub->inject("C_GetAttributeValue", CKR_DEVICE_ERROR, 1, CKA_VALUE);
    EXPECT_THROW(store->findCertificateByKey(key), pkcs11::Exception);
    EXPECT_EQ(store->certificateList(CERT_USER).size(), 1u);
}

} // namespace

} // namespace jni_quorraccom_test
