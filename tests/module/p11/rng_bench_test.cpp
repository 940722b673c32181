// C_GenerateRandom through the built library on the bench: the GET CHALLENGE commands a request
// becomes, short, empty and long answers, and the slots without a token.

#include <gtest/gtest.h>

#include <vector>

#include "tests/module/p11/TokenBench.h"

namespace p11_rng_bench_test {

namespace {

using vardo_test::CardSlotBench;
using vcard::Bytes;

class CardRandom : public CardSlotBench
{
protected:
    void SetUp() override
    {
        CardSlotBench::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        session = open(1, CKF_SERIAL_SESSION);
        card->clearLog();
    }

    // The GET CHALLENGE commands the card received.
    std::vector<Bytes> challenges() const
    {
        std::vector<Bytes> out;
        for (const Bytes& apdu : card->log()) {
            if (apdu.size() >= 2 && apdu[0] == 0x00 && apdu[1] == 0x84) {
                out.push_back(apdu);
            }
        }
        return out;
    }

    CK_SESSION_HANDLE session = 0;
};

TEST_F(CardRandom, PiecesOfAtMost256Bytes)
{
    CK_BYTE none = 0x5A;
    EXPECT_EQ(p11()->C_GenerateRandom(session, &none, 0), CKR_OK);
    EXPECT_TRUE(card->log().empty());
    EXPECT_EQ(p11()->C_GenerateRandom(session, nullptr, 0), CKR_ARGUMENTS_BAD);

    const struct
    {
        CK_ULONG length;
        std::vector<Bytes> commands;
    } rows[] = {
        {16, {{0x00, 0x84, 0x00, 0x00, 0x10}}},
        {256, {{0x00, 0x84, 0x00, 0x00, 0x00}}},
        {300, {{0x00, 0x84, 0x00, 0x00, 0x00}, {0x00, 0x84, 0x00, 0x00, 0x2C}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        card->clearLog();
        std::vector<CK_BYTE> out(row.length, 0);
        ASSERT_EQ(p11()->C_GenerateRandom(session, out.data(), row.length), CKR_OK);
        EXPECT_EQ(challenges(), row.commands);
        EXPECT_NE(out, std::vector<CK_BYTE>(row.length, 0));
    }
}

TEST_F(CardRandom, AShortAnswerIsAskedAgainForTheRest)
{
    card->on({0x00, 0x84, 0x00, 0x00, 0x10}, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00});
    std::vector<CK_BYTE> out(16, 0);
    ASSERT_EQ(p11()->C_GenerateRandom(session, out.data(), out.size()), CKR_OK);
    EXPECT_EQ(challenges(), (std::vector<Bytes>{{0x00, 0x84, 0x00, 0x00, 0x10}, {0x00, 0x84, 0x00, 0x00, 0x08}}));
    EXPECT_EQ(std::vector<CK_BYTE>(out.begin(), out.begin() + 8), (std::vector<CK_BYTE>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// An answer without data would leave the buffer's old bytes passing for random ones; one longer
// than asked must not reach past the request. Both fail the call.
TEST_F(CardRandom, EmptyAndLongAnswersFail)
{
    std::vector<CK_BYTE> out(24, 0xEE);
    card->on({0x00, 0x84}, Bytes{0x90, 0x00});
    EXPECT_EQ(p11()->C_GenerateRandom(session, out.data(), 16), CKR_DEVICE_ERROR);
    EXPECT_EQ(challenges().size(), 1u);

    auto fresh = std::make_shared<vcard::VizizoCard>();
    vcard::VizizoFs::install(*fresh, profile());
    pullCard();
    insert(fresh, 0);
    ASSERT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
    // A card swapped between two listings is a new token: the old one's sessions are gone.
    EXPECT_EQ(state(session), ~CK_STATE{0});
    const CK_SESSION_HANDLE s = open(1);
    fresh->fault(vcard::VizizoCard::Fault::Longer, 1, 0x9000, 8);
    EXPECT_EQ(p11()->C_GenerateRandom(s, out.data(), 16), CKR_DEVICE_ERROR);
    EXPECT_EQ(std::vector<CK_BYTE>(out.begin() + 16, out.end()), std::vector<CK_BYTE>(8, 0xEE));

    // A refusal keeps its status word in the vendor range.
    fresh->fault(vcard::VizizoCard::Fault::Status, 1, 0x6D00);
    EXPECT_EQ(p11()->C_GenerateRandom(s, out.data(), 16), CK_RV{0x80006D00});
    EXPECT_EQ(p11()->C_GenerateRandom(s, out.data(), 16), CKR_OK);
}

TEST_F(CardRandom, SlotsWithoutTokenAndUnknownHandles)
{
    CK_BYTE out[8];
    EXPECT_EQ(p11()->C_GenerateRandom(open(0), out, sizeof(out)), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(p11()->C_GenerateRandom(999, out, sizeof(out)), CKR_SESSION_HANDLE_INVALID);
    EXPECT_EQ(p11()->C_SeedRandom(session, out, sizeof(out)), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_TRUE(challenges().empty());
}

} // namespace

} // namespace p11_rng_bench_test
