// The ZO_VED K token store against the stand-in module "vardo": serial and store id, flags and PIN
// tries, the default PIN, UTF-8 PINs, key passwords with the Windows-1251 fallback, and signature
// verification on the software slot checked against signatures made by OpenSSL's GOST engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/Gost3411Hash.h"
#include "provider/MetaInfoContainer.h"
#include "tests/tokens/GostEngineCheck.h"
#include "tests/tokens/VardoTestSupport.h"
#include "tokens/DeviceErrors.h"
#include "tokens/DigestVizizo.h"
#include "tokens/Pkcs11KeyRecord.h"
#include "tokens/ZOVedKVizizo.h"

namespace tokens_zovedkvizizo_test {

namespace {

using p11test::bytes;

constexpr const char* READER = "Vizizo Reader 00";
constexpr CK_FLAGS INITIALISED = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;

zs::Bytes utf8(const std::wstring& text)
{
    return bytes(encoding::utf16_to_utf8(text));
}

zs::Bytes cp1251(const std::wstring& text)
{
    return bytes(encoding::utf16_to_cp1251(text));
}

class ZOVedKVizizoTest : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_EQ(vardo.sessions(~0UL), 0U); }

    void configure(const char* field, const std::string& value)
    {
        ASSERT_EQ(vardo.configure(VARDO_CARD_SLOT, field, value.c_str()), 0);
    }

    std::unique_ptr<ZOVedKVizizo> token() { return std::make_unique<ZOVedKVizizo>(READER); }

    // A private key whose label holds a meta block with the password hash of the bytes.
    CK_OBJECT_HANDLE addKey(const zs::Bytes& keyId, const zs::Bytes& passwordBytes, uint8_t failedTries = 0)
    {
        MetaInfoContainer block;
        block.setPassHash(gost3411Digest(passwordBytes));
        block.setMaxTries(16);
        block.setFailedTries(failedTries);
        const zs::Bytes label = block.base64();
        const zs::Bytes keyClass = pkcs11::PRIVATE_KEY_VALUE;
        const std::vector<CK_ATTRIBUTE> attributes{
            pkcs11::attribute(CKA_CLASS, keyClass), pkcs11::attribute(CKA_TOKEN, pkcs11::TRUE_VALUE),
            pkcs11::attribute(CKA_PRIVATE, pkcs11::TRUE_VALUE), pkcs11::attribute(CKA_ID, keyId),
            pkcs11::attribute(CKA_LABEL, label)};
        return vardo.addObject(VARDO_CARD_SLOT, attributes.data(), attributes.size());
    }

    MetaInfoContainer block(CK_OBJECT_HANDLE key)
    {
        const zs::Bytes label = vardo.attribute(key, CKA_LABEL);
        return MetaInfoContainer(std::string_view(reinterpret_cast<const char*>(label.data()), label.size()),
                                 false);
    }

    vardotest::Control vardo;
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
    EXPECT_EQ(store->modulePath(), vardotest::folder() + "/libvardo.so");
    EXPECT_NE(dynamic_cast<DigestVizizo*>(store->digestEngine().get()), nullptr);
}

