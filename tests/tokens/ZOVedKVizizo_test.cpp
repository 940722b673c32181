// The ZO_VED K token store on the system's module with the Vizizo card model: serial and store id,
// PIN tries as the card counts them, the default PIN, UTF-8 PINs, key passwords with the
// Windows-1251 fallback, card signatures and verification on the software slot, both checked
// against OpenSSL's GOST engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/DerEncoding.h"
#include "pki/Gost3411Hash.h"
#include "pki/Pkcs9.h"
#include "provider/MetaInfoContainer.h"
#include "tests/tokens/OpenSslFolder.h"
#include "tests/tokens/GostEngineCheck.h"
#include "tests/tokens/VardoCardBench.h"
#include "tokens/DeviceErrors.h"
#include "tokens/DigestVizizo.h"
#include "tokens/Pkcs11KeyRecord.h"
#include "tokens/ZOVedKVizizo.h"

namespace tokens_zovedkvizizo_test {

namespace {

using p11test::bytes;

zs::Bytes utf8(const std::wstring& text)
{
    return bytes(encoding::utf16_to_utf8(text));
}

zs::Bytes cp1251(const std::wstring& text)
{
    return bytes(encoding::utf16_to_cp1251(text));
}

// The card of the bench: the PIN set (flags byte 1) and USER_PIN, unless a test changes the profile.
class ZOVedKVizizoTest : public vardotest::CardBench
{
protected:
    vcard::VizizoProfile profile() const override
    {
        vcard::VizizoProfile p = vardotest::CardBench::profile();
        p.flags = 0x01;
        return p;
    }

    // Replaces the card in reader 0 by one of another personalisation.
    void reinsert(const vcard::VizizoProfile& p)
    {
        pullCard();
        card = std::static_pointer_cast<vcard::VizizoCard>(insert(std::make_shared<vcard::VizizoCard>()));
        fs = vcard::VizizoFs::install(*card, p);
    }

    void pullCard()
    {
        insertion(insertions() - 1).remove();
        bench().waitForCard(0, false);
    }

    std::unique_ptr<ZOVedKVizizo> token() { return std::make_unique<ZOVedKVizizo>(READER); }

    // A logged-in session of the test's own on the card (the core's module instance is shared).
    class CardSession
    {
    public:
        explicit CardSession(CK_FUNCTION_LIST* p11) : m_p11(p11)
        {
            EXPECT_EQ(m_p11->C_OpenSession(vardotest::CARD_SLOT, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                           nullptr, &m_session),
                      CKR_OK);
            const std::string& pin = vardotest::USER_PIN;
            const CK_RV rv = m_p11->C_Login(m_session, CKU_USER,
                                            reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                                            pin.size());
            EXPECT_TRUE(rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) << rv;
        }
        ~CardSession() { m_p11->C_CloseSession(m_session); }
        CardSession(const CardSession&) = delete;
        CardSession& operator=(const CardSession&) = delete;

        // The private keys on the card of the id.
        std::vector<CK_OBJECT_HANDLE> privateKeys(const zs::Bytes& keyId) const
        {
            CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
            CK_ATTRIBUTE search[] = {{CKA_CLASS, &keyClass, sizeof(keyClass)},
                                     {CKA_ID, const_cast<uint8_t*>(keyId.data()), keyId.size()}};
            EXPECT_EQ(m_p11->C_FindObjectsInit(m_session, search, 2), CKR_OK);
            std::vector<CK_OBJECT_HANDLE> found(16);
            CK_ULONG count = 0;
            EXPECT_EQ(m_p11->C_FindObjects(m_session, found.data(), found.size(), &count), CKR_OK);
            EXPECT_EQ(m_p11->C_FindObjectsFinal(m_session), CKR_OK);
            found.resize(count);
            return found;
        }

        zs::Bytes attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const
        {
            CK_ATTRIBUTE read{type, nullptr, 0};
            EXPECT_EQ(m_p11->C_GetAttributeValue(m_session, object, &read, 1), CKR_OK);
            zs::Bytes value(read.ulValueLen);
            read.pValue = value.data();
            EXPECT_EQ(m_p11->C_GetAttributeValue(m_session, object, &read, 1), CKR_OK);
            return value;
        }

