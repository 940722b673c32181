#include "tokens/SCardProvider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "tokens/ApduErrors.h"
#include "vcard/BenchTest.h"

namespace tokens_scardprovider_test {

namespace {

using vcard::Bytes;
using vcard::Card;

// T=1 is offered in TD1; T=0 is the default of an ATR without interface bytes.
const Bytes ATR_T1 = {0x3B, 0x88, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09};
const Bytes ATR_T0 = {0x3B, 0x02, 0x14, 0x50};

std::string hex(const Bytes& bytes)
{
    return conv::bytes_to_hex(bytes);
}

std::vector<std::string> hexLog(const Card& card)
{
    std::vector<std::string> out;
    for (const Bytes& command : card.log()) {
        out.push_back(hex(command));
    }
    return out;
}

TEST(StringifyState, JoinsBitTextsInAscendingOrder)
{
    EXPECT_EQ(stringifyState(0x22), "Card in the reader");
    EXPECT_EQ(stringifyState(0x120), "Card in the reader, Shared Mode");
    EXPECT_EQ(stringifyState(0), "");
    EXPECT_EQ(stringifyState(0x002 | 0x400 | 0x10000), "");
    EXPECT_EQ(stringifyState(0x3FF), "Ignore this reader, Reader unknown, Status unavailable, Card removed, "
                                     "Card in the reader, ATR matches card, Exclusive Mode, Shared Mode, "
                                     "Unresponsive card");
}

TEST(SCardResults, MapToExceptions)
{
    EXPECT_NO_THROW(SCardProvider::checkResult(SCARD_S_SUCCESS));
    for (const long code :
         {SCARD_E_INVALID_HANDLE, SCARD_E_UNKNOWN_READER, SCARD_E_READER_UNAVAILABLE, SCARD_W_REMOVED_CARD}) {
        try {
            SCardProvider::checkResult(code);
            ADD_FAILURE() << std::hex << code;
        } catch (const DeviceNotFound& e) {
            EXPECT_EQ(e.serial(), "");
        }
    }
    EXPECT_THROW(SCardProvider::checkResult(SCARD_E_NO_SERVICE), ScardNoService);
    for (const long code : {SCARD_E_INSUFFICIENT_BUFFER, SCARD_E_NO_READERS_AVAILABLE, SCARD_E_TIMEOUT}) {
        try {
            SCardProvider::checkResult(code);
            ADD_FAILURE() << std::hex << code;
        } catch (const ScardException& e) {
            EXPECT_EQ(e.code(), static_cast<uint32_t>(code));
            EXPECT_STREQ(e.what(), pcsc_stringify_error(code));
        }
    }
}

class PcscReaders : public vcard::BenchTest
{
};

TEST_F(PcscReaders, ListsReadersAndReadsTheirState)
{
    SCardProvider provider("");
    EXPECT_EQ(provider.listReaders(), (std::vector<std::string>{bench().reader(0), bench().reader(1)}));

    ReaderStatus empty = provider.getStatus(bench().reader(0));
    EXPECT_EQ(empty.state & SCARD_STATE_PRESENT, 0u) << stringifyState(empty.state);
    EXPECT_TRUE(empty.atr.empty());

    insert(std::make_shared<Card>(ATR_T1));
    const ReaderStatus status = provider.getStatus(bench().reader(0));
    EXPECT_NE(status.state & SCARD_STATE_PRESENT, 0u) << stringifyState(status.state);
    EXPECT_EQ(hex(status.atr), hex(ATR_T1));
    EXPECT_THROW(provider.getStatus("No Such Reader 00 00"), DeviceNotFound);
}

TEST_F(PcscReaders, ConnectsWithTheNegotiatedProtocol)
{
    for (const Bytes& atr : {ATR_T1, ATR_T0}) {
        auto card = std::make_shared<Card>(atr);
        card->on({0x00, 0xCA, 0x01, 0x89}, Bytes{0x01, 0x02, 0x90, 0x00});
        auto inserted = bench().insert(card);
        SCardProvider provider(bench().reader(0));
        const apdu::Response response =
            provider.executeCommand(apdu::Command(0x00, 0xCA, 0x01, 0x89, int16_t{2}), false);
        EXPECT_EQ(response.getData(), (Bytes{0x01, 0x02})) << hex(atr);
        EXPECT_EQ(hexLog(*card), (std::vector<std::string>{"00CA018902"})) << hex(atr);
        provider.disconnect();
        inserted.reset();
        bench().waitForCard(0, false);
    }
}

TEST_F(PcscReaders, ConnectingToAnEmptyOrUnknownReaderFails)
{
    EXPECT_THROW(SCardProvider provider(bench().reader(1)), ScardException);
    EXPECT_THROW(SCardProvider provider("No Such Reader 00 00"), DeviceNotFound);
}

TEST_F(PcscReaders, FetchesWaitingDataWithOneGetResponse)
{
    auto card = insert(std::make_shared<Card>(ATR_T1));
    card->on({0x80, 0x10}, Bytes{0x61, 0x10});
    Bytes sixteen(16, 0x5A);
    sixteen.insert(sixteen.end(), {0x90, 0x00});
    card->on({0x00, 0xC0, 0x00, 0x00, 0x10}, sixteen);
    // A second 61 is returned as it stands, without another GET RESPONSE.
    card->on({0x80, 0x20}, Bytes{0x61, 0x08});
    card->on({0x00, 0xC0, 0x00, 0x00, 0x08}, Bytes{0x01, 0x61, 0x04});

    SCardProvider provider(bench().reader(0));
    const apdu::Response first =
        provider.executeCommand(apdu::Command(0x80, 0x10, 0x01, 0x02, Bytes{0xAA}), false);
    EXPECT_EQ(first.getData(), Bytes(16, 0x5A));
    EXPECT_EQ(first.getSw(), 0x9000);
    EXPECT_EQ(hexLog(*card), (std::vector<std::string>{"8010010201AA", "00C0000010"}));

    card->clearLog();
    const apdu::Response second = provider.executeCommand(apdu::Command(0x80, 0x20, 0x00, 0x00), false);
    EXPECT_EQ(second.getSw(), 0x6104);
    EXPECT_EQ(second.getData(), Bytes{0x01});
    EXPECT_EQ(hexLog(*card), (std::vector<std::string>{"80200000", "00C0000008"}));
}

TEST_F(PcscReaders, ResendsWithTheLengthTheCardAsksFor)
{
    auto card = insert(std::make_shared<Card>(ATR_T1));
    card->on({0x84, 0x2A, 0x9E, 0x9A, 0x03, 0x01, 0x02, 0x03, 0x00}, Bytes{0x6C, 0x08});
    card->on({0x84, 0x2A, 0x9E, 0x9A, 0x03, 0x01, 0x02, 0x03, 0x08},
             Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00});
    card->on({0x80, 0x30}, Bytes{0x6C, 0x04});

