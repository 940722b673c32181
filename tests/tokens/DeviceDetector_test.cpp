// Device detection on the card bench: Rutoken models by reader name and GET DATA, fixed ATRs, the
// Quorra ATR pattern and its state byte with the activation command.
#include "tokens/DeviceDetector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "provider/CryptoEngine.h"
#include "quorra/QuorraToken.h"
#include "tests/tokens/RutokenTestSupport.h"
#include "tokens/DeviceErrors.h"
#include "tokens/HardwareDevice.h"
#include "tokens/Quorra.h"
#include "vcard/BenchTest.h"

namespace tokens_devicedetector_test {

namespace {

using vcard::Bytes;

const Bytes RUTOKEN_ATR = {0x3B, 0x8B, 0x01, 0x52, 0x75, 0x74, 0x6F, 0x6B,
                           0x65, 0x6E, 0x20, 0x45, 0x43, 0x50, 0xA0};
const Bytes GET_DATA = {0x00, 0xCA, 0x01, 0x89, 0x0C};
const Bytes ZOVED_K_ATR = {0x3B, 0x9E, 0x96, 0x00, 0x80, 0x31, 0xC0, 0x65, 0x4D,
                           0x53, 0x00, 0x00, 0x00, 0x72, 0xF7, 0x41, 0x81, 0x07};

// A GET DATA 01 89 answer: byte 1 the model, bytes 4 and 5 the family; SW 90 00.
Bytes modelAnswer(uint8_t model, uint8_t family, uint8_t kind = 0x02, size_t size = 12)
{
    Bytes answer(size, 0x00);
    answer[0] = 0x20;
    if (size > 1) {
        answer[1] = model;
    }
    if (size > 4) {
        answer[4] = family;
    }
    if (size > 5) {
        answer[5] = kind;
    }
    answer.push_back(0x90);
    answer.push_back(0x00);
    return answer;
}

TEST(QuorraAtrTest, PatternWithMaskedModelByte)
{
    const Bytes base = quorra_card::atr(0x50, 0x00);
    ASSERT_EQ(base.size(), 16u);
    EXPECT_TRUE(detection::isZarmoQuorra(base));

    struct Row
    {
        size_t index;
        uint8_t value;
        bool accepted;
    };
    const Row rows[] = {
        {12, 0x53, true},  {12, 0x51, true}, {12, 0x54, false}, {12, 0x40, false},
        {13, 0x80, false}, {8, 0xEE, true},  {14, 0x06, true},  {15, 0x00, true},
        {0, 0x3F, false},  {7, 0x60, false}, {9, 0x72, false},  {11, 0x20, false},
    };
    for (const Row& row : rows) {
        Bytes atr = base;
        atr[row.index] = row.value;
        EXPECT_EQ(detection::isZarmoQuorra(atr), row.accepted)
            << "byte " << row.index << " = " << int(row.value);
    }
    Bytes longer = base;
    longer.push_back(0x00);
    EXPECT_FALSE(detection::isZarmoQuorra(longer));
    EXPECT_FALSE(detection::isZarmoQuorra(Bytes(base.begin(), base.end() - 1)));
    EXPECT_FALSE(detection::isZarmoQuorra({}));
}

TEST(QuorraAtrTest, ActivationDataIsCodeThenFourHundredRandomBytes)
{
    const Bytes first = detection::quorraActivationData();
    const Bytes second = detection::quorraActivationData();
    ASSERT_EQ(first.size(), 414u);
    EXPECT_EQ(first[0], 0x01);
    EXPECT_EQ(first[1], 0x08);
    for (size_t i = 2; i < 10; ++i) {
        EXPECT_TRUE(first[i] >= '0' && first[i] <= '9');
    }
    EXPECT_EQ(Bytes(first.begin() + 10, first.begin() + 14), (Bytes{0x02, 0x00, 0x01, 0x90}));
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 14), Bytes(second.begin(), second.begin() + 14));
    EXPECT_NE(Bytes(first.begin() + 14, first.end()), Bytes(second.begin() + 14, second.end()));
}

class RutokenDetection : public vcard::BenchTest
{
protected:
    std::string readerName() const override { return "Aktiv Rutoken ECP"; }

    void SetUp() override
    {
        vcard::BenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        rt = std::make_unique<rttest::RtControl>();
        rt->oneToken(bench().reader(0), "0A1B2C3D");
    }

    std::unique_ptr<rttest::RtControl> rt;
};