        void setAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, const zs::Bytes& value) const
        {
            CK_ATTRIBUTE write{type, const_cast<uint8_t*>(value.data()), static_cast<CK_ULONG>(value.size())};
            EXPECT_EQ(m_p11->C_SetAttributeValue(m_session, object, &write, 1), CKR_OK);
        }

    private:
        CK_FUNCTION_LIST* m_p11;
        CK_SESSION_HANDLE m_session = CK_INVALID_HANDLE;
    };

    // A key pair made on the card through the store; returns its id.
    static zs::Bytes newKey(ZOVedKVizizo& store, const std::string& alias, const AlgorithmId& algorithm,
                            const char* paramsOid)
    {
        store.createNewKey(alias, 1, algorithm, paramsOid, "vizizo", L"Пароль");
        return pkcs11::key(store.findKeyByAlias(alias, true))->keyId();
    }

    // Writes a meta block with the password hash of the bytes into the label of the card's private
    // key of the id, as another program would have stored it.
    void relabel(const zs::Bytes& keyId, const zs::Bytes& passwordBytes, uint8_t failedTries = 0)
    {
        MetaInfoContainer block;
        block.setPassHash(gost3411Digest(passwordBytes));
        block.setMaxTries(16);
        block.setFailedTries(failedTries);
        const CardSession session(view->list());
        const std::vector<CK_OBJECT_HANDLE> keys = session.privateKeys(keyId);
        ASSERT_EQ(keys.size(), 1U);
        session.setAttribute(keys[0], CKA_LABEL, block.base64());
    }

    // The label of the card's private key of the id (handles are found anew in each session).
    zs::Bytes label(const zs::Bytes& keyId)
    {
        const CardSession session(view->list());
        const std::vector<CK_OBJECT_HANDLE> keys = session.privateKeys(keyId);
        EXPECT_EQ(keys.size(), 1U);
        return keys.empty() ? zs::Bytes() : session.attribute(keys[0], CKA_LABEL);
    }

    MetaInfoContainer block(const zs::Bytes& keyId)
    {
        const zs::Bytes value = label(keyId);
        return MetaInfoContainer(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()),
                                 false);
    }
};

std::shared_ptr<KeyRecord> keyRecord(ZOVedKVizizo& store, const zs::Bytes& keyId)
{
    return std::make_shared<pkcs11::KeyRecord>("key", 1, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                               "1.2.643.7.1.2.1.1.1", store.getGost3410AlgParams(), "vizizo",
                                               keyId);
}

TEST_F(ZOVedKVizizoTest, IdentityFromTheModule)
{
    const auto store = token();
    EXPECT_EQ(store->cryptoType(), "vizizo");
    EXPECT_EQ(store->chipType(), "ZOVED_K");
    EXPECT_EQ(store->package(), PACKAGE_ZOVED_K);
    EXPECT_EQ(store->name(), READER);
    EXPECT_EQ(store->type(), KEY_STORE_TOKEN);
    EXPECT_TRUE(store->hasPinCode());
    EXPECT_EQ(store->modulePath(), vardotest::moduleFolder() + "/libvardo.so");
    EXPECT_NE(dynamic_cast<DigestVizizo*>(store->digestEngine().get()), nullptr);
    EXPECT_EQ(store->pkcs11Serial(), "VZ00123456789ABC");
    EXPECT_EQ(store->id(), "789ABC");
}

