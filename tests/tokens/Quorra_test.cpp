#include "tokens/Quorra.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "gost_testcore.h"
#include "pki/AlgorithmId.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9.h"
#include "quorra/QuorraToken.h"
#include "tokens/ApduErrors.h"
#include "tokens/DeviceErrors.h"
#include "tokens/GostEngineCheck.h"
#include "vcard/BenchTest.h"

namespace tokens_quorra_test {

namespace {

using vcard::Bytes;

const Bytes STATUS = {0x00, 0xF5, 0x00, 0x00};
const Bytes SIGN = {0x00, 0x2A, 0x9E, 0x80};
const std::string OPEN_1234 = "002001010431323334"
                              "04";
const std::string CLOSE = "002002010"
                          "45A112233";

std::vector<std::string> hexLog(const vcard::Card& card)
{
    std::vector<std::string> out;
    for (const Bytes& command : card.log()) {
        out.push_back(conv::bytes_to_hex(command));
    }
    return out;
}

// Attributes whose DER encoding is exactly the given size.
pkcs9::Attributes attributesOfSize(size_t size)
{
    for (size_t n = size; n > 0; --n) {
        Bytes value = {0x04};
        const Bytes length = n < 128 ? Bytes{static_cast<uint8_t>(n)}
                                     : Bytes{0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        value.insert(value.end(), length.begin(), length.end());
        value.insert(value.end(), n, 0x5C);
        pkcs9::Attributes attributes;
        attributes.insert(ObjectIdentifier("1.2.840.113549.1.9.4"), value);
        if (attributes.derEncoding().size() == size) {
            return attributes;
        }
    }
    throw std::logic_error("no attribute set of that size");
}

class QuorraToken : public vcard::BenchTest
{
protected:
    void SetUp() override
    {
        vcard::BenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        token = std::make_shared<quorra_card::Token>();
    }

    // Inserts the token's card and builds the store; the log then starts empty.
    std::unique_ptr<Quorra> open()
    {
        card = insert(quorra_card::Token::makeCard(token));
        auto store = std::make_unique<Quorra>(bench().reader(0));
        card->clearLog();
        return store;
    }

    std::shared_ptr<quorra_card::Token> token;
    std::shared_ptr<vcard::Card> card;
};

TEST_F(QuorraToken, TakesIdentityAndPinStateFromTheStatus)
{
    auto store = open();
    EXPECT_EQ(store->id(), "10-59-70-59");
    EXPECT_EQ(store->serial(), "10-59-70-59");
    EXPECT_EQ(store->serialData(true), (Bytes{0xC3, 0xB2, 0xA1, 0x00}));
    EXPECT_EQ(store->serialData(false), (Bytes{0x00, 0xA1, 0xB2, 0xC3}));
    EXPECT_TRUE(store->hasPinCode());
    EXPECT_FALSE(store->isUserPinDefault());
    EXPECT_EQ(store->type(), KEY_STORE_QUORRA);
    EXPECT_EQ(store->cryptoType(), "zqt");
    EXPECT_EQ(store->chipType(), "QUORRA");
    EXPECT_EQ(store->package(), PACKAGE_QUORRA);
    EXPECT_EQ(store->name(), bench().reader(0));
    EXPECT_EQ(store->defaultUserPin(), L"907158");
    EXPECT_FALSE(store->isPinSet());
    EXPECT_EQ(hexLog(*card), (std::vector<std::string>{"00F50000", "00F50000", "00F50000"}));
}

TEST_F(QuorraToken, StatusVariants)
{
    struct Row
    {
        std::function<void(quorra_card::State&)> change;
        std::string id;
        bool hasPinCode;
        bool isDefault;
    };
    const Row rows[] = {
        {[](quorra_card::State& s) {
             s.serial = {0xFF, 0xFF, 0xFF, 0xFF};
         },
         "--------", true, false},
        {[](quorra_card::State& s) { s.pinState.reset(); }, "10-59-70-59", true, false},
        {[](quorra_card::State& s) { s.pinState = 0x01; }, "10-59-70-59", false, true},
    };
    auto card = insert(quorra_card::Token::makeCard(token));
    for (const Row& row : rows) {
        token->update([&](quorra_card::State& s) {
            s = quorra_card::State();
            row.change(s);
        });
        const Quorra store(bench().reader(0));
        EXPECT_EQ(store.id(), row.id);
        EXPECT_EQ(store.hasPinCode(), row.hasPinCode) << row.id;
        EXPECT_EQ(store.isUserPinDefault(), row.isDefault) << row.id;
    }
    token->update([](quorra_card::State& s) { s.statusRecords = Bytes{0x95, 0x03, 1, 2, 3}; });
    EXPECT_THROW(Quorra store(bench().reader(0)), UnknownDevice);
}

TEST_F(QuorraToken, DefaultPinServesWhileTheTokenReportsIt)
{
    token->update([](quorra_card::State& s) {
        s.pinState = 0x01;
        s.pin = "907158";
    });
    auto store = open();
    EXPECT_TRUE(store->isPinSet());
    store->changePin(L"2468");
    EXPECT_EQ(token->state().pin, "2468");
    EXPECT_FALSE(store->isUserPinDefault());
    EXPECT_EQ(store->getCachedPin(), L"2468");
}

TEST_F(QuorraToken, SetPinOpensAndClosesOneSession)
{
    auto store = open();
    store->setPin(L"1234");
    EXPECT_EQ(hexLog(*card), (std::vector<std::string>{OPEN_1234, CLOSE}));
    EXPECT_EQ(store->getCachedPin(), L"1234");
    EXPECT_TRUE(store->isPinSet());
    EXPECT_FALSE(token->state().sessionOpen);
}

TEST_F(QuorraToken, WrongPinGivesTheTriesLeftAndCachesNothing)
{
    auto store = open();
    store->setPin(L"1234");
    try {
        store->setPin(L"0000");
        FAIL() << "wrong PIN accepted";
    } catch (const InvalidPassword& e) {
        EXPECT_EQ(e.tries(), 9);
    }
    EXPECT_THROW(store->getCachedPin(), PinRequired);
    EXPECT_FALSE(store->isPinSet());

    // 63C2 from the token: no closing command after it.
    card->on({0x00, 0x20, 0x01, 0x01}, Bytes{0x63, 0xC2});
    card->clearLog();
    try {
        store->setPin(L"1234");
        FAIL() << "63C2 accepted";
    } catch (const InvalidPassword& e) {
        EXPECT_EQ(e.tries(), 2);
    }
    EXPECT_EQ(hexLog(*card), (std::vector<std::string>{OPEN_1234}));
    EXPECT_THROW(store->getCachedPin(), PinRequired);
}

TEST_F(QuorraToken, BlockedAnswerAsksTheStatusForTheTries)
{
    auto store = open();
    card->on({0x00, 0x20, 0x01, 0x01}, Bytes{0x69, 0x83});
    token->update([](quorra_card::State& s) { s.tries = 3; });
    try {
        store->setPin(L"1234");
        FAIL() << "6983 accepted";
    } catch (const InvalidPassword& e) {
        EXPECT_EQ(e.tries(), 3);
    }
    EXPECT_EQ(hexLog(*card), (std::vector<std::string>{OPEN_1234, "00F50000"}));

    // 63C0 lands on the same path; a status with no tries left keeps it blocked.
    card->on({0x00, 0x20, 0x01, 0x01}, Bytes{0x63, 0xC0});
    token->update([](quorra_card::State& s) { s.tries = 0; });
    EXPECT_THROW(store->setPin(L"1234"), KeyBlocked);
}

TEST_F(QuorraToken, ChangePinSendsOldAndNewRecords)
{
    auto store = open();
    EXPECT_THROW(store->changePin(L"5678"), PinRequired);
    EXPECT_TRUE(card->log().empty());

    store->setPin(L"1234");
    card->clearLog();
    store->changePin(L"5678");
    EXPECT_EQ(hexLog(*card), (std::vector<std::string>{OPEN_1234,
                                                       "002401010C"
                                                       "010431323334"
                                                       "020435363738",
                                                       CLOSE}));
    EXPECT_EQ(store->getCachedPin(), L"5678");
    EXPECT_EQ(token->state().pin, "5678");

    // Non-ASCII PINs travel as UTF-8.
    store->changePin(L"пин");
    EXPECT_EQ(token->state().pin, "пин");
    EXPECT_EQ(quorra::getPasswordData(L"пин"), (Bytes{0xD0, 0xBF, 0xD0, 0xB8, 0xD0, 0xBD}));
}

TEST_F(QuorraToken, SignsTheAttributesWithTheDeviceKey)
{
    auto store = open();
    const pkcs9::Attributes attributes = attributesOfSize(300);
    const Bytes der = attributes.derEncoding();
    EXPECT_THROW(store->signByDeviceKey(attributes), PinRequired);
    EXPECT_TRUE(card->log().empty());

    store->setPin(L"1234");
    card->clearLog();
    const Bytes signature = store->signByDeviceKey(attributes);
    ASSERT_EQ(signature.size(), 128u);

    const std::vector<Bytes> log = card->log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(conv::bytes_to_hex(log[0]), OPEN_1234);
    EXPECT_EQ(conv::bytes_to_hex(log[2]), CLOSE);
    Bytes expected = {0x00, 0x2A, 0x9E, 0x80, 0x00, 0x01, 0x36, 0x82, 0x04,
                      0x5A, 0x11, 0x22, 0x33, 0x01, 0x00, 0x01, 0x2C};
    expected.insert(expected.end(), der.begin(), der.end());
    expected.insert(expected.end(), {0x00, 0x80});
    EXPECT_EQ(conv::bytes_to_hex(log[1]), conv::bytes_to_hex(expected));

    // The token signed exactly the DER of the attributes: OpenSSL's GOST engine agrees.
    EXPECT_TRUE(gostengine::verifies512(token->publicKey(), der, signature));
    Bytes other = der;
    other.back() ^= 1;
    EXPECT_FALSE(gostengine::verifies512(token->publicKey(), other, signature));
}

TEST_F(QuorraToken, SessionClosesWhenSigningFails)
{
    auto store = open();
    store->setPin(L"1234");
    const pkcs9::Attributes attributes = attributesOfSize(40);

    card->on(SIGN, Bytes{0x6A, 0x82});
    card->clearLog();
    EXPECT_THROW(store->signByDeviceKey(attributes), apdu::FileNotFound);
    ASSERT_EQ(card->log().size(), 3u);
    EXPECT_EQ(hexLog(*card).back(), CLOSE);
    EXPECT_FALSE(token->state().sessionOpen);

    card->on(SIGN, Bytes{0x90, 0x00});
    card->clearLog();
    try {
        store->signByDeviceKey(attributes);
        FAIL() << "empty signature accepted";
    } catch (const DeviceError& e) {
        EXPECT_EQ(e.code(), 0);
    }
    EXPECT_EQ(hexLog(*card).back(), CLOSE);
    EXPECT_FALSE(token->state().sessionOpen);
}

TEST_F(QuorraToken, PulledTokenClearsTheCacheOnPresenceCheck)
{
    auto inserted = bench().insert(quorra_card::Token::makeCard(token));
    Quorra store(bench().reader(0));
    store.setPin(L"1234");
    EXPECT_TRUE(store.isPinSet());
    inserted.reset();
    bench().waitForCard(0, false);
    EXPECT_ANY_THROW(store.isPinSet());
    EXPECT_THROW(store.getCachedPin(), PinRequired);
}

TEST_F(QuorraToken, KeyOperationsAreNotOffered)
{
    auto store = open();
    const KeyStore::KeyPtr key;
    const std::vector<std::function<void(Quorra&)>> calls = {
        [&](Quorra& q) { q.setKeyPassword(key, L"x"); },
        [&](Quorra& q) { q.createNewKey("a", 1, AlgorithmId(), "", "", L"x"); },
        [&](Quorra& q) { q.setKeyExternalId(key, 1); },
        [&](Quorra& q) { q.changeKeyAlias(key, "a"); },
        [&](Quorra& q) { q.changeKeyPass(key, L"x"); },
        [&](Quorra& q) { q.deleteKey(key); },
        [&](Quorra& q) { q.digestEngine(); },
        [&](Quorra& q) { q.cmsSign(key, {}, false); },
        [&](Quorra& q) { q.importUserCertificate(key, {}); },
        [&](Quorra& q) { q.deleteUserCertificate(key); },
        [&](Quorra& q) { q.importCertificate({}, CERT_USER); },
        [&](Quorra& q) { q.deleteCertificate({}, CERT_USER); },
        [&](Quorra& q) { q.findKeyByCertificate({}, true); },
        [&](Quorra& q) { q.findCertificateByKey(key); },
        [&](Quorra& q) { q.verifySign({}, {}, {}, AlgorithmId(), "", false); },
        [&](Quorra& q) { q.getPublicKey(key); },
        [&](Quorra& q) { q.certificateList(CERT_USER); },
        [&](Quorra& q) { q.updateKeysInfo(); },
        [&](Quorra& q) { q.sign(key, {}, false); },
        [&](Quorra& q) { q.verifyRsaSign({}, {}, RsaPublicKey(), AlgorithmId()); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_THROW(calls[i](*store), FunctionNotImplemented) << i;
    }
    EXPECT_TRUE(card->log().empty());
}

} // namespace

} // namespace tokens_quorra_test
