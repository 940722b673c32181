// The module wrapper and the session helper against the stand-in module: injected return values,
// recorded inputs, module initialisation and finalisation.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "pki/Constants.h"
#include "common/CryptoProviderErrors.h"
#include "common/Pkcs11Exception.h"
#include "pki/AlgorithmIds.h"
#include "tests/tokens/Pkcs11TestSupport.h"
#include "tokens/Pkcs11Helper.h"

namespace tokens_pkcs11stub_test {

namespace {

using p11test::bytes;

constexpr CK_RV VENDOR_CARD_FULL = 0x80009108UL;
constexpr CK_RV VENDOR_INVALID_DEVICE = 0x1B6UL;

zs::Bytes readCertificate(const std::string& name)
{
    std::ifstream in(std::string(MORVANE_TEST_DATA "/x509/") + name, std::ios::binary);
    return zs::Bytes(std::istreambuf_iterator<char>(in), {});
}

zs::Bytes counting(size_t size, uint8_t first)
{
    zs::Bytes value(size);
    for (size_t i = 0; i < size; ++i) {
        value[i] = static_cast<uint8_t>(first + i);
    }
    return value;
}

zs::Bytes concat(zs::Bytes a, const zs::Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

zs::Bytes sub(const zs::Bytes& v, size_t from, size_t size)
{
    return zs::Bytes(v.begin() + static_cast<std::ptrdiff_t>(from),
                     v.begin() + static_cast<std::ptrdiff_t>(from + size));
}

zs::Bytes reversed(zs::Bytes v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

class StubTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stub.reset();
        module = Pkcs11::instance(p11test::stubPath(), true);
    }

    std::unique_ptr<pkcs11::Helper> helper(pkcs11::SessionMode mode = pkcs11::USER, CK_SLOT_ID slot = 1,
                                           const char* pin = "1234") const
    {
        return std::make_unique<pkcs11::Helper>(module, slot, mode, bytes(pin));
    }

    p11test::StubControl stub;
    std::shared_ptr<Pkcs11> module;
};

TEST_F(StubTest, ReturnValuesMapToTheLibrarysErrors)
{
    struct Row
    {
        CK_RV rv;
        const std::type_info& type;
    };
    const Row rows[] = {
        {CKR_CANCEL, typeid(FunctionCanceled)},
        {CKR_FUNCTION_CANCELED, typeid(FunctionCanceled)},
        {CKR_FUNCTION_NOT_SUPPORTED, typeid(FunctionNotImplemented)},
        {CKR_PIN_LEN_RANGE, typeid(PinLengthRange)},
        {CKR_PIN_LOCKED, typeid(PinBlocked)},
        {CKR_TOKEN_NOT_PRESENT, typeid(DeviceNotFound)},
        {VENDOR_INVALID_DEVICE, typeid(InvalidDevice)},
        {CKR_DEVICE_ERROR, typeid(pkcs11::Exception)},
        {CKR_GENERAL_ERROR, typeid(pkcs11::Exception)},
    };
    for (const Row& row : rows) {
        stub.inject("C_GetSlotList", row.rv, 1, P11STUB_ANY_ATTRIBUTE);
        try {
            module->slotList(true);
            ADD_FAILURE() << std::hex << row.rv << " passed";
        } catch (const std::exception& error) {
            EXPECT_EQ(typeid(error), row.type) << std::hex << row.rv;
            if (const auto* p11 = dynamic_cast<const pkcs11::Exception*>(&error)) {
                EXPECT_EQ(p11->code(), row.rv);
            }
        }
    }
    // A device out of order while a session opens.
    stub.inject("C_OpenSession", VENDOR_INVALID_DEVICE, 1, P11STUB_ANY_ATTRIBUTE);
    EXPECT_THROW(helper(), InvalidDevice);
}

TEST_F(StubTest, KeyGenerationReportsAFullCard)
{
    const auto session = helper();
    const ObjectIdentifier paramSet(tc26_gost_3410::paramSetA_256);
    for (const CK_RV rv :
         {CKR_HOST_MEMORY, CKR_GENERAL_ERROR, CKR_FUNCTION_FAILED, CKR_DEVICE_MEMORY, VENDOR_CARD_FULL}) {
        stub.inject("C_GenerateKeyPair", rv, 1, P11STUB_ANY_ATTRIBUTE);
        EXPECT_THROW(session->generateKeyPair({0x01}, GOST_R_3410_2012_256, paramSet, false), CardIsFull)
            << std::hex << rv;
    }
    stub.inject("C_GenerateKeyPair", CKR_TEMPLATE_INCONSISTENT, 1, P11STUB_ANY_ATTRIBUTE);
    try {
        session->generateKeyPair({0x01}, GOST_R_3410_2012_256, paramSet, false);
        FAIL();
    } catch (const pkcs11::Exception& error) {
        EXPECT_EQ(error.code(), CKR_TEMPLATE_INCONSISTENT);
    }
}

TEST_F(StubTest, GostKeyPairTemplates)
{
    const auto session = helper();
    struct Row
    {
        AlgorithmId algorithm;
        std::string_view paramSet;
        CK_MECHANISM_TYPE mechanism;
        zs::Bytes paramDer;
        zs::Bytes digestDer;
    };
    const Row rows[] = {
        {GOST_R_3410_2001,
         crypto_pro_param::A,
         CKM_GOSTR3410_KEY_PAIR_GEN,
         {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01},
         {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1E, 0x01}},
        {GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
         tc26_gost_3410::paramSetA_256,
         CKM_GOSTR3410_KEY_PAIR_GEN,
         {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x01},
         {0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x02}},
        {GOST_R_3410_2012_512,
         tc26_gost_3410::paramSetA_512,
         0xD4321005UL,
         {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x01},
         {0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x03}},
    };
    uint8_t id = 0x10;
    for (const Row& row : rows) {
        const bool derive = id % 2 == 0;
        const auto [pub, priv] =
            session->generateKeyPair({id}, row.algorithm, ObjectIdentifier(row.paramSet), derive);
        EXPECT_EQ(stub.input("C_GenerateKeyPair", 0), pkcs11::ulongValue(row.mechanism))
            << row.algorithm.name();
        EXPECT_EQ(stub.attribute("C_GenerateKeyPair.public", CKA_GOSTR3410_PARAMS), row.paramDer);
        EXPECT_EQ(stub.attribute("C_GenerateKeyPair.public", CKA_GOSTR3411_PARAMS), row.digestDer);
        EXPECT_EQ(stub.attribute("C_GenerateKeyPair.public", CKA_CLASS), pkcs11::PUBLIC_KEY_VALUE);
        EXPECT_EQ(stub.attribute("C_GenerateKeyPair.private", CKA_CLASS), pkcs11::PRIVATE_KEY_VALUE);
        EXPECT_EQ(stub.attribute("C_GenerateKeyPair.private", CKA_ID), zs::Bytes{id});
        EXPECT_EQ(stub.hasAttribute("C_GenerateKeyPair.private", CKA_DERIVE), derive);
        // Found again by its parameter set.
        EXPECT_EQ(session->findKeyByParams(row.algorithm, ObjectIdentifier(row.paramSet), derive),
                  std::make_pair(pub, priv));
        ++id;
    }
    EXPECT_THROW(session->generateKeyPair({0x20}, SHA256_WITH_RSA_ENCRYPTION, ObjectIdentifier(), false),
                 UnsupportedAlgorithm);
    EXPECT_THROW(session->generateKeyPair({0x20}, GOST_28147, ObjectIdentifier(), false),
                 UnsupportedAlgorithm);
    EXPECT_THROW(session->findKeyByParams(GOST_R_3410_2012_256, ObjectIdentifier(crypto_pro_param::B), false),
                 KeyNotFound);
}

TEST_F(StubTest, SignatureHalvesSwappedAndCutToTheFinalLength)
{
    const auto session = helper();
    const auto keys = session->generateKeyPair({0x01}, GOST_R_3410_2012_256,
                                               ObjectIdentifier(tc26_gost_3410::paramSetA_256), false);
    // The module first reports an upper bound of the length.
    stub.signSlack(16);
    const zs::Bytes digest(32, 0x11);
    // The stand-in derives its nonce from key and digest, so both calls make the same signature.
    const zs::Bytes made = module->sign(session->session().handle, CKM_GOSTR3410, keys.second, digest);
    EXPECT_EQ(made.size(), 64u);
    const zs::Bytes returned = session->sign(keys.second, digest, CKM_GOSTR3410);
    EXPECT_EQ(returned, concat(sub(made, 32, 32), sub(made, 0, 32)));
    EXPECT_EQ(stub.input("C_Sign", 0), digest);
}

TEST_F(StubTest, GostVerificationThroughATemporaryObject)
{
    const auto session = helper(pkcs11::PUBLIC_RESCAN, 1, "");
    const zs::Bytes publicKey = counting(64, 0x80);
    const zs::Bytes digest(32, 0x22);
    const zs::Bytes moduleSignature = counting(64, 0);
    const zs::Bytes signature = concat(sub(moduleSignature, 32, 32), sub(moduleSignature, 0, 32));
    const unsigned long objects = stub.objects();

    EXPECT_TRUE(
        session->verifySign(digest, signature, publicKey, ObjectIdentifier(tc26_gost_3410::paramSetA_256)));
    EXPECT_EQ(stub.attribute("C_CreateObject", CKA_VALUE),
              concat(reversed(sub(publicKey, 0, 32)), reversed(sub(publicKey, 32, 32))));
    EXPECT_EQ(stub.attribute("C_CreateObject", CKA_KEY_TYPE), pkcs11::ulongValue(CKK_GOSTR3410));
    EXPECT_EQ(stub.input("C_VerifyInit", 0), pkcs11::ulongValue(CKM_GOSTR3410));
    EXPECT_EQ(stub.input("C_Verify", 0), digest);
    EXPECT_EQ(stub.input("C_Verify", 1), moduleSignature);
    EXPECT_EQ(stub.objects(), objects);

    EXPECT_FALSE(session->verifySign(digest, moduleSignature, publicKey,
                                     ObjectIdentifier(tc26_gost_3410::paramSetA_256)));
    EXPECT_EQ(stub.objects(), objects);

    // 512-bit keys, with the caller's extra attributes.
    const zs::Bytes label = bytes("tmp");
    const zs::Bytes longSignature = counting(128, 0);
    EXPECT_TRUE(session->verifySign(digest, concat(sub(longSignature, 64, 64), sub(longSignature, 0, 64)),
                                    counting(128, 0), ObjectIdentifier(tc26_gost_3410::paramSetA_512),
                                    {pkcs11::attribute(CKA_LABEL, label)}));
    EXPECT_EQ(stub.attribute("C_CreateObject", CKA_KEY_TYPE), pkcs11::ulongValue(0xD4321003UL));
    EXPECT_EQ(stub.attribute("C_CreateObject", CKA_LABEL), label);
    EXPECT_EQ(stub.input("C_VerifyInit", 0), pkcs11::ulongValue(0xD4321006UL));

    // A failure after the object was made still removes it.
    stub.inject("C_VerifyInit", CKR_KEY_TYPE_INCONSISTENT, 1, P11STUB_ANY_ATTRIBUTE);
    EXPECT_THROW(
        session->verifySign(digest, signature, publicKey, ObjectIdentifier(tc26_gost_3410::paramSetA_256)),
        pkcs11::Exception);
    EXPECT_EQ(stub.objects(), objects);
    EXPECT_EQ(stub.calls("C_Logout"), 0u);
}

TEST_F(StubTest, EachHelperUsesItsOwnSlot)
{
    stub.configure(2, "serial", "0002");
    stub.configure(2, "min_pin", "6");
    stub.configure(2, "pin", "123456");
    const auto first = helper(pkcs11::USER, 1, "1234");
    const auto second = helper(pkcs11::USER, 2, "123456");
    for (const auto* h : {first.get(), second.get()}) {
        CK_SESSION_INFO info{};
        ASSERT_EQ(module->get()->C_GetSessionInfo(h->session().handle, &info), CKR_OK);
        EXPECT_EQ(info.slotID, h->slot());
    }
    // The PIN limits are those of the helper's own token, checked before any login.
    const unsigned long logins = stub.calls("C_Login");
    EXPECT_THROW(helper(pkcs11::USER, 2, "1234"), PinLengthRange);
    EXPECT_THROW(helper(pkcs11::SECURITY_OFFICER, 1, "123"), PinLengthRange);
    EXPECT_EQ(stub.calls("C_Login"), logins);
    EXPECT_EQ(stub.sessions(0), 2u);
}

TEST_F(StubTest, SessionModes)
{
    {
        const auto session = helper(pkcs11::USER);
        EXPECT_EQ(stub.sessions(1), 1u);
        EXPECT_EQ(stub.input("C_Login", 0), bytes("1234"));
        EXPECT_EQ(stub.input("C_OpenSession", 1), pkcs11::ulongValue(CKF_RW_SESSION | CKF_SERIAL_SESSION));
    }
    EXPECT_EQ(stub.calls("C_Logout"), 1u);
    EXPECT_EQ(stub.sessions(0), 0u);
    {
        const auto so = helper(pkcs11::SECURITY_OFFICER, 1, "87654321");
        EXPECT_EQ(stub.sessions(1), 1u);
    }
    EXPECT_EQ(stub.calls("C_Logout"), 2u);
    for (const auto mode : {pkcs11::PUBLIC, pkcs11::PUBLIC_RESCAN}) {
        const unsigned long lists = stub.calls("C_GetSlotList");
        {
            const auto session = helper(mode, 1, "1234");
            EXPECT_EQ(stub.sessions(1), 0u);
        }
        EXPECT_EQ(stub.calls("C_GetSlotList") - lists, mode == pkcs11::PUBLIC_RESCAN ? 2u : 0u);
    }
    EXPECT_EQ(stub.calls("C_Logout"), 2u);
    // A refused login closes its session.
    EXPECT_THROW(helper(pkcs11::USER, 1, "9999"), pkcs11::Exception);
    EXPECT_EQ(stub.sessions(0), 0u);
}

TEST_F(StubTest, SlotBySerial)
{
    stub.configure(1, "present", "0");
    stub.configure(1, "serial", "0012AB");
    struct Row
    {
        CK_SLOT_ID slot;
        const char* serial;
    };
    for (const Row& row : {Row{3, "12ab"}, Row{4, "123456789"}, Row{5, "\t7F "}}) {
        stub.configure(row.slot, "serial", row.serial);
    }
    struct Want
    {
        const char* serial;
        CK_SLOT_ID slot; // 0: not found
    };
    const Want wants[] = {
        {"0012AB", 3},   // short token serial, upper-cased and padded; the absent slot 1 is skipped
        {"12AB", 3},     // exact after upper-casing
        {"0012ab", 0},   // the wanted serial is not upper-cased
        {"12345678", 0}, // a longer token serial never matches
        {"123456789", 4}, {"007F", 5}, // control characters and blanks trimmed
    };
    for (const Want& want : wants) {
        if (want.slot == 0) {
            EXPECT_THROW(module->findtSlot(want.serial), DeviceNotFound) << want.serial;
        } else {
            EXPECT_EQ(module->findtSlot(want.serial), want.slot) << want.serial;
        }
    }
}

TEST_F(StubTest, KeyLookupsAreCached)
{
    const auto session = helper();
    const zs::Bytes id{0x01};
    const pkcs11::Template key{pkcs11::attribute(CKA_CLASS, pkcs11::PRIVATE_KEY_VALUE),
                               pkcs11::attribute(CKA_TOKEN, pkcs11::TRUE_VALUE),
                               pkcs11::attribute(CKA_ID, id)};
    const CK_OBJECT_HANDLE stored = session->createObject(key);
    const unsigned long searches = stub.calls("C_FindObjectsInit");
    EXPECT_EQ(session->findKeyObject(id, pkcs11::PRIVATE_KEY_VALUE), stored);
    EXPECT_EQ(session->findKeyObject(id, pkcs11::PRIVATE_KEY_VALUE), stored);
    EXPECT_EQ(stub.calls("C_FindObjectsInit") - searches, 1u);
    // 00 01 searches itself once, then takes 01 from the cache.
    EXPECT_EQ(session->findKeyObject({0x00, 0x01}, pkcs11::PRIVATE_KEY_VALUE), stored);
    EXPECT_EQ(stub.calls("C_FindObjectsInit") - searches, 2u);
    EXPECT_EQ(session->findKeyObject({0x00, 0x01}, pkcs11::PRIVATE_KEY_VALUE), stored);
    EXPECT_EQ(stub.calls("C_FindObjectsInit") - searches, 3u);
}

TEST_F(StubTest, FailedSearchCanBeRepeated)
{
    const auto session = helper();
    const pkcs11::Template data{pkcs11::attribute(CKA_CLASS, pkcs11::DATA_VALUE)};
    for (int i = 0; i < 600; ++i) {
        session->createObject(data);
    }
    stub.inject("C_FindObjects", CKR_DEVICE_ERROR, 1, P11STUB_ANY_ATTRIBUTE);
    EXPECT_THROW(session->findObjects(data), pkcs11::Exception);
    EXPECT_EQ(session->findObjects(data).size(), 600u);
    EXPECT_EQ(stub.calls("C_FindObjects"), 1u + 4u); // 256 + 256 + 88 + the empty answer
}

TEST_F(StubTest, AttributesAndMetaInfo)
{
    const auto session = helper();
    const CK_OBJECT_HANDLE meta = session->createMetaInfo("m1", true);
    EXPECT_EQ(stub.attribute("C_CreateObject", CKA_APPLICATION), pkcs11::VELMO2_VALUE);
    EXPECT_EQ(stub.attribute("C_CreateObject", 0x80000000UL), pkcs11::FALSE_VALUE);
    EXPECT_EQ(session->metaObjectId("m1", true), meta);
    EXPECT_EQ(session->readStringAttribute(meta, CKA_LABEL), "m1");
    stub.inject("C_GetAttributeValue", CKR_DEVICE_ERROR, P11STUB_ALWAYS, CKA_LABEL);
    EXPECT_EQ(session->readStringAttribute(meta, CKA_LABEL), "");
    // A label that cannot be read does not let any password pass.
    try {
        session->verifyKeyPassword(meta, zs::Bytes(32, 0), false);
        FAIL() << "accepted a password without reading the label";
    } catch (const pkcs11::Exception& error) {
        EXPECT_EQ(error.code(), CKR_DEVICE_ERROR);
    }
    session->deleteMetaInfo("m1", true);
    EXPECT_THROW(session->metaObjectId("m1", true), KeyNotFound);
}

class StubCertificateTest : public StubTest
{
protected:
    const zs::Bytes oldCertificate = readCertificate("gost2012_256_a.der");
    const zs::Bytes newCertificate = readCertificate("rsa_v3.der");
    const zs::Bytes id{0x09};
    const pkcs11::Template underId{pkcs11::attribute(CKA_CLASS, pkcs11::CERTIFICATE_VALUE),
                                   pkcs11::attribute(CKA_ID, id)};

