// Slots and tokens through the built library on the bench: reader A (reader 0) holds the Vizizo
// card, reader B (reader 1) starts empty. Slot ids, recognition by ATR, slot and token
// information, the token flags, mechanisms and the recovery from a lost PC/SC service.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/module/p11/TokenBench.h"

namespace p11_slot_bench_test {

namespace {

using vardo_test::field;
using vardo_test::padded;
using vardo_test::TokenBench;
using vcard::Bytes;

// Drives the built module through the bench to test slot numbering, slot and token information,
// the token flags, the mechanism lists, and how slots react to card removal, ATR mismatches and a
// lost PC/SC service. Slots adds nothing to TokenBench, which supplies the card, the reader
// helpers and the session helpers. Several tests change the card or the service partway through
// and then check the lists again, so each check depends on the steps before it.
class Slots : public TokenBench
{
};

TEST_F(Slots, ReaderSlotsThenTheSoftwareSlotWithStableIds)
{
    // With true, only slots holding a token are listed. With false, the reader slots come first in
    // reader order, then software slot 0. The hundred repeats show that enumeration never
    // renumbers the slots.
    EXPECT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
    EXPECT_EQ(slots(false), (std::vector<CK_SLOT_ID>{1, 2, 0}));
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(slots(false), (std::vector<CK_SLOT_ID>{1, 2, 0})) << "enumeration " << i;
    }