TEST_F(ZOVedKVizizoTest, SerialAndStoreId)
{
    struct Case
    {
        const char* field;
        const char* serial;
        const char* id;
    };
    const Case cases[] = {
        {"0000012345ab", "0000012345AB", "2345AB"}, // padded with four blanks by the module
        {"abcdef", "ABCDEF", "ABCDEF"},
        {"0123456789abcdef", "0123456789ABCDEF", "ABCDEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        configure("serial", c.field);
        const auto store = token();
        EXPECT_EQ(store->pkcs11Serial(), c.serial);
        EXPECT_EQ(store->id(), c.id);
    }
    for (const char* serial : {"", "1234", "abcde"}) {
        SCOPED_TRACE(serial);
        configure("serial", serial);
        EXPECT_THROW(token(), DeviceNotInitialized);
    }
}

TEST_F(ZOVedKVizizoTest, MissingReaderOrModule)
{
    EXPECT_THROW(ZOVedKVizizo("Other Reader"), DeviceNotFound);
    setZoVedVizizoPkcs11Path("/nonexistent");
    EXPECT_THROW(token(), Pkcs11LoadError);
}

TEST_F(ZOVedKVizizoTest, FlagsGiveTriesLocksAndDefaultPin)
{
    struct Case
    {
        CK_FLAGS flags;
        int32_t tries;
        bool userBlocked;
        bool adminBlocked;
        bool pinDefault;
    };
    const Case cases[] = {
        {INITIALISED | 0x2000, 2, false, false, false},
        {INITIALISED | 0xF000 | 0xF0000000, 15, false, false, false},
        {INITIALISED | CKF_USER_PIN_LOCKED, 0, true, false, false},
        {INITIALISED | 0x3000 | CKF_SO_PIN_LOCKED, 3, false, true, false},
        {INITIALISED | 0xA000 | CKF_USER_PIN_TO_BE_CHANGED, 10, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        configure("flags", std::to_string(c.flags));
        const auto store = token();
        EXPECT_EQ(store->pinTries(), c.tries);
        EXPECT_EQ(store->isUserPinBlocked(), c.userBlocked);
        EXPECT_EQ(store->isAdminPinBlocked(), c.adminBlocked);
        EXPECT_EQ(store->isUserPinDefault(), c.pinDefault);
    }

    // Tries are read anew, the other flags only at construction.
    configure("flags", std::to_string(INITIALISED | 0x5000));
    const auto store = token();
    configure("flags", std::to_string(INITIALISED | 0x1000 | CKF_USER_PIN_LOCKED));
    EXPECT_EQ(store->pinTries(), 1);
    EXPECT_FALSE(store->isUserPinBlocked());
}

TEST_F(ZOVedKVizizoTest, DefaultPinIsUsedUntilOneIsCached)
{
    configure("pin", "70718090");
    configure("flags", std::to_string(INITIALISED | 0xA000 | CKF_USER_PIN_TO_BE_CHANGED));
    const auto store = token();
    EXPECT_EQ(store->getCachedPin(), L"70718090");
    EXPECT_NO_THROW(store->certificateList(CERT_USER));
    zs::Bytes pin(8);
    vardo.lastInput("C_Login", 0, pin.data(), static_cast<unsigned long>(pin.size()));
    EXPECT_EQ(pin, bytes("70718090"));

    store->setCachedPin(L"1111");
    EXPECT_EQ(store->getCachedPin(), L"1111");
    EXPECT_FALSE(store->isUserPinDefault());

    // A token that reports its PIN changed has no PIN until one is given.
    configure("flags", std::to_string(INITIALISED | 0xA000));
    EXPECT_THROW(token()->getCachedPin(), PinRequired);
}

TEST_F(ZOVedKVizizoTest, PinIsSentAsUtf8AndAWrongOneCountsOnTheToken)
{
    const std::wstring pin = L"Пин-код 1";
    configure("pin", encoding::utf16_to_utf8(pin));
    const auto store = token();
    store->setPin(pin);
    zs::Bytes sent(64);
    sent.resize(static_cast<size_t>(vardo.lastInput("C_Login", 0, sent.data(), 64)));
    EXPECT_EQ(sent, utf8(pin));

    try {
        store->setPin(L"9999");
        FAIL() << "a wrong PIN was taken";
    } catch (const InvalidPassword& e) {
        EXPECT_EQ(e.tries(), 9); // the token's counter after one failure
    }
    EXPECT_EQ(store->pinTries(), 9);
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
    const zs::Bytes keyId{0x01};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vardo.reset();
        const CK_OBJECT_HANDLE key = addKey(keyId, c.stored);
        const auto store = token();
        store->setPin(L"12345678");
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
        EXPECT_EQ(block(key).failedTries(), c.accepted ? 0 : 1);
    }
}

TEST_F(ZOVedKVizizoTest, BlockedKeyIsNotTriedTwice)
{
    const zs::Bytes keyId{0x02};
    const CK_OBJECT_HANDLE key = addKey(keyId, cp1251(L"Пароль"), 16);
    const auto store = token();
    store->setPin(L"12345678");
    const zs::Bytes label = vardo.attribute(key, CKA_LABEL);
    EXPECT_THROW(store->setKeyPassword(keyRecord(*store, keyId), L"Пароль"), KeyBlocked);
    EXPECT_EQ(vardo.attribute(key, CKA_LABEL), label);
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
    configure("present", "0"); // slot 0 needs no card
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

// A key made on the card signs through the token store; OpenSSL's GOST engine and the software
// slot accept the signature.
TEST_F(ZOVedKVizizoTest, CardKeySignsWithTheMechanismOfItsSize)
{
    struct Case
    {
        const char* alias;
        gostengine::KeyKind kind;
        const char* digestName;
        const AlgorithmId* signAlgorithm;
        const char* paramsOid;
        CK_MECHANISM_TYPE mechanism;
    };
    const Case cases[] = {
        {"key256",
         {2, 51},
         "md_gost12_256",
         &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
         "1.2.643.7.1.2.1.1.1",
         CKM_GOSTR3410},
        {"key512",
         {3, 42},
         "md_gost12_512",
         &GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN,
         "1.2.643.7.1.2.1.2.1",
         0xD4321006UL},
    };
    const auto store = token();
    store->setPin(L"12345678");
    const zs::Bytes message = bytes("payment order");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        store->createNewKey(c.alias, 1, *c.signAlgorithm, c.paramsOid, "vizizo", L"Пароль");
        const auto key = store->findKeyByAlias(c.alias, true);
        const zs::Bytes rs = store->sign(key, {message}, false).at(0);
        zs::Bytes mechanism(sizeof(CK_ULONG));
        vardo.lastInput("C_SignInit", 0, mechanism.data(), static_cast<unsigned long>(mechanism.size()));
        EXPECT_EQ(mechanism, pkcs11::ulongValue(c.mechanism));

        const zs::Bytes xy = store->getPublicKey(key);
        EXPECT_TRUE(gostengine::verifies(c.kind, xy, gostengine::digest(c.digestName, message), swapped(rs)));
        EXPECT_TRUE(store->verifySign(message, rs, xy, *c.signAlgorithm, c.paramsOid, false));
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

} // namespace

} // namespace tokens_zovedkvizizo_test