    std::vector<zs::Bytes> stored(const pkcs11::Helper& session) const
    {
        std::vector<zs::Bytes> values;
        for (const CK_OBJECT_HANDLE object : session.findObjects(underId)) {
            values.push_back(session.readAttribute(object, CKA_VALUE));
        }
        return values;
    }
};

TEST_F(StubCertificateTest, ModuleRefusingTheCategory)
{
    const auto session = helper();
    stub.inject("C_CreateObject", CKR_ATTRIBUTE_TYPE_INVALID, P11STUB_ALWAYS, CKA_CERTIFICATE_CATEGORY);
    session->importCertificate(id, "cert", newCertificate, CERT_USER, true);
    EXPECT_EQ(stub.calls("C_CreateObject"), 2u);
    EXPECT_FALSE(stub.hasAttribute("C_CreateObject", CKA_CERTIFICATE_CATEGORY));
    EXPECT_EQ(stored(*session), std::vector<zs::Bytes>{newCertificate});
}

TEST_F(StubCertificateTest, FailedImportKeepsTheOldCertificate)
{
    const auto session = helper();
    session->importCertificate(id, "old", oldCertificate, CERT_USER, true);
    stub.inject("C_CreateObject", CKR_ATTRIBUTE_VALUE_INVALID, 2, P11STUB_ANY_ATTRIBUTE);
    EXPECT_THROW(session->importCertificate(id, "new", newCertificate, CERT_USER, true), pkcs11::Exception);
    EXPECT_EQ(stored(*session), std::vector<zs::Bytes>{oldCertificate});
    // A session certificate under the same id is another certificate.
    session->importCertificate(id, "session", newCertificate, CERT_USER, false);
    session->importCertificate(id, "replaced", newCertificate, CERT_USER, true);
    EXPECT_EQ(stored(*session), (std::vector<zs::Bytes>{newCertificate, newCertificate}));
}

TEST_F(StubCertificateTest, FullCardMakesRoomFirst)
{
    const auto session = helper();
    session->importCertificate(id, "old", oldCertificate, CERT_USER, true);
    for (const CK_RV rv : {CKR_DEVICE_MEMORY, VENDOR_CARD_FULL}) {
        stub.inject("C_CreateObject", rv, 1, P11STUB_ANY_ATTRIBUTE);
        session->importCertificate(id, "new", newCertificate, CERT_USER, true);
        EXPECT_EQ(stored(*session), std::vector<zs::Bytes>{newCertificate}) << std::hex << rv;
    }
    // Still full with nothing to remove.
    stub.inject("C_CreateObject", CKR_DEVICE_MEMORY, P11STUB_ALWAYS, P11STUB_ANY_ATTRIBUTE);
    EXPECT_THROW(session->importCertificate({0x0A}, "x", newCertificate, CERT_USER, true), pkcs11::Exception);
    EXPECT_EQ(stored(*session), std::vector<zs::Bytes>{newCertificate});
}

TEST_F(StubCertificateTest, UnreadableCertificatesAreSkipped)
{
    const auto session = helper();
    session->importCertificate({0x01}, "a", oldCertificate, CERT_USER, true);
    const zs::Bytes junk{0x30, 0x01};
    const zs::Bytes category = pkcs11::ulongValue(CERT_USER);
    session->createObject({pkcs11::attribute(CKA_CLASS, pkcs11::CERTIFICATE_VALUE),
                           pkcs11::attribute(CKA_TOKEN, pkcs11::TRUE_VALUE), pkcs11::attribute(CKA_ID, id),
                           pkcs11::attribute(CKA_VALUE, junk),
                           pkcs11::attribute(CKA_CERTIFICATE_CATEGORY, category)});
    const auto list = session->certificateList(CERT_USER);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].data(), oldCertificate);
    EXPECT_EQ(list[0].id(), zs::Bytes{0x01});
    // Lookups by issuer and serial read every candidate: a broken one is an error.
    const X509 certificate(oldCertificate);
    EXPECT_ANY_THROW(session->findPrivateKey(certificate.issuer(), certificate.serial()));
}

