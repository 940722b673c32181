// The PC/SC layer against the Vizizo card model on a private pcscd: the bytes that reach the card
// under T=0, chained answers, answers that do not fit, a reset by another application, a pulled
// card, and the module's start without a service.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "module/function.h"
#include "module/globals.h"
#include "tests/module/p11/VardoModule.h"

namespace p11_scard_bench_test {

namespace {

using vcard::Bytes;
using vcard::VizizoCard;

const Bytes NAME{0xA0, 0x00, 0x00, 0x00, 0x03, 0x56, 0x49, 0x5A};
const Bytes FCP{0x62, 0x06, 0x82, 0x01, 0x38, 0x83, 0x01, 0x01};

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ScardBench : public vardo_test::ModuleBenchTest
{
protected:
    void SetUp() override
    {
        ModuleBenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        card->addDfName(NAME, FCP);
        ASSERT_EQ(sc_connect(bench().reader(0).c_str(), "T0", &ctx), 0u);
    }
    void TearDown() override
    {
        if (ctx.context != 0) {
            sc_disconnect(&ctx);
        }
        ModuleBenchTest::TearDown();
    }

    // Exchanges one APDU into a heap buffer of exactly `capacity` bytes (ASan sees any overrun).
    uint32_t transmit(const Bytes& apdu, Bytes& response, size_t capacity = 258)
    {
        response.assign(capacity, 0xEE);
        Bytes buffer(capacity);
        size_t length = capacity;
        const uint32_t rc = sc_transmit(&ctx, apdu.data(), apdu.size(), buffer.data(), &length);
        response.assign(buffer.begin(), buffer.begin() + static_cast<long>(std::min(length, capacity)));
        return rc;
    }

    // Another PC/SC client of the test resets the card.
    void resetByAnotherClient()
    {
        SCARDCONTEXT other = 0;
        ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &other), SCARD_S_SUCCESS);
        SCARDHANDLE handle = 0;
        DWORD active = 0;
        ASSERT_EQ(SCardConnect(other, bench().reader(0).c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0,
                               &handle, &active),
                  SCARD_S_SUCCESS);
        EXPECT_EQ(SCardReconnect(handle, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_RESET_CARD, &active),
                  SCARD_S_SUCCESS);
        SCardDisconnect(handle, SCARD_LEAVE_CARD);
        SCardReleaseContext(other);
    }

    sc_ctx ctx{};
};

TEST_F(ScardBench, CommandsReachTheCardWithoutTheirLeUnderT0)
{
    EXPECT_EQ(ctx.protocol, SCARD_PCI_T0);
    const Bytes select = concat(concat({0x00, 0xA4, 0x04, 0x04, 0x08}, NAME), {0x01});
    Bytes response;
    ASSERT_EQ(transmit(select, response), 0u);
    EXPECT_EQ(response, concat(FCP, {0x90, 0x00}));
    ASSERT_EQ(transmit({0x80, 0xFE, 0x00, 0x00, 0x00, 0x01}, response), 0u);
    const auto log = card->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], Bytes(select.begin(), select.begin() + 13));
    EXPECT_EQ(log[1], (Bytes{0x80, 0xFE, 0x00, 0x00, 0x00}));
}

TEST_F(ScardBench, ChainedAnswersArriveWholeWithTheFinalStatus)
{
    const Bytes info = concat(Bytes{0x80, 0x10}, Bytes(22, 0x41)); // 24 bytes of device information
    card->setDeviceInfo(info);
    card->deliver(VizizoCard::Delivery::GetResponse, 16);
    Bytes response;
    ASSERT_EQ(transmit({0x80, 0xFE, 0x00, 0x00, 0x00, 0x01}, response), 0u);
    EXPECT_EQ(response, concat(info, {0x90, 0x00}));
    const auto log = card->log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], (Bytes{0x00, 0xC0, 0x00, 0x00, 0x10}));
    EXPECT_EQ(log[2], (Bytes{0x00, 0xC0, 0x00, 0x00, 0x08}));

    // A buffer that takes the first part but not the second keeps what came.
    card->clearLog();
    EXPECT_EQ(transmit({0x80, 0xFE, 0x00, 0x00, 0x00, 0x01}, response, 20), 0x90000001u);
    EXPECT_EQ(response, concat(Bytes(info.begin(), info.begin() + 16), {0x61, 0x08}));
    EXPECT_EQ(card->log().size(), 2u);
}

TEST_F(ScardBench, AnswersThatDoNotFitOrAreCutShort)
{
    Bytes response;
    // Longer than asked and than the buffer: the service refuses it, nothing is written past.
    card->fault(VizizoCard::Fault::Longer, 1, 0, 40);
    EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x08}, response, 32), 0x91000001u);
    // A 1-byte answer passes up as it is, a status word alone too (the vpcd driver cannot carry
    // an empty answer: the in-process tests cover that).
    card->fault(VizizoCard::Fault::OneByte);
    EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x08}, response), 0u);
    EXPECT_EQ(response.size(), 1u);
    card->fault(VizizoCard::Fault::Status, 1, 0x6A82);
    EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x08}, response), 0u);
    EXPECT_EQ(response, (Bytes{0x6A, 0x82}));
    ASSERT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x08}, response), 0u);
    EXPECT_EQ(response.size(), 10u);
}