    SCardProvider provider(bench().reader(0));
    const apdu::Response response =
        provider.executeCommand(apdu::Command(0x84, 0x2A, 0x9E, 0x9A, Bytes{1, 2, 3}, 0), false);
    EXPECT_EQ(response.getData(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(hexLog(*card), (std::vector<std::string>{"842A9E9A0301020300", "842A9E9A0301020308"}));

    // The resent command is answered 6C again: returned as it stands.
    card->clearLog();
    EXPECT_EQ(provider.executeCommand(apdu::Command(0x80, 0x30, 0x00, 0x00, int16_t{0x10}), false).getSw(),
              0x6C04);
    EXPECT_EQ(hexLog(*card), (std::vector<std::string>{"8030000010", "8030000004"}));
}

TEST_F(PcscReaders, ReceivesFullShortAnswers)
{
    auto card = insert(std::make_shared<Card>(ATR_T1));
    card->on({0x00, 0xB0}, [](const Bytes& command) {
        // Le 00 asks for 256 bytes.
        const size_t n = command.back() == 0 ? 256 : command.back();
        Bytes answer(n);
        for (size_t i = 0; i < n; ++i) {
            answer[i] = static_cast<uint8_t>(i * 7);
        }
        answer.insert(answer.end(), {0x90, 0x00});
        return answer;
    });
    SCardProvider provider(bench().reader(0));
    for (const int16_t le : {0xFE, 0xFF, 0x00}) {
        const size_t n = le == 0 ? 256 : static_cast<size_t>(le);
        const Bytes data =
            provider.executeCommand(apdu::Command(0x00, 0xB0, 0x00, 0x00, le), false).getData();
        ASSERT_EQ(data.size(), n);
        EXPECT_EQ(data.back(), static_cast<uint8_t>((n - 1) * 7));
    }
}

TEST_F(PcscReaders, MapsCardStatusWordsThroughTheResponse)
{
    auto card = insert(std::make_shared<Card>(ATR_T1));
    card->on({0x00, 0x20}, Bytes{0x63, 0xC2});
    SCardProvider provider(bench().reader(0));
    try {
        provider.executeCommand(apdu::Command(0x00, 0x20, 0x00, 0x01, Bytes{'1', '2'}), false);
        ADD_FAILURE() << "wrong PIN accepted";
    } catch (const InvalidPassword& e) {
        EXPECT_EQ(e.tries(), 2);
    }
    // Unknown instruction (the card's default answer), raw: no exception.
    EXPECT_EQ(provider.executeCommand(apdu::Command(0x00, 0x99, 0x00, 0x00), true).getSw(), 0x6D00);
    EXPECT_THROW(provider.executeCommand(apdu::Command(0x00, 0x99, 0x00, 0x00), false), apdu::UnknownCommand);
}

TEST_F(PcscReaders, CardPulledDuringADialogueIsNotFound)
{
    auto card = insert(std::make_shared<Card>(ATR_T1));
    card->on({0x00, 0xCA}, Bytes{0x90, 0x00});
    card->on({0x00, 0xEE}, [](const Bytes&) -> Bytes { throw vcard::PullCard(); });
    SCardProvider provider(bench().reader(0));
    provider.executeCommand(apdu::Command(0x00, 0xCA, 0x00, 0x00), false);
    // The reader driver reports the answer lost with the card as an empty one.
    EXPECT_THROW(provider.executeCommand(apdu::Command(0x00, 0xEE, 0x00, 0x00), false),
                 std::invalid_argument);
    bench().waitForCard(0, false);
    // The service now answers the connection with "card removed".
    EXPECT_THROW(provider.executeCommand(apdu::Command(0x00, 0xCA, 0x00, 0x00), false), DeviceNotFound);
    EXPECT_THROW(provider.transmit({0x00, 0xCA, 0x00, 0x00}, false), DeviceNotFound);
}

TEST_F(PcscReaders, TransactionKeepsOtherConnectionsOffInAnotherThread)
{
    auto card = insert(std::make_shared<Card>(ATR_T1));
    card->on({0x00, 0xCA}, Bytes{0x90, 0x00});
    auto first = std::make_shared<SCardProvider>(bench().reader(0));
    auto other = std::make_shared<SCardProvider>(bench().reader(0));
    std::future<void> waiting;
    {
        first->beginTransaction();
        SCardTransaction transaction(first);
        first->executeCommand(apdu::Command(0x00, 0xCA, 0x00, 0x00), false);
        waiting = std::async(std::launch::async, [other] {
            other->beginTransaction();
            other->endTransaction();
        });
        // Not a timing test: the other side must still be waiting while the transaction is held.
        EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    }
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_NO_THROW(waiting.get());
}

TEST_F(PcscReaders, MissingServiceIsReported)
{
    bench().stop();
    SCardProvider provider("");
    EXPECT_THROW(provider.listReaders(), ScardNoService);
    try {
        SCardProvider connected(bench().reader(0));
        ADD_FAILURE() << "connected without a service";
    } catch (const ScardNoService& e) {
        EXPECT_STREQ(e.what(), cp::localization.text("CP-008004"));
    }
}

class PcscWithoutReaders : public vcard::BenchTest
{
protected:
    std::string readerName() const override { return ""; }
};

TEST_F(PcscWithoutReaders, ListsNoReaders)
{
    SCardProvider provider("");
    EXPECT_TRUE(provider.listReaders().empty());
    EXPECT_TRUE(provider.listReaders().empty());
}

} // namespace

} // namespace tokens_scardprovider_test