TEST_F(RutokenDetection, ModelFromGetData)
{
    struct Row
    {
        Bytes answer;
        std::string cryptoType; // empty: UnknownDevice
        std::string chip;
    };
    const std::vector<Row> rows{
        {modelAnswer(0x3C, 0x1E), "rutoken_3", "RUTOKEN_ECP_3-501"},
        {modelAnswer(0x41, 0x17), "rutoken_3220", "RUTOKEN_ECP_3-502"},
        {modelAnswer(0x3B, 0x18), "rutoken_3000", "RUTOKEN_ECP_2-403"},
        {modelAnswer(0x36, 0x1B), "rutoken_2100", "RUTOKEN_ECP_2-402"},
        {modelAnswer(0x00, 0x1E), "rutoken_2", "RUTOKEN_ECP_2-401"},
        {modelAnswer(0x3C, 0x19), "", ""},
        {modelAnswer(0x3C, 0x1E, 0x03), "", ""},
        {modelAnswer(0x3C, 0x1E, 0x02, 6), "rutoken_3", "RUTOKEN_ECP_3-501"},
        {modelAnswer(0x3C, 0x1E, 0x02, 5), "", ""},
        {{0x90, 0x00}, "", ""},
    };
    auto card = insert(std::make_shared<vcard::Card>(RUTOKEN_ATR));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cryptoType + " " + std::to_string(row.answer.size()));
        card->on(GET_DATA, row.answer);
        card->clearLog();
        if (row.cryptoType.empty()) {
            EXPECT_THROW(detection::getHardwareDevice(bench().reader(0), RUTOKEN_ATR), UnknownDevice);
        } else {
            const auto device = detection::getHardwareDevice(bench().reader(0), RUTOKEN_ATR);
            EXPECT_EQ(device->cryptoType(), row.cryptoType);
            EXPECT_EQ(makeChipTypeInfo(device->chipType(), device->package()), row.chip);
            EXPECT_EQ(device->id(), "0169552957");
            EXPECT_EQ(device->name(), bench().reader(0));
        }
        ASSERT_FALSE(card->log().empty());
        EXPECT_EQ(card->log().front(), GET_DATA);
    }
}

TEST_F(RutokenDetection, ReaderNameDecidesBeforeTheAtrAndCardErrorsPassOn)
{
    // A Rutoken reader is asked by GET DATA even with the ZO_VED K ATR; a refused query is the
    // card's error, not an unknown device.
    auto card = insert(std::make_shared<vcard::Card>(ZOVED_K_ATR));
    card->on(GET_DATA, Bytes{0x6A, 0x82});
    try {
        detection::getHardwareDevice(bench().reader(0), ZOVED_K_ATR);
        FAIL() << "no error";
    } catch (const UnknownDevice&) {
        FAIL() << "UnknownDevice instead of the card's error";
    } catch (const std::exception&) {
    }
    EXPECT_EQ(card->log(), (std::vector<Bytes>{GET_DATA}));
}

class AtrDetection : public vcard::BenchTest
{
};

TEST_F(AtrDetection, OnlyExactAtrsAreKnown)
{
    Bytes longer = ZOVED_K_ATR;
    longer.push_back(0x00);
    const Bytes shorter(ZOVED_K_ATR.begin(), ZOVED_K_ATR.end() - 1);
    auto card = insert(std::make_shared<vcard::Card>(longer));
    for (const Bytes& atr : {longer, shorter, RUTOKEN_ATR}) {
        EXPECT_THROW(detection::getHardwareDevice(bench().reader(0), atr), UnknownDevice);
    }
    // Nothing is asked of a card that another reader name holds.
    EXPECT_TRUE(card->log().empty());
}

class QuorraDetection : public vcard::BenchTest
{
protected:
    std::shared_ptr<vcard::Card> insertQuorra(uint8_t state, int slot = 0)
    {
        return insert(quorra_card::Token::makeCard(token, state), slot);
    }

    std::shared_ptr<quorra_card::Token> token = std::make_shared<quorra_card::Token>();
};

TEST_F(QuorraDetection, BlockedAndUninitialisedTokensAreRefusedWithoutACommand)
{
    auto blocked = insertQuorra(0x04, 0);
    auto fresh = insertQuorra(0x03, 1);
    EXPECT_THROW(detection::getQuorra(bench().reader(0), blocked->atr()), PinBlocked);
    EXPECT_THROW(detection::getQuorra(bench().reader(1), fresh->atr()), DeviceNotInitialized);
    EXPECT_TRUE(blocked->log().empty());
    EXPECT_TRUE(fresh->log().empty());
}

TEST_F(QuorraDetection, WaitingTokenIsActivatedOnceThenOpensAfterReconnecting)
{
    auto waiting = insertQuorra(0x06);
    EXPECT_THROW(detection::getQuorra(bench().reader(0), waiting->atr()), NeedReconnectQuorra);
    const std::vector<Bytes> log = waiting->log();
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].size(), 421u);
    EXPECT_EQ(Bytes(log[0].begin(), log[0].begin() + 7), (Bytes{0x00, 0xF0, 0x01, 0x00, 0x00, 0x01, 0x9E}));
    const Bytes activation = token->state().activation;
    ASSERT_EQ(activation.size(), 414u);
    EXPECT_EQ(Bytes(log[0].begin() + 7, log[0].end()), activation);

    insertion(0).remove();
    bench().waitForCard(0, false);
    auto ready = insertQuorra(0x00);
    const auto store = detection::getQuorra(bench().reader(0), ready->atr());
    EXPECT_EQ(store->type(), KEY_STORE_QUORRA);
    EXPECT_EQ(store->id(), "10-59-70-59");
    EXPECT_EQ(token->state().activation, activation);
}

TEST_F(QuorraDetection, ActivationRefusedByTheTokenIsItsError)
{
    auto waiting = insertQuorra(0x06);
    waiting->on({0x00, 0xF0, 0x01, 0x00}, Bytes{0x69, 0x82});
    try {
        detection::getQuorra(bench().reader(0), waiting->atr());
        FAIL() << "no error";
    } catch (const NeedReconnectQuorra&) {
        FAIL() << "reported as activated";
    } catch (const std::exception&) {
    }
}

} // namespace

} // namespace tokens_devicedetector_test
