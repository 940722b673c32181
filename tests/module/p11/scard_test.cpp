// The PC/SC layer over the in-process transport: the bytes it sends, response chaining and its
// limits, the hooks, transactions after a reset, connection and release.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/module/p11/FakePcsc.h"
#include "vcard/Vizizo.h"

namespace p11_scard_test {

using vardo_test::FakePcsc;
using Bytes = FakePcsc::Bytes;

namespace {

// The layer's code for a caller's buffer that cannot hold what came, also returned for a null
// context; failures reported by the PC/SC service come back as 0x91000001 instead.
constexpr uint32_t ERR_ARGS = 0x90000001;

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ScardLayer : public ::testing::Test
{
protected:
    // The fake reports T1 as the active protocol only for the exact text "T1", and T0 for anything
    // else, "T=1" and null included.
    void connect(const char* protocol = "T0")
    {
        fake.activeProtocol =
            protocol != nullptr && std::strcmp(protocol, "T1") == 0 ? SCARD_PROTOCOL_T1 : SCARD_PROTOCOL_T0;
        ASSERT_EQ(sc_connect("Reader 00 00", protocol, &ctx), 0u);
    }
    void TearDown() override
    {
        if (ctx.context != 0) {
            sc_disconnect(&ctx);
        }
    }
    // Prefills with 0xEE so bytes the layer never wrote stay visible, passes the capacity as the
    // in/out length, then trims to the length the layer reports.
    uint32_t transmit(const Bytes& apdu, Bytes& response, size_t capacity = 258)
    {
        response.assign(capacity, 0xEE);
        size_t length = capacity;
        const uint32_t rc = sc_transmit(&ctx, apdu.data(), apdu.size(), response.data(), &length);
        response.resize(length);
        return rc;
    }

    FakePcsc fake;
    sc_ctx ctx{};
};

// One wire row: the protocol to connect with, the APDU given to sc_transmit, and the bytes the
// fake must receive.
struct WireCase
{
    const char* protocol;
    Bytes apdu;
    Bytes sent;
};

TEST_F(ScardLayer, DropsTheTrailingLeOfCommandsWithDataUnderT0Only)
{
    const Bytes name{1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes select = concat(concat({0x00, 0xA4, 0x04, 0x04, 0x08}, name), {0x01});
    const Bytes selectNoLe = concat({0x00, 0xA4, 0x04, 0x04, 0x08}, name);
    // Under T0 only a command with data and a trailing Le loses that Le: the 14-byte select goes
    // out as 13 bytes, the 6-byte 80 FE as 5. The 13-byte select without Le, the 5-byte GET
    // CHALLENGE and the 4-byte command pass unchanged, and under T1 nothing is cut.
    const WireCase cases[] = {
        {"T0", select, Bytes(select.begin(), select.end() - 1)},
        {"T0", {0x80, 0xFE, 0x00, 0x00, 0x00, 0x01}, {0x80, 0xFE, 0x00, 0x00, 0x00}},
        {"T0", selectNoLe, selectNoLe},
        {"T0", {0x00, 0x84, 0x00, 0x00, 0x08}, {0x00, 0x84, 0x00, 0x00, 0x08}},
        {"T0", {0x80, 0x52, 0x00, 0x05}, {0x80, 0x52, 0x00, 0x05}},
        {"T1", select, select},
        {"T1", {0x80, 0xFE, 0x00, 0x00, 0x00, 0x01}, {0x80, 0xFE, 0x00, 0x00, 0x00, 0x01}},
    };
    // Each row connects with its own protocol and disconnects at the end, so no connection state
    // carries into the next row.
    for (const WireCase& c : cases) {
        connect(c.protocol);
        fake.sent.clear();
        Bytes response;
        EXPECT_EQ(transmit(c.apdu, response), 0u);
        ASSERT_EQ(fake.sent.size(), 1u);
        EXPECT_EQ(fake.sent[0], c.sent) << c.protocol << " command of " << c.apdu.size() << " bytes";
        EXPECT_EQ(response, (Bytes{0x90, 0x00}));
        sc_disconnect(&ctx);
    }
}

TEST_F(ScardLayer, CollectsChainedPartsBackToBack)
{
    connect();
    const Bytes first(16, 0x11), second(8, 0x22);
    // The first command answers 61 10 (16 bytes waiting); GET RESPONSE for 16 returns the first
    // part with 61 08, and GET RESPONSE for 8 returns the rest with 90 00.
    fake.card = [&](const Bytes& apdu) {
        if (apdu == Bytes{0x00, 0xC0, 0x00, 0x00, 0x10}) {
            return concat(first, {0x61, 0x08});
        }
        if (apdu == Bytes{0x00, 0xC0, 0x00, 0x00, 0x08}) {
            return concat(second, {0x90, 0x00});
        }
        return Bytes{0x61, 0x10};
    };
    Bytes response;
    ASSERT_EQ(transmit({0x80, 0xFE, 0x00, 0x00, 0x00, 0x01}, response), 0u);
    // The parts are joined without their intermediate 61 xx and only the final status is kept: 16
    // + 8 + 2 = 26 bytes.
    EXPECT_EQ(response, concat(concat(first, second), {0x90, 0x00}));
    ASSERT_EQ(fake.sent.size(), 3u);
    EXPECT_EQ(fake.sent[1], (Bytes{0x00, 0xC0, 0x00, 0x00, 0x10}));
    EXPECT_EQ(fake.sent[2], (Bytes{0x00, 0xC0, 0x00, 0x00, 0x08}));
}

TEST_F(ScardLayer, ChainingThatCannotFitStopsAndKeepsWhatCame)
{
    connect();
    // Every GET RESPONSE returns 16 more bytes and 61 08, so the chain never ends by itself; only
    // the buffer's capacity stops it.
    fake.card = [](const Bytes& apdu) {
        return apdu[1] == 0xC0 ? concat(Bytes(16, 0x11), {0x61, 0x08}) : Bytes{0x61, 0x10};
    };
    // A buffer already full with the 61 xx: nothing more is asked for.
    Bytes response;
    // A capacity of 2 holds exactly the 61 10, so no GET RESPONSE is sent and the call fails with
    // what came.
    EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x00}, response, 2), ERR_ARGS);
    EXPECT_EQ(response, (Bytes{0x61, 0x10}));
    EXPECT_EQ(fake.sent.size(), 1u);
    // Room for the first part but not the second: the first stays.
    fake.sent.clear();
    // With 20 bytes the first part (16 + 61 08 = 18) fits, but 16 + 8 + 2 = 26 would not, so the
    // layer stops after one GET RESPONSE and keeps the 18 bytes.
    EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x00}, response, 20), ERR_ARGS);
    EXPECT_EQ(response, concat(Bytes(16, 0x11), {0x61, 0x08}));
    EXPECT_EQ(fake.sent.size(), 2u);
}