// A certificate object without the attributes read is left out; a failure of the session or the
// token (a lost login hides private objects, which then look deleted) fails the list, which would
// else look complete.
TEST_F(StubCertificateTest, CertificateReadFailures)
{
    struct Row
    {
        CK_RV rv;
        bool skipped;
    };
    const Row rows[] = {
        {CKR_ATTRIBUTE_TYPE_INVALID, true}, {CKR_ATTRIBUTE_SENSITIVE, true},
        {CKR_USER_NOT_LOGGED_IN, false},    {CKR_OBJECT_HANDLE_INVALID, false},
        {CKR_SESSION_HANDLE_INVALID, false}, {CKR_DEVICE_ERROR, false},
    };
    const auto session = helper();
    session->importCertificate({0x01}, "a", oldCertificate, CERT_USER, true);
    session->importCertificate({0x02}, "b", newCertificate, CERT_USER, true);
    for (const Row& row : rows) {
        SCOPED_TRACE(pkcs11::returnValueName(static_cast<uint32_t>(row.rv)));
        stub.inject("C_GetAttributeValue", row.rv, 1, CKA_VALUE);
        if (row.skipped) {
            EXPECT_EQ(session->certificateList(CERT_USER).size(), 1u);
            continue;
        }
        try {
            (void)session->certificateList(CERT_USER);
            ADD_FAILURE() << "the list was returned";
        } catch (const pkcs11::Exception& e) {
            EXPECT_EQ(e.code(), row.rv);
        }
    }
    EXPECT_EQ(session->certificateList(CERT_USER).size(), 2u);
}