// The card's serial (16 bytes, a zero byte ends a shorter one) in upper case; the store id is
// its last six characters, and a serial shorter than that is an uninitialised token.
TEST_F(ZOVedKVizizoTest, SerialAndStoreId)
{
    struct Case
    {
        const char* serial;
        const char* expected;
        const char* id;
    };
    const Case cases[] = {
        {"0000012345ab", "0000012345AB", "2345AB"},
        {"abcdef", "ABCDEF", "ABCDEF"},
        {"0123456789abcdef", "0123456789ABCDEF", "ABCDEF"},
        {"1234", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        vcard::VizizoProfile p = profile();
        p.serial = vcard::Bytes(c.serial, c.serial + std::strlen(c.serial));
        p.serial.resize(16, 0x00);
        reinsert(p);
        if (c.expected == nullptr) {
            EXPECT_THROW(token(), DeviceNotInitialized);
            continue;
        }
        const auto store = token();
        EXPECT_EQ(store->pkcs11Serial(), c.expected);
        EXPECT_EQ(store->id(), c.id);
    }
}

TEST_F(ZOVedKVizizoTest, MissingReaderOrModule)
{
    EXPECT_THROW(ZOVedKVizizo("Other Reader"), DeviceNotFound);
    pullCard();
    EXPECT_THROW(token(), DeviceNotFound);
    setZoVedVizizoPkcs11Path("/nonexistent");
    EXPECT_THROW(token(), Pkcs11LoadError);
}

// The card counts wrong PINs: each refusal reports the tries left, the last one locks the PIN,
// and the right PIN is refused from then on.
TEST_F(ZOVedKVizizoTest, PinTriesCountDownToTheLockAsTheCardReportsThem)
{
    const auto store = token();
    EXPECT_EQ(store->pinTries(), vcard::VizizoFs::MAX_TRIES);
    EXPECT_FALSE(store->isUserPinBlocked());
    EXPECT_FALSE(store->isAdminPinBlocked());
    EXPECT_FALSE(store->isUserPinDefault());
    EXPECT_NO_THROW(store->setPin(L"12345678"));

    for (int left = vcard::VizizoFs::MAX_TRIES - 1; left > 0; --left) {
        SCOPED_TRACE(left);
        try {
            store->setPin(L"0000");
            ADD_FAILURE() << "a wrong PIN was taken";
        } catch (const InvalidPassword& e) {
            EXPECT_EQ(e.tries(), left);
        }
        EXPECT_EQ(store->pinTries(), left);
    }
    EXPECT_THROW(store->setPin(L"0000"), PinBlocked);
    EXPECT_THROW(store->setPin(L"12345678"), PinBlocked);
    EXPECT_EQ(store->pinTries(), 0);
    // The lock flag is read when the store is made.
    EXPECT_FALSE(store->isUserPinBlocked());
    EXPECT_TRUE(token()->isUserPinBlocked());
}

TEST_F(ZOVedKVizizoTest, DefaultPinIsUsedUntilOneIsCached)
{
    // A card whose PIN was never changed (flags byte 0) holds the factory PIN.
    vcard::VizizoProfile factory = profile();
    factory.flags = 0x00;
    factory.pin = vcard::VizizoFs::pinSecret("70718090");
    reinsert(factory);
    const auto store = token();
    EXPECT_TRUE(store->isUserPinDefault());
    EXPECT_EQ(store->getCachedPin(), L"70718090");
    EXPECT_NO_THROW(store->certificateList(CERT_USER)); // logs in with it

    store->setCachedPin(L"1111");
    EXPECT_EQ(store->getCachedPin(), L"1111");
    EXPECT_FALSE(store->isUserPinDefault());

    // A token that reports its PIN changed has no PIN until one is given.
    reinsert(profile());
    EXPECT_THROW(token()->getCachedPin(), PinRequired);
}

TEST_F(ZOVedKVizizoTest, PinIsSentAsUtf8AndAWrongOneCountsOnTheToken)
{
    const std::wstring pin = L"Пин-код 1";
    vcard::VizizoProfile p = profile();
    p.pin = vcard::VizizoFs::pinSecret(encoding::utf16_to_utf8(pin));
    reinsert(p);
    const auto store = token();
    EXPECT_NO_THROW(store->setPin(pin));
    EXPECT_THROW(store->setPin(L"Пин-код 2"), InvalidPassword);
    try {
        store->setPin(L"9999");
        FAIL() << "a wrong PIN was taken";
    } catch (const InvalidPassword& e) {
        EXPECT_EQ(e.tries(), 8); // the card's counter after two failures
    }
    EXPECT_EQ(store->pinTries(), 8);
}

TEST_F(ZOVedKVizizoTest, KeyPasswordFallsBackToWindows1251OnceAndCountsOneTry)
{
    const std::wstring cyrillic = L"Пароль";
    struct Case
    {
        const char* what;
        zs::Bytes stored;
        std::wstring entered;
        bool accepted;
    };
    const Case cases[] = {
        {"Cyrillic stored from CP1251", cp1251(cyrillic), cyrillic, true},
        {"Cyrillic stored from UTF-8", utf8(cyrillic), cyrillic, true},
        {"wrong Cyrillic", cp1251(cyrillic), L"Другой", false},
        {"Latin", bytes("secret"), L"secret", true},
        {"wrong Latin", bytes("secret"), L"wrong", false},
    };
    const auto store = token();
    store->setPin(L"12345678");
    const zs::Bytes keyId = newKey(*store, "key", GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                   "1.2.643.7.1.2.1.1.1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        relabel(keyId, c.stored);
        const auto record = keyRecord(*store, keyId);
        if (c.accepted) {
            EXPECT_NO_THROW(store->setKeyPassword(record, c.entered));
            EXPECT_EQ(store->getCachedPassword("key"), c.entered);
        } else {
            try {
                store->setKeyPassword(record, c.entered);
                ADD_FAILURE() << "a wrong password was taken";
            } catch (const InvalidPassword& e) {
                EXPECT_EQ(e.tries(), 15);
            }
        }
        // A refused first attempt of a Cyrillic password is not counted; one wrong entry is one try.
        EXPECT_EQ(block(keyId).failedTries(), c.accepted ? 0 : 1);
    }
}

TEST_F(ZOVedKVizizoTest, BlockedKeyIsNotTriedTwice)
{
    const auto store = token();
    store->setPin(L"12345678");
    const zs::Bytes keyId = newKey(*store, "key", GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                   "1.2.643.7.1.2.1.1.1");
    relabel(keyId, cp1251(L"Пароль"), 16);
    const zs::Bytes before = label(keyId);
    EXPECT_THROW(store->setKeyPassword(keyRecord(*store, keyId), L"Пароль"), KeyBlocked);
    EXPECT_EQ(label(keyId), before);
}

TEST_F(ZOVedKVizizoTest, SignAlgorithmsAndParameterCodes)
{
    const auto store = token();
    EXPECT_EQ(store->signAlgorithm(GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN), CKM_GOSTR3410);
    EXPECT_EQ(store->signAlgorithm(GOST_R_3410_2012_256), CKM_GOSTR3410);
    EXPECT_EQ(store->signAlgorithm(GOST_R_3410_2012_512), 0xD4321006UL);
    EXPECT_EQ(store->signAlgorithm(GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN), 0xD4321006UL);
    EXPECT_THROW(store->signAlgorithm(GOST_R_3410_2001), UnsupportedAlgorithm);
    EXPECT_THROW(store->signAlgorithm(SHA256_WITH_RSA_ENCRYPTION), UnsupportedAlgorithm);

    const GostParamsMap expected{
        {0x20, "1.2.643.2.2.35.1"},    {0x30, "1.2.643.2.2.35.2"},    {0x40, "1.2.643.2.2.35.3"},
        {0x50, "1.2.643.7.1.2.1.2.1"}, {0x60, "1.2.643.7.1.2.1.2.2"}, {0x70, "1.2.643.7.1.2.1.1.1"},
        {0x80, "1.2.643.7.1.2.1.2.3"},
    };
    EXPECT_EQ(store->getGost3410AlgParams(), expected);
}

struct VerifyCase
{
    const char* what;
    gostengine::KeyKind kind;
    const char* digestName;
    const AlgorithmId* signAlgorithm;
    const char* paramsOid;
    size_t size;
};

zs::Bytes counting(size_t size)
{
    zs::Bytes value(size);
    for (size_t i = 0; i < size; ++i) {
        value[i] = static_cast<uint8_t>(i + 1);
    }
    return value;
}

zs::Bytes swapped(const zs::Bytes& value)
{
    const auto middle = value.begin() + static_cast<ptrdiff_t>(value.size() / 2);
    zs::Bytes out(middle, value.end());
    out.insert(out.end(), value.begin(), middle);
    return out;
}

TEST_F(ZOVedKVizizoTest, VerifiesOpenSslSignaturesWithoutACard)
{
    // TC26 256-bit set A (test-core id 51) and 512-bit set A (42).
    const VerifyCase cases[] = {
        {"2012-256",
         {2, 51},
         "md_gost12_256",
         &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
         "1.2.643.7.1.2.1.1.1",
         32},
        {"2012-512",
         {3, 42},
         "md_gost12_512",
         &GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN,
         "1.2.643.7.1.2.1.2.1",
         64},
    };
    const auto store = token();
    pullCard(); // slot 0 needs no card
    const zs::Bytes message = bytes("document to verify");
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const zs::Bytes d = counting(c.size);
        const zs::Bytes xy = gostengine::publicKey(c.kind, d);
        const zs::Bytes sr = gostengine::sign(c.kind, d, gostengine::digest(c.digestName, message));
        ASSERT_EQ(sr.size(), 2 * c.size);
        const zs::Bytes rs = swapped(sr);
        EXPECT_TRUE(store->verifySign(message, rs, xy, *c.signAlgorithm, c.paramsOid, false));
        EXPECT_FALSE(
            store->verifySign(bytes("another document"), rs, xy, *c.signAlgorithm, c.paramsOid, false));
        EXPECT_FALSE(store->verifySign(message, sr, xy, *c.signAlgorithm, c.paramsOid, false));
    }
}