TEST_F(ScardLayer, ExchangeFailuresAndShortAnswers)
{
    connect();
    Bytes response;
    // An answer longer than the buffer is refused by the service.
    fake.card = [](const Bytes&) { return Bytes(40, 0x33); };
    EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x26}, response, 32), 0x91000001u);
    // A service that reports more than it could have written.
    fake.card = [](const Bytes&) { return Bytes{0x90, 0x00}; };
    // The fake claims 300 bytes written into a 32-byte buffer; the layer refuses the length rather
    // than reading past the buffer.
    fake.overReport = 300;
    EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x00}, response, 32), 0x91000001u);
    fake.overReport = 0;
    // A failed GET RESPONSE.
    fake.card = [&](const Bytes& apdu) {
        if (apdu[1] == 0xC0) {
            fake.transmitResult = SCARD_E_NO_SMARTCARD;
        }
        return Bytes{0x61, 0x04};
    };
    EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x04}, response), 0x91000001u);
    fake.transmitResult = SCARD_S_SUCCESS;
    // Answers of 0 and 1 byte pass up as they are.
    for (const Bytes& answer : {Bytes{}, Bytes{0x61}}) {
        fake.card = [&](const Bytes&) { return answer; };
        EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x04}, response), 0u);
        EXPECT_EQ(response, answer);
    }
}

// The card model behind the in-process transport: its faults, the empty answer included, and
// its chaining with a GET RESPONSE of a wrong length.
TEST_F(ScardLayer, CardModelFaultsReachTheCallerAsTheyAre)
{
    connect();
    vcard::VizizoCard card;
    fake.card = [&](const Bytes& apdu) { return card.answer(apdu); };
    const Bytes challenge{0x00, 0x84, 0x00, 0x00, 0x08};
    Bytes response;
    card.fault(vcard::VizizoCard::Fault::Empty);
    EXPECT_EQ(transmit(challenge, response), 0u);
    EXPECT_TRUE(response.empty());
    card.fault(vcard::VizizoCard::Fault::OneByte);
    EXPECT_EQ(transmit(challenge, response), 0u);
    EXPECT_EQ(response.size(), 1u);
    // 300 bytes exceed the default 258-byte capacity, so the exchange fails at the transport.
    card.fault(vcard::VizizoCard::Fault::Longer, 1, 0, 300);
    EXPECT_EQ(transmit(challenge, response), 0x91000001u);

    // The 8-byte challenge now arrives through GET RESPONSE in 5-byte pieces; the layer
    // reassembles 8 bytes plus 90 00.
    card.deliver(vcard::VizizoCard::Delivery::GetResponse, 5);
    ASSERT_EQ(transmit(challenge, response), 0u);
    EXPECT_EQ(response.size(), 10u);
    // Once the chain is drained, the model answers a GET RESPONSE with 69 85.
    EXPECT_EQ(card.answer({0x00, 0xC0, 0x00, 0x00, 0x04}), (Bytes{0x69, 0x85})) << "nothing pending";
    // Called directly, the model keeps this answer pending; asking for 4 when 5 wait gives 6C 05,
    // and a reset then drops the pending data.
    card.answer(challenge);
    EXPECT_EQ(card.answer({0x00, 0xC0, 0x00, 0x00, 0x04}), (Bytes{0x6C, 0x05})) << "wrong length";
    card.power(vcard::Power::Reset);
    EXPECT_TRUE(card.state().pending.empty());
}