// Modules nobody else in the process has loaded.
class FreshStubTest : public ::testing::Test
{
protected:
    void SetUp() override { stub.reset(); }
    const std::string path = p11test::stubPath("p11stub_fresh");
    p11test::StubControl stub{path};
};

TEST_F(FreshStubTest, InitialisedForThreadsAndFinalisedByTheLastWrapper)
{
    {
        auto first = std::make_shared<Pkcs11>(path);
        EXPECT_EQ(stub.input("C_Initialize", 0), pkcs11::ulongValue(CKF_OS_LOCKING_OK));
        auto second = std::make_shared<Pkcs11>(path);
        EXPECT_EQ(stub.calls("C_Initialize"), 2u);
        first.reset();
        EXPECT_EQ(stub.calls("C_Finalize"), 0u);
        EXPECT_NO_THROW(second->slotList(true));
    }
    EXPECT_EQ(stub.calls("C_Finalize"), 1u);

    // A module that cannot lock is initialised without arguments.
    stub.inject("C_Initialize", CKR_CANT_LOCK, 1, P11STUB_ANY_ATTRIBUTE);
    {
        const Pkcs11 module(path);
        EXPECT_EQ(stub.calls("C_Initialize"), 4u);
        EXPECT_TRUE(stub.input("C_Initialize", 0).empty());
    }
    EXPECT_EQ(stub.calls("C_Finalize"), 2u);
}