// A key made on the card signs through the token store with the mechanism of its size; OpenSSL's
// GOST engine and the software slot accept the signature.
TEST_F(ZOVedKVizizoTest, CardKeySignsWithTheMechanismOfItsSize)
{
    struct Case
    {
        const char* alias;
        gostengine::KeyKind kind;
        const char* digestName;
        const AlgorithmId* signAlgorithm;
        const char* paramsOid;
    };
    const Case cases[] = {
        {"key256", {2, 51}, "md_gost12_256", &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
         "1.2.643.7.1.2.1.1.1"},
        {"key512", {3, 42}, "md_gost12_512", &GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN,
         "1.2.643.7.1.2.1.2.1"},
    };
    const auto store = token();
    store->setPin(L"12345678");
    const zs::Bytes message = bytes("payment order");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        newKey(*store, c.alias, *c.signAlgorithm, c.paramsOid);
        const auto key = store->findKeyByAlias(c.alias, true);
        const zs::Bytes rs = store->sign(key, {message}, false).at(0);
        const zs::Bytes xy = store->getPublicKey(key);
        EXPECT_TRUE(gostengine::verifies(c.kind, xy, gostengine::digest(c.digestName, message), swapped(rs)));
        EXPECT_TRUE(store->verifySign(message, rs, xy, *c.signAlgorithm, c.paramsOid, false));
        EXPECT_FALSE(store->verifySign(bytes("another order"), rs, xy, *c.signAlgorithm, c.paramsOid, false));
    }
}