// Reverses the bytes; the extra byte keeps the allocation non-zero when the input is empty.
uint8_t* reverseHook(void*, const uint8_t* data, size_t length, size_t* outLength)
{
    auto* out = static_cast<uint8_t*>(std::malloc(length + 1));
    for (size_t i = 0; i < length; ++i) {
        out[i] = data[length - 1 - i];
    }
    *outLength = length;
    return out;
}
// A null result with length 0 is the hook's failure signal.
uint8_t* refuseHook(void*, const uint8_t*, size_t, size_t* outLength)
{
    *outLength = 0;
    return nullptr;
}
// Returns 64 bytes regardless of input, more than the 16-byte buffer the test gives.
uint8_t* growHook(void*, const uint8_t*, size_t, size_t* outLength)
{
    *outLength = 64;
    return static_cast<uint8_t*>(std::calloc(64, 1));
}

TEST_F(ScardLayer, HooksTransformBothWaysAndTheirFailuresAreReported)
{
    connect();
    Bytes response;
    ctx.wrap = reverseHook;
    ctx.unwrap = reverseHook;
    fake.card = [](const Bytes&) { return Bytes{0x01, 0x02, 0x90, 0x00}; };
    // The wrapped command is 00 84 00 00 02 reversed, and the card's 01 02 90 00 comes back
    // reversed as 00 90 02 01.
    ASSERT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x02}, response), 0u);
    EXPECT_EQ(fake.sent.back(), (Bytes{0x02, 0x00, 0x00, 0x84, 0x00}));
    EXPECT_EQ(response, (Bytes{0x00, 0x90, 0x02, 0x01}));

    ctx.wrap = refuseHook;
    // A failed wrap yields 0x91000002 and a failed unwrap 0x91000003, so the caller can tell the
    // two sides apart.
    EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x02}, response), 0x91000002u);
    ctx.wrap = nullptr;
    ctx.unwrap = refuseHook;
    EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x02}, response), 0x91000003u);
    // An unwrapped response larger than the caller's buffer is never copied into it.
    ctx.unwrap = growHook;
    EXPECT_EQ(transmit({0x00, 0x84, 0x00, 0x00, 0x02}, response, 16), ERR_ARGS);
    ctx.unwrap = nullptr;
}

TEST_F(ScardLayer, TransactionsRecoverFromAResetByAnotherApplication)
{
    connect("T0");
    // begin: reconnect leaving the card, then begin again.
    fake.beginResults = {SCARD_W_RESET_CARD, SCARD_S_SUCCESS};
    EXPECT_EQ(sc_begin(&ctx), 0u);
    EXPECT_EQ(fake.reconnectDispositions, (std::vector<DWORD>{SCARD_LEAVE_CARD}));
    // The card back with another protocol than asked for.
    fake.beginResults = {SCARD_W_RESET_CARD};
    // Reconnecting onto T1 when T0 was asked fails the begin with 0x9100000A, the same code as a
    // sharing violation.
    fake.reconnectProtocol = SCARD_PROTOCOL_T1;
    EXPECT_EQ(sc_begin(&ctx), 0x9100000Au);
    fake.reconnectProtocol = SCARD_PROTOCOL_T0;
    fake.beginResults = {SCARD_E_SHARING_VIOLATION};
    EXPECT_EQ(sc_begin(&ctx), 0x9100000Au);

    // end: reconnect resetting the card; the transaction's work counts as lost.
    fake.reconnectDispositions.clear();
    // A reset seen at end makes the layer reconnect resetting the card, and the call reports
    // 0x9100000A so the caller treats the transaction as lost.
    fake.endResults = {SCARD_W_RESET_CARD};
    EXPECT_EQ(sc_end(&ctx), 0x9100000Au);
    EXPECT_EQ(fake.reconnectDispositions, (std::vector<DWORD>{SCARD_RESET_CARD}));
    fake.endResults = {SCARD_W_RESET_CARD};
    // A failed reconnect at end gives 0x91000008; a reconnect onto RAW gives 0x91000004, the code
    // connect uses for an unsupported protocol.
    fake.reconnectResult = SCARD_E_NO_SMARTCARD;
    EXPECT_EQ(sc_end(&ctx), 0x91000008u);
    fake.reconnectResult = SCARD_S_SUCCESS;
    fake.endResults = {SCARD_W_RESET_CARD};
    fake.reconnectProtocol = SCARD_PROTOCOL_RAW;
    EXPECT_EQ(sc_end(&ctx), 0x91000004u);
    EXPECT_EQ(sc_end(&ctx), 0u);
}