    // A short list gets the ids that fit and the count.
    CK_SLOT_ID ids[2] = {99, 99};
    // The 99 sentinels show what gets written: one slot fits in the buffer, ids[1] stays
    // untouched, and the count reports the 3 slots that exist.
    CK_ULONG count = 1;
    EXPECT_EQ(p11()->C_GetSlotList(CK_FALSE, ids, &count), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], 99u);
    // A null count pointer is refused before any ids are written.
    EXPECT_EQ(p11()->C_GetSlotList(CK_FALSE, ids, nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(Slots, SlotInformationFallsBackToTheReaderName)
{
    struct Expected
    {
        CK_SLOT_ID id;
        std::string description;
        std::string manufacturer;
        CK_FLAGS flags;
        CK_VERSION firmware;
    };
    // Reader slots have an empty manufacturer, use the reader's own name as their description and
    // report firmware 0.0. Only slot 1, whose reader holds the card, has CKF_TOKEN_PRESENT. The
    // software slot has its own fixed strings, version 1.4 and no flags.
    const Expected rows[] = {
        {1, bench().reader(0), "", CKF_HW_SLOT | CKF_TOKEN_PRESENT, {0, 0}},
        {2, bench().reader(1), "", CKF_HW_SLOT, {0, 0}},
        {0, "vardo: public software-token slot", "ZARMO", 0, {1, 4}},
    };
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.id);
        CK_SLOT_INFO info{};
        ASSERT_EQ(p11()->C_GetSlotInfo(row.id, &info), CKR_OK);
        // Fixed-width fields are compared against the expected text padded to the field's full
        // width, 64 bytes here and 32 below.
        EXPECT_EQ(field(info.slotDescription), padded(row.description, 64));
        EXPECT_EQ(field(info.manufacturerID), padded(row.manufacturer, 32));
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_EQ(info.hardwareVersion.major, 0);
        EXPECT_EQ(info.hardwareVersion.minor, 0);
        EXPECT_EQ(info.firmwareVersion.major, row.firmware.major);
        EXPECT_EQ(info.firmwareVersion.minor, row.firmware.minor);
    }
    CK_SLOT_INFO info{};
    // Id 7 is not one of 1, 2 or 0.
    EXPECT_EQ(p11()->C_GetSlotInfo(7, &info), CKR_SLOT_ID_INVALID);
    EXPECT_EQ(p11()->C_GetSlotInfo(1, nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(Slots, RemovingTheCardKeepsTheIdAndClosesItsSessions)
{
    ASSERT_EQ(slots(false), (std::vector<CK_SLOT_ID>{1, 2, 0}));
    const CK_SESSION_HANDLE onCard = open(1);
    const CK_SESSION_HANDLE onSoft = open(0);
    // Pulling the card leaves slot 1 listed but clears its token flag. It also invalidates
    // sessions on that slot only; the software-slot session stays valid.
    pullCard();
    EXPECT_EQ(slots(false), (std::vector<CK_SLOT_ID>{1, 2, 0}));
    EXPECT_EQ(slots(true), std::vector<CK_SLOT_ID>{});
    CK_SLOT_INFO info{};
    ASSERT_EQ(p11()->C_GetSlotInfo(1, &info), CKR_OK);
    EXPECT_EQ(info.flags, CKF_HW_SLOT);
    CK_SESSION_INFO session{};
    EXPECT_EQ(p11()->C_GetSessionInfo(onCard, &session), CKR_SESSION_HANDLE_INVALID);
    EXPECT_EQ(p11()->C_GetSessionInfo(onSoft, &session), CKR_OK);
    CK_TOKEN_INFO token{};
    EXPECT_EQ(p11()->C_GetTokenInfo(1, &token), CKR_TOKEN_NOT_PRESENT);

    // The card in reader B: a token in slot 2, slot 1 stays empty.
    insert(card, 1);
    // Reader B maps to slot 2, so the same card now appears there and slot 1 stays empty.
    EXPECT_EQ(slots(true), (std::vector<CK_SLOT_ID>{2}));
    EXPECT_EQ(field(tokenInfo(2).manufacturerID), padded("ZodudUvur", 32));
}

TEST_F(Slots, ALostServiceIsFoundAgainWithNewReaderSlots)
{
    ASSERT_EQ(slots(false), (std::vector<CK_SLOT_ID>{1, 2, 0}));
    const CK_SESSION_HANDLE onSoft = open(0);
    // Stopping the service removes both reader slots. The software slot is not tied to PC/SC, so
    // it and its session survive.
    bench().stop();
    // The service is gone: only the software-token slot stays, with its session.
    EXPECT_EQ(slots(false), (std::vector<CK_SLOT_ID>{0}));
    EXPECT_EQ(state(onSoft), CKS_RW_PUBLIC_SESSION);
    restartBench();
    insert(card, 0);
    // After the restart the readers get fresh ids 3 and 4 instead of reusing 1 and 2. Slot 0 keeps
    // its id and its session.
    EXPECT_EQ(slots(false), (std::vector<CK_SLOT_ID>{3, 4, 0}));
    EXPECT_EQ(slots(true), (std::vector<CK_SLOT_ID>{3}));
    EXPECT_EQ(state(onSoft), CKS_RW_PUBLIC_SESSION);
}

// A card whose ATR differs from the Vizizo one only in its last byte is a token; any other
// difference, or another length, leaves a slot without token.
TEST_F(Slots, RecognitionByAtr)
{
    // The ATR has 18 bytes, so index 16 is byte 17, the shorter copy has 17 bytes and the longer
    // one has 19.
    const Bytes& atr = vcard::VIZIZO_ATR;
    Bytes lastByte = atr;
    lastByte.back() ^= 0xFF;
    Bytes earlier = atr;
    earlier[16] ^= 0x01;
    Bytes shorter(atr.begin(), atr.end() - 1);
    Bytes longer = atr;
    longer.push_back(0x00);
    const struct
    {
        const char* name;
        Bytes atr;
        bool token;
    } rows[] = {
        {"equal", atr, true},
        {"last byte different", lastByte, true},
        {"byte 17 different", earlier, false},
        {"17 bytes", shorter, false},
        {"19 bytes", longer, false},
    };
    ASSERT_EQ(slots(false), (std::vector<CK_SLOT_ID>{1, 2, 0}));
    size_t inserted = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each card goes into reader B, so slot 2 is the one that changes. Slot 1 keeps its token
        // throughout. Only the last-byte variant still counts as a token.
        insert(std::make_shared<vcard::Card>(row.atr), 1);
        EXPECT_EQ(slots(true), row.token ? (std::vector<CK_SLOT_ID>{1, 2}) : (std::vector<CK_SLOT_ID>{1}));
        CK_SLOT_INFO info{};
        ASSERT_EQ(p11()->C_GetSlotInfo(2, &info), CKR_OK);
        EXPECT_EQ(info.flags, CKF_HW_SLOT | (row.token ? CKF_TOKEN_PRESENT : 0));
        // The count passed to pullCard grows by one with each card inserted in this loop.
        pullCard(++inserted, 1);
        EXPECT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
    }
}

TEST_F(Slots, MechanismsForEverySlot)
{
    ASSERT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
    for (const CK_SLOT_ID slot : {CK_SLOT_ID{1}, CK_SLOT_ID{0}}) {
        CK_ULONG count = 0;
        ASSERT_EQ(p11()->C_GetMechanismList(slot, nullptr, &count), CKR_OK);
        // The card slot and the software slot each report 105 mechanisms. A 3-entry buffer gets
        // CKR_BUFFER_TOO_SMALL, with the count set to the full 105.
        EXPECT_EQ(count, 105u);
        std::vector<CK_MECHANISM_TYPE> list(count);
        CK_ULONG small = 3;
        EXPECT_EQ(p11()->C_GetMechanismList(slot, list.data(), &small), CKR_BUFFER_TOO_SMALL);
        EXPECT_EQ(small, 105u);
        ASSERT_EQ(p11()->C_GetMechanismList(slot, list.data(), &count), CKR_OK);
        CK_MECHANISM_INFO info{};
        ASSERT_EQ(p11()->C_GetMechanismInfo(slot, list[0], &info), CKR_OK);
        EXPECT_NE(info.flags, 0u);
    }
    CK_MECHANISM_INFO info{};
    EXPECT_EQ(p11()->C_GetMechanismInfo(0, CKM_SHA256, &info), CKR_OK);
    EXPECT_TRUE(info.flags & CKF_DIGEST);
    // An unknown mechanism type, an unknown slot and a null output pointer each give their own
    // error.
    EXPECT_EQ(p11()->C_GetMechanismInfo(0, 0x7FFFFFFF, &info), CKR_MECHANISM_INVALID);
    EXPECT_EQ(p11()->C_GetMechanismInfo(9, CKM_SHA256, &info), CKR_SLOT_ID_INVALID);
    EXPECT_EQ(p11()->C_GetMechanismInfo(0, CKM_SHA256, nullptr), CKR_ARGUMENTS_BAD);
    CK_ULONG count = 0;
    EXPECT_EQ(p11()->C_GetMechanismList(9, nullptr, &count), CKR_SLOT_ID_INVALID);
    EXPECT_EQ(p11()->C_GetMechanismList(0, nullptr, nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(Slots, TokenInformation)
{
    // The expectations below trace these device-info fields: tag 0x80 gives the model VZ2, tag
    // 0x81 gives the label Bank1, and tag 0x83 with bytes 02 07 gives firmware 2.7.
    card->setDeviceInfo({0x80, 0x03, 'V', 'Z', '2', 0x81, 0x05, 'B', 'a', 'n', 'k', '1', 0x83, 0x02, 0x02, 0x07});
    ASSERT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
    const CK_TOKEN_INFO info = tokenInfo(1);
    EXPECT_EQ(field(info.label), padded("Bank1", 32));
    EXPECT_EQ(field(info.manufacturerID), padded("ZodudUvur", 32));
    EXPECT_EQ(field(info.model), padded("VZ2", 16));
    EXPECT_EQ(info.ulMaxSessionCount, 4u);
    EXPECT_EQ(info.ulMaxRwSessionCount, 4u);
    EXPECT_EQ(info.ulSessionCount, 0u);
    EXPECT_EQ(info.ulMaxPinLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(info.ulMinPinLen, 1u);
    EXPECT_EQ(info.ulTotalPublicMemory, 0u);
    EXPECT_EQ(info.hardwareVersion.major, 8);
    EXPECT_EQ(info.firmwareVersion.major, 2);
    EXPECT_EQ(info.firmwareVersion.minor, 7);
    // No clock is reported, so utcTime is sixteen '0' characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.utcTime), 16), "0000000000000000");
    const CK_SESSION_HANDLE a = open(1);
    // Only CKF_SERIAL_SESSION makes b read-only. With a read-write, the token counts 2 sessions, 1
    // of them read-write.
    const CK_SESSION_HANDLE b = open(1, CKF_SERIAL_SESSION);
    EXPECT_EQ(tokenInfo(1).ulSessionCount, 2u);
    EXPECT_EQ(tokenInfo(1).ulRwSessionCount, 1u);
    EXPECT_EQ(p11()->C_CloseSession(a), CKR_OK);
    EXPECT_EQ(p11()->C_CloseSession(b), CKR_OK);
    EXPECT_EQ(tokenInfo(1).ulSessionCount, 0u);

    CK_TOKEN_INFO none{};
    EXPECT_EQ(p11()->C_GetTokenInfo(2, &none), CKR_TOKEN_NOT_PRESENT);
    // The software slot answers CKR_TOKEN_NOT_PRESENT, the same as empty reader slot 2.
    EXPECT_EQ(p11()->C_GetTokenInfo(0, &none), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(p11()->C_GetTokenInfo(9, &none), CKR_SLOT_ID_INVALID);
    EXPECT_EQ(p11()->C_GetTokenInfo(1, nullptr), CKR_ARGUMENTS_BAD);
}

// The flags from the retry counters (VERIFY without data), the PIN-set flag and the key DF's
// structure, each row on a card of its own.
TEST_F(Slots, TokenFlags)
{
    // BASE is present in every row. The rows show how the answers change the rest: a PIN answer of
    // 63C1 adds COUNT_LOW and FINAL_TRY, 63C0 adds LOCKED, and 9000 adds neither. The same pattern
    // holds for the SO flags from the PUK answer. A flags byte of 0 adds USER_PIN_TO_BE_CHANGED,
    // and the foreign key DF drops TOKEN_INITIALIZED.
    constexpr CK_FLAGS BASE = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED;
    const struct
    {
        const char* name;
        uint16_t pinSw;
        uint16_t pukSw;
        uint8_t flagsByte;
        bool wrongKeyDf;
        CK_FLAGS expected;
    } rows[] = {
        {"tries 1 and 10", 0x63C1, 0x630A, 1, false,
         BASE | CKF_TOKEN_INITIALIZED | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | 0x1000 | 0xA0000000},
        {"key DF of another structure", 0x63C1, 0x630A, 1, true,
         BASE | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | 0x1000 | 0xA0000000},
        {"both verified", 0x9000, 0x9000, 1, false, BASE | CKF_TOKEN_INITIALIZED | 0xA000A000},
        {"PIN locked", 0x63C0, 0x63C3, 1, false,
         BASE | CKF_TOKEN_INITIALIZED | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED | CKF_SO_PIN_COUNT_LOW |
             0x30000000},
        {"PUK final try, PIN never set", 0x63C5, 0x63C1, 0, false,
         BASE | CKF_TOKEN_INITIALIZED | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_TO_BE_CHANGED |
             CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY | 0x5000 | 0x10000000},
        {"PUK locked, 26 tries", 0x631A, 0x63C0, 1, false,
         BASE | CKF_TOKEN_INITIALIZED | CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_LOCKED | 0xA000},
    };
    ASSERT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
    // The bench card is removed first, so each row's card is the only token and is read fresh in
    // slot 1.
    pullCard();
    ASSERT_EQ(slots(true), std::vector<CK_SLOT_ID>{});
    size_t inserted = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto fresh = std::make_shared<vcard::VizizoCard>();
        vcard::VizizoProfile profile;
        profile.flags = row.flagsByte;
        profile.wrongKeyDf = row.wrongKeyDf;
        vcard::VizizoFs::install(*fresh, profile);
        // These override the answers to VERIFY without data for references 05 (PIN) and 07 (PUK),
        // the retry-counter queries the flags are computed from.
        fresh->on({0x00, 0x20, 0x00, 0x05}, Bytes{uint8_t(row.pinSw >> 8), uint8_t(row.pinSw)});
        fresh->on({0x00, 0x20, 0x00, 0x07}, Bytes{uint8_t(row.pukSw >> 8), uint8_t(row.pukSw)});
        insert(fresh, 0);
        ASSERT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
        EXPECT_EQ(tokenInfo(1).flags, row.expected) << std::hex << tokenInfo(1).flags;
        // Each row's card is pulled before the next one goes in, so no flags carry over from one
        // row to the next.
        pullCard(++inserted);
        ASSERT_EQ(slots(true), std::vector<CK_SLOT_ID>{});
    }
}

} // namespace

} // namespace p11_slot_bench_test
