// PIN counters read from emulated cards on the card bench: the Rutoken VERIFY answer and the
// JaCarta chip data, alone and behind the stores' wrong-PIN handling.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "tests/tokens/RutokenTestSupport.h"
#include "tokens/ApduErrors.h"
#include "tokens/CryptoTokenEP2.h"
#include "tokens/RuToken2.h"
#include "tokens/TokenPinTries.h"
#include "vcard/BenchTest.h"

namespace tokens_tokenpintries_test {

namespace {

using vcard::Bytes;

const Bytes ATR = {0x3B, 0x88, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09};
const Bytes RUTOKEN_VERIFY = {0x00, 0x20, 0x00, 0x02};
const Bytes JACARTA_CHIP_DATA = {0x80, 0x38, 0x20, 0x00};

// Expected count, or the failure the answer must raise.
struct Row
{
    Bytes answer;
    int32_t tries;
    std::function<void(const std::function<int32_t()>&)> fails;
};

template <typename Error> std::function<void(const std::function<int32_t()>&)> throws()
{
    return [](const std::function<int32_t()>& read) { EXPECT_THROW(read(), Error); };
}

void check(vcard::Card& card, const Bytes& command, const std::vector<Row>& rows,
           const std::function<int32_t()>& read)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.answer));
        card.on(command, row.answer);
        card.clearLog();
        if (row.fails) {
            row.fails(read);
        } else {
            EXPECT_EQ(read(), row.tries);
        }
        // One bare command per reading: no data, no Le.
        EXPECT_EQ(card.log(), std::vector<Bytes>{command});
    }
}

Bytes chipData(uint8_t allowed, uint8_t failed, size_t size = 32)
{
    Bytes data(size, 0x00);
    data[12] = allowed;
    data[13] = failed;
    for (size_t i = 24; i < size; ++i) {
        data[i] = static_cast<uint8_t>(0xA0 + i);
    }
    data.push_back(0x90);
    data.push_back(0x00);
    return data;
}

class RutokenPinTries : public vcard::BenchTest
{
protected:
    std::string readerName() const override { return "Aktiv Rutoken ECP"; }
};

TEST_F(RutokenPinTries, CountFromTheVerifyAnswer)
{
    auto card = insert(std::make_shared<vcard::Card>(ATR));
    const std::string reader = bench().reader(0);
    check(*card, RUTOKEN_VERIFY,
          {
              {{0x63, 0xC3}, 3, {}},
              {{0x90, 0x00}, 16, {}},
              {{0x63, 0x00}, 16, {}},
              {{0x63, 0xC0}, 0, throws<PinBlocked>()},
              {{0x69, 0x83}, 0, throws<PinBlocked>()},
              {{0x6A, 0x82}, 0, throws<apdu::FileNotFound>()},
          },
          [&reader] { return rutoken::pinTries(reader); });
}

TEST_F(RutokenPinTries, WrongPinReportsTheCardsCount)
{
    auto card = insert(std::make_shared<vcard::Card>(ATR));
    rttest::RtControl control;
    control.oneToken(bench().reader(0), "0A1B2C3D");
    RuToken2 store(bench().reader(0));

    card->on(RUTOKEN_VERIFY, Bytes{0x63, 0xC2});
    try {
        store.setPin(L"9999");
        FAIL() << "a wrong PIN was taken";
    } catch (const InvalidPassword& e) {
        EXPECT_EQ(e.tries(), 2);
    }
    card->on(RUTOKEN_VERIFY, Bytes{0x69, 0x83});
    EXPECT_THROW(store.setPin(L"9999"), PinBlocked);
    EXPECT_EQ(card->log().size(), 2u);
}

class JacartaChipData : public vcard::BenchTest
{
protected:
    std::string readerName() const override { return "Aladdin JaCarta"; }
};

TEST_F(JacartaChipData, CountFromTheChipData)
{
    auto card = insert(std::make_shared<vcard::Card>(ATR));
    const std::string reader = bench().reader(0);
    check(*card, JACARTA_CHIP_DATA,
          {
              {chipData(10, 3), 7, {}},
              {chipData(10, 9), 1, {}},
              {{0x6D, 0x00}, 16, {}},
              // More failures than attempts: blocked, not billions left.
              {chipData(3, 10), 0, throws<PinBlocked>()},
              {chipData(10, 10), 0, throws<PinBlocked>()},
              {chipData(10, 3, 31), 0, throws<apdu::CardNotFormatted>()},
              {chipData(10, 3, 33), 0, throws<apdu::CardNotFormatted>()},
              {{0x6A, 0x82}, 0, throws<apdu::FileNotFound>()},
          },
          [&reader] { return jacarta::pinTries(reader); });
}

TEST_F(JacartaChipData, StoreReadsItsOwnReader)
{
    auto card = insert(std::make_shared<vcard::Card>(ATR));
    p11test::StubControl control{dll::makeLibraryName("jcPKCS11-2")};
    control.reset();
    control.configure(1, "description", bench().reader(0).c_str());
    control.configure(1, "model", "JaCarta GOST 2.0");
    CryptoTokenEP2 store(bench().reader(0));

    const Bytes answer = chipData(10, 4);
    card->on(JACARTA_CHIP_DATA, answer);
    const Bytes data = store.getChipData();
    EXPECT_EQ(data, Bytes(answer.begin(), answer.end() - 2));
    EXPECT_EQ(store.serialData(), Bytes(data.begin() + 24, data.end()));
    EXPECT_EQ(store.pinTries(), 6);
    try {
        store.setPin(L"9999");
        FAIL() << "a wrong PIN was taken";
    } catch (const InvalidPassword& e) {
        EXPECT_EQ(e.tries(), 6);
    }
}

} // namespace

} // namespace tokens_tokenpintries_test