TEST_F(ScardBench, AResetByAnotherApplicationIsRecovered)
{
    const Bytes select = concat(concat({0x00, 0xA4, 0x04, 0x0C, 0x08}, NAME), {0x01});
    Bytes response;
    ASSERT_EQ(sc_begin(&ctx), 0u);
    ASSERT_EQ(transmit(select, response), 0u);
    ASSERT_EQ(sc_end(&ctx), 0u);
    EXPECT_TRUE(card->state().selected.has_value());

    const int powerEvents = card->powerEvents();
    resetByAnotherClient();
    EXPECT_GT(card->powerEvents(), powerEvents);
    EXPECT_FALSE(card->state().selected.has_value()) << "a reset clears the card's volatile state";

    // The next dialogue takes the card up again as it is.
    ASSERT_EQ(sc_begin(&ctx), 0u);
    ASSERT_EQ(transmit(select, response), 0u);
    EXPECT_EQ(response, (Bytes{0x90, 0x00}));
    EXPECT_EQ(sc_end(&ctx), 0u);

    // A reset seen only when a dialogue ends: the card is reset again and the work counts as lost.
    resetByAnotherClient();
    const int beforeEnd = card->powerEvents();
    EXPECT_EQ(sc_end(&ctx), 0x9100000Au);
    EXPECT_GT(card->powerEvents(), beforeEnd);
    EXPECT_EQ(ctx.protocol, SCARD_PCI_T0);
    ASSERT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x08}, response), 0u);
    EXPECT_EQ(response.size(), 10u);
}

// The layer's operations that no Cryptoki function reaches: readers by masked ATR, the ATR after
// a warm reset, warm and cold resets.
TEST_F(ScardBench, ReadersByAtrAndResets)
{
    Bytes mask(vcard::VIZIZO_ATR.size(), 0xFF);
    mask.back() = 0x00;
    Bytes pattern = vcard::VIZIZO_ATR;
    pattern.back() ^= 0x5A; // the last byte is masked out
    char* readers = nullptr;
    ASSERT_EQ(sc_get_rds_list_by_atr(&readers, pattern.data(), mask.data(), pattern.size()), 0u);
    EXPECT_EQ(std::string(readers), bench().reader(0));
    EXPECT_EQ(readers[bench().reader(0).size() + 1], '\0');
    std::free(readers);
    pattern[1] ^= 0x01;
    ASSERT_EQ(sc_get_rds_list_by_atr(&readers, pattern.data(), mask.data(), pattern.size()), 0u);
    EXPECT_EQ(readers[0], '\0');
    std::free(readers);

    int events = card->powerEvents();
    uint8_t atr[64];
    size_t length = sizeof(atr);
    // The vpcd driver does not offer the ATR attribute: the reset happens, the read fails.
    EXPECT_EQ(sc_atr(&ctx, atr, &length), 0x91000007u);
    EXPECT_GT(card->powerEvents(), events);
    events = card->powerEvents();
    EXPECT_EQ(sc_warmrst(&ctx), 0u);
    EXPECT_GT(card->powerEvents(), events);
    events = card->powerEvents();
    EXPECT_EQ(sc_coldrst(&ctx), 0u);
    EXPECT_GT(card->powerEvents(), events);
    EXPECT_EQ(ctx.protocol, SCARD_PCI_T0);
}

int releases = 0;
void countRelease(void* cache)
{
    ++releases;
    std::free(cache);
}

// pcsc-lite lets a handle whose card was pulled disconnect without an error; a connection whose
// service is gone fails to disconnect. Both release the record's context and cache.
TEST_F(ScardBench, DisconnectReleasesEverythingAfterTheCardOrTheServiceIsGone)
{
    releases = 0;
    ctx.cache = std::malloc(16);
    ctx.cache_release = countRelease;
    card->fault(VizizoCard::Fault::Pull);
    Bytes response;
    transmit({0x00, 0x84, 0x00, 0x00, 0x08}, response);
    bench().waitForCard(0, false);
    EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x08}, response), 0x91000001u);
    EXPECT_EQ(sc_disconnect(&ctx), 0u);
    EXPECT_EQ(releases, 1);
    const sc_ctx empty{};
    EXPECT_EQ(std::memcmp(&ctx, &empty, sizeof(ctx)), 0);

    insert(std::make_shared<VizizoCard>(), 1);
    ASSERT_EQ(sc_connect(bench().reader(1).c_str(), "T0", &ctx), 0u);
    ctx.cache = std::malloc(16);
    ctx.cache_release = countRelease;
    bench().stop();
    EXPECT_EQ(sc_disconnect(&ctx), 0x91000005u);
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(std::memcmp(&ctx, &empty, sizeof(ctx)), 0);
}

TEST_F(ScardBench, TheModuleStartsWithOrWithoutTheService)
{
    ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(is_scm_ready, 1);
    ASSERT_EQ(C_Finalize(nullptr), CKR_OK);
    sc_disconnect(&ctx);
    bench().stop();
    ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(is_scm_ready, 0);
    EXPECT_EQ(scard_ctx, 0u);
    EXPECT_EQ(C_Finalize(nullptr), CKR_OK);
}

} // namespace

} // namespace p11_scard_bench_test