TEST_F(FreshStubTest, CacheAcrossFailuresAndRefreshes)
{
    stub.inject("C_Initialize", CKR_FUNCTION_FAILED, 1, P11STUB_ANY_ATTRIBUTE);
    try {
        Pkcs11::instance(path, true);
        FAIL();
    } catch (const pkcs11::Exception& error) {
        EXPECT_EQ(error.code(), CKR_FUNCTION_FAILED);
    }
    const auto cached = Pkcs11::instance(path, true);
    EXPECT_EQ(Pkcs11::instance(path, true), cached);
    auto refreshed = Pkcs11::instance(path, false);
    EXPECT_NE(refreshed, cached);
    EXPECT_EQ(stub.calls("C_Finalize"), 0u);
    EXPECT_EQ(Pkcs11::instance(path, true), refreshed);
    // Nobody holds the refreshed wrapper but the cache: a refresh ends it before loading again.
    const unsigned long finalised = stub.calls("C_Finalize");
    std::weak_ptr<Pkcs11> weak = refreshed;
    refreshed.reset();
    const auto again = Pkcs11::instance(path, false);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(stub.calls("C_Finalize"), finalised);
    EXPECT_NO_THROW(again->slotList(true));
}

TEST(Pkcs11FreeFunctions, LabelsAndDigestMechanisms)
{
    EXPECT_EQ(pkcs11::keyLabel(0), "");
    EXPECT_EQ(pkcs11::keyLabel(1), "1");
    EXPECT_EQ(pkcs11::keyLabel(0x0F), "f");
    EXPECT_EQ(pkcs11::keyLabel(10), "a");
    EXPECT_EQ(pkcs11::keyLabel(31), "1f");
    EXPECT_EQ(pkcs11::keyLabel(0xFF), "ff");
    const std::pair<AlgorithmId, CK_MECHANISM_TYPE> rows[] = {
        {GOST_R_3411_1994, 0x1210},
        {GOST_R_3411_2012_256, 0xD4321012},
        {GOST_R_3411_2012_512, 0xD4321013},
        {SHA_1, CKM_SHA_1},
        {SHA_224, CKM_SHA224},
        {SHA_256, CKM_SHA256},
        {SHA_384, CKM_SHA384},
        {SHA_512, CKM_SHA512},
    };
    for (const auto& [algorithm, mechanism] : rows) {
        EXPECT_EQ(pkcs11::digestAlgorithm(algorithm), mechanism) << algorithm.name();
    }
    EXPECT_THROW(pkcs11::digestAlgorithm(GOST_R_3410_2012_256), UnsupportedAlgorithm);
    EXPECT_EQ(conv::uint_to_binary<unsigned long>(0x0102, false), (zs::Bytes{0, 0, 0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(pkcs11::CERTIFICATE_VALUE, (zs::Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace

} // namespace tokens_pkcs11stub_test