TEST_F(ZOVedKVizizoTest, VelmoModeDigestOfGost94IsRefused)
{
    const auto store = token();
    const zs::Bytes key(64, 1);
    EXPECT_THROW(store->verifySign(bytes("data"), zs::Bytes(64, 2), key, GOST_R_3410_2001_GOST_R_3411_1994,
                                   "1.2.643.2.2.35.1", true),
                 FunctionNotImplemented);
}

// GOST R 34.11-2012 512 through the engine, the data given in pieces of the step.
zs::Bytes incremental(DigestEngine& engine, const zs::Bytes& data, size_t step)
{
    engine.init(GOST_R_3411_2012_512, "");
    for (size_t offset = 0; offset < data.size(); offset += step) {
        const auto begin = data.begin() + static_cast<ptrdiff_t>(offset);
        engine.update(zs::Bytes(begin, begin + static_cast<ptrdiff_t>(std::min(step, data.size() - offset))));
    }
    return engine.doFinal(DigestByteOrder::LITTLE);
}

// The signed attributes of a CMS message over the content: type data, a signing time and the
// GOST R 34.11-2012 256 digest that OpenSSL computes.
pkcs9::Attributes cmsAttributes(const zs::Bytes& content)
{
    pkcs9::Attributes attributes;
    attributes.insert(pkcs9::oid::CONTENT_TYPE, der::encode(pkcs9::oid::DATA));
    attributes.insert(pkcs9::oid::SIGNING_TIME, der::encodeString(ASN1_UTC_TIME, "261215120000Z"));
    attributes.insert(pkcs9::oid::MESSAGE_DIGEST, der::encode(gostengine::digest("md_gost12_256", content)));
    return attributes;
}