// Counts calls of the record's cache_release so tests can check the cache is released exactly
// once.
int releases = 0;
void countRelease(void* cache)
{
    ++releases;
    std::free(cache);
}

TEST_F(ScardLayer, DisconnectReleasesEverythingEvenWhenTheCardIsGone)
{
    EXPECT_EQ(sc_disconnect(nullptr), ERR_ARGS);
    connect();
    EXPECT_EQ(fake.contextsOpen, 1);
    releases = 0;
    ctx.cache = std::malloc(32);
    ctx.cache_release = countRelease;
    ctx.hook_ctx = std::malloc(8);
    // Even when the service's disconnect fails, the cache is released, the layer's context is
    // closed and the record is zeroed.
    fake.disconnectResult = SCARD_E_NO_SMARTCARD;
    EXPECT_EQ(sc_disconnect(&ctx), 0x91000005u);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(fake.contextsOpen, 0);
    const sc_ctx empty{};
    EXPECT_EQ(std::memcmp(&ctx, &empty, sizeof(ctx)), 0);
}

TEST_F(ScardLayer, ConnectChoosesTheProtocolAndRefusesOthers)
{
    struct Case
    {
        const char* text;
        DWORD mask;
    };
    // Null and "T=1" ask for both protocols (mask 3); the record's protocol always follows what
    // the fake reports as active, T1 here.
    for (const Case& c :
         {Case{"T0", SCARD_PROTOCOL_T0}, Case{"T1", SCARD_PROTOCOL_T1}, Case{"T=1", 3}, Case{nullptr, 3}}) {
        fake.activeProtocol = SCARD_PROTOCOL_T1;
        ASSERT_EQ(sc_connect("Reader 00 00", c.text, &ctx), 0u);
        EXPECT_EQ(ctx.preferred, c.mask);
        EXPECT_EQ(ctx.protocol, SCARD_PCI_T1);
        sc_disconnect(&ctx);
    }
    // A failed connection keeps no context of its own (the enumeration connects to every reader).
    fake.activeProtocol = SCARD_PROTOCOL_RAW;
    EXPECT_EQ(sc_connect("Reader 00 00", "T0", &ctx), 0x91000004u);
    EXPECT_EQ(fake.contextsOpen, 0);
    fake.activeProtocol = SCARD_PROTOCOL_T0;
    fake.connectResult = SCARD_E_UNKNOWN_READER;
    EXPECT_EQ(sc_connect("Reader 00 00", "T0", &ctx), 0x91000004u);
    EXPECT_EQ(fake.contextsOpen, 0);
    // An establish failure comes back as the PC/SC code itself rather than a layer code.
    fake.establishResult = SCARD_E_NO_SERVICE;
    EXPECT_EQ(sc_connect("Reader 00 00", "T0", &ctx), static_cast<uint32_t>(SCARD_E_NO_SERVICE));
    EXPECT_EQ(fake.contextsOpen, 0);
}

TEST_F(ScardLayer, ModuleContextFollowsTheService)
{
    // Without a service the module context stays 0 and not ready, and finalize then sends no
    // cancel.
    fake.establishResult = SCARD_E_NO_SERVICE;
    scard_init();
    EXPECT_EQ(is_scm_ready, 0);
    EXPECT_EQ(scard_ctx, 0u);
    scard_finalize();
    EXPECT_EQ(fake.cancels, 0);

    // With a service, finalize cancels once, clears the ready flag and releases the context.
    fake.establishResult = SCARD_S_SUCCESS;
    scard_init();
    EXPECT_EQ(is_scm_ready, 1);
    scard_finalize();
    EXPECT_EQ(is_scm_ready, 0);
    EXPECT_EQ(fake.cancels, 1);
    EXPECT_EQ(fake.contextsOpen, 0);
}

} // namespace

} // namespace p11_scard_test