// One thread digests on slot 0 through its own engine while another verifies on slot 0 (each
// verification reads the whole slot list first) and signs CMS messages on the card: no session is
// lost or mixed up, every digest agrees with OpenSSL and OpenSSL verifies every message.
TEST_F(ZOVedKVizizoTest, ConcurrentSlotZeroDigestsBesideCardSigningAndVerification)
{
    constexpr int ROUNDS = 12;
    const auto store = token();
    store->setPin(L"12345678");
    newKey(*store, "key", GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, "1.2.643.7.1.2.1.1.1");
    const auto key = store->findKeyByAlias("key", true);
    // The key's certificate on the card: each message names its signer by it and carries it.
    const testutil::OpenSslFolder openssl;
    ASSERT_TRUE(openssl.ready());
    ASSERT_TRUE(openssl.makeCa("ec -pkeyopt ec_paramgen_curve:prime256v1"));
    store->importUserCertificate(key, openssl.issue(store->getSubjectPublicKeyInfo(key).derEncoding(), 77, "Signer"));
    key->setX509(store->findCertificateByKey(key));

    // Made by OpenSSL before the threads start: digests of the messages and one foreign signature.
    std::vector<zs::Bytes> messages;
    std::vector<zs::Bytes> digests;
    for (int i = 0; i < ROUNDS; ++i) {
        messages.push_back(counting(static_cast<size_t>(100 + 37 * i)));
        digests.push_back(gostengine::digest("md_gost12_512", messages.back()));
    }
    const gostengine::KeyKind kind{2, 51};
    const zs::Bytes d = counting(32);
    const zs::Bytes foreignXy = gostengine::publicKey(kind, d);
    const zs::Bytes foreignRs = swapped(gostengine::sign(kind, d, gostengine::digest("md_gost12_256", messages[0])));

    std::vector<zs::Bytes> messagesSigned(ROUNDS);
    std::vector<int> verified(ROUNDS, -1);
    std::atomic<bool> signing{true};
    size_t digested = 0;
    std::vector<std::string> digestErrors;
    std::vector<std::string> signErrors;
    // Digests in small pieces until the other thread is done, so that its slot listings fall
    // between the calls of a digest.
    std::thread digester([&] {
        DigestVizizo engine;
        for (size_t round = 0; signing || round < messages.size(); ++round) {
            const size_t i = round % messages.size();
            try {
                if (incremental(engine, messages[i], 16) != digests[i]) {
                    digestErrors.push_back("round " + std::to_string(round) + ": another digest");
                }
            } catch (const std::exception& e) {
                digestErrors.push_back("round " + std::to_string(round) + ": " + e.what());
            }
            digested = round + 1;
        }
    });
    std::thread signer([&] {
        for (int round = 0; round < ROUNDS; ++round) {
            try {
                const bool foreign = store->verifySign(messages[0], foreignRs, foreignXy,
                                                       GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                                       "1.2.643.7.1.2.1.1.1", false);
                messagesSigned[round] =
                    store->cmsSign(key, {cmsAttributes(messages[round])}, false).at(0).derEncoding(true);
                verified[round] = foreign ? 1 : 0;
            } catch (const std::exception& e) {
                signErrors.push_back("round " + std::to_string(round) + ": " + e.what());
            }
        }
        signing = false;
    });
    digester.join();
    signer.join();
    EXPECT_EQ(digestErrors, std::vector<std::string>{});
    EXPECT_EQ(signErrors, std::vector<std::string>{});
    EXPECT_GE(digested, messages.size());
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(verified[round], 1);
        EXPECT_TRUE(openssl.cmsVerifies(messagesSigned[round], &messages[round], false));
        // Each message is bound to its own content.
        EXPECT_FALSE(openssl.cmsVerifies(messagesSigned[round], &messages[(round + 1) % ROUNDS], false));
    }
}

} // namespace

} // namespace tokens_zovedkvizizo_test
