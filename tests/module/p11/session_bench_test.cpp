// Sessions, login and PIN management through the built library on the bench: handle numbering,
// the session limit, the C_Login decision table, logout on the last close, C_InitToken, C_InitPIN,
// C_SetPIN, a card pulled between calls and during a login.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/module/p11/TokenBench.h"

namespace p11_session_bench_test {

namespace {

using vardo_test::secret0;
using vardo_test::SO_PIN;
using vardo_test::CardSlotBench;
using vardo_test::USER_PIN;
using vcard::Bytes;

// CKF_SERIAL_SESSION is in both sets. A session opened without it is refused with
// CKR_SESSION_PARALLEL_NOT_SUPPORTED.
constexpr CK_FLAGS RW = CKF_SERIAL_SESSION | CKF_RW_SESSION;
constexpr CK_FLAGS RO = CKF_SERIAL_SESSION;

Bytes bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

class Sessions : public CardSlotBench
{
protected:
    CK_RV setPin(CK_SESSION_HANDLE session, const std::string& oldPin, const std::string& newPin) const
    {
        auto* o = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(oldPin.data()));
        auto* n = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(newPin.data()));
        // An empty old PIN is passed as a null pointer with length 0. This is the form that
        // C_SetPIN accepts only when a user is logged in.
        return p11()->C_SetPIN(session, oldPin.empty() ? nullptr : o, oldPin.size(), n, newPin.size());
    }

    // Whether the card received a command that starts with the prefix since the log was cleared.
    bool sent(const Bytes& prefix) const
    {
        // The log holds the commands the card received since the last clearLog(). A command of n
        // bytes matches any prefix of n bytes or fewer that agrees with its start.
        const auto log = card->log();
        return std::any_of(log.begin(), log.end(), [&](const Bytes& apdu) {
            return apdu.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), apdu.begin());
        });
    }
};

TEST_F(Sessions, HandlesFromTwoAndTheLargestReused)
{
    // Slot 0 is the software slot and slot 1 the card's token, as in the tests below.
    const CK_SESSION_HANDLE a = open(0);
    const CK_SESSION_HANDLE b = open(0);
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 3u);
    ASSERT_EQ(p11()->C_CloseSession(b), CKR_OK);
    // Closing 3, the largest handle in use, lets the next open reuse 3.
    EXPECT_EQ(open(0), 3u);
    ASSERT_EQ(p11()->C_CloseSession(a), CKR_OK);
    // With 3 still open, closing 2 does not free 2 for reuse. The next handle is 4, one past the
    // largest in use.
    EXPECT_EQ(open(0), 4u);
    // a (handle 2) is already closed, so closing it again fails.
    EXPECT_EQ(p11()->C_CloseSession(a), CKR_SESSION_HANDLE_INVALID);

    CK_SESSION_HANDLE h = 0;
    // Flags of 0 lack CKF_SERIAL_SESSION.
    EXPECT_EQ(p11()->C_OpenSession(0, 0, nullptr, nullptr, &h), CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    EXPECT_EQ(p11()->C_OpenSession(9, RW, nullptr, nullptr, &h), CKR_SLOT_ID_INVALID);
    EXPECT_EQ(p11()->C_OpenSession(0, RW, nullptr, nullptr, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(state(open(0, RO)), CKS_RO_PUBLIC_SESSION);
    EXPECT_EQ(state(open(1, RO)), CKS_RO_PUBLIC_SESSION);
    EXPECT_EQ(state(open(1, RW)), CKS_RW_PUBLIC_SESSION);
    CK_SESSION_INFO info{};
    const CK_SESSION_HANDLE rw = open(1, RW);
    ASSERT_EQ(p11()->C_GetSessionInfo(rw, &info), CKR_OK);
    EXPECT_EQ(info.slotID, 1u);
    EXPECT_EQ(info.flags, CKF_SERIAL_SESSION | CKF_RW_SESSION);
    EXPECT_EQ(info.ulDeviceError, 0u);
    EXPECT_EQ(p11()->C_GetSessionInfo(rw, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(p11()->C_GetSessionInfo(999, &info), CKR_SESSION_HANDLE_INVALID);
}

TEST_F(Sessions, FourPerTokenAndNoneCountedOnTheSoftwareSlot)
{
    std::vector<CK_SESSION_HANDLE> open4;
    for (int i = 0; i < 4; ++i) {
        // Two read-write and two read-only sessions fill the token. Both kinds count toward the
        // limit of four.
        open4.push_back(open(1, i % 2 ? RO : RW));
    }
    CK_SESSION_HANDLE fifth = 0;
    EXPECT_EQ(p11()->C_OpenSession(1, RW, nullptr, nullptr, &fifth), CKR_SESSION_COUNT);
    std::vector<CK_SESSION_HANDLE> soft;
    for (int i = 0; i < 6; ++i) {
        // Six sessions on slot 0 succeed after the token slot is full. The software slot has a
        // separate count.
        soft.push_back(open(0));
    }
    ASSERT_EQ(p11()->C_CloseSession(open4[1]), CKR_OK);
    // Closing one of the four frees a place for a new session.
    EXPECT_EQ(p11()->C_OpenSession(1, RW, nullptr, nullptr, &fifth), CKR_OK);

    // Closing all of the token's sessions leaves the software-token slot's.
    ASSERT_EQ(p11()->C_CloseAllSessions(1), CKR_OK);
    EXPECT_EQ(tokenInfo(1).ulSessionCount, 0u);
    // A closed handle is expected to make the state helper report all ones.
    EXPECT_EQ(state(open4[0]), ~CK_STATE{0});
    for (const CK_SESSION_HANDLE h : soft) {
        EXPECT_EQ(state(h), CKS_RW_PUBLIC_SESSION);
    }
    EXPECT_EQ(p11()->C_CloseAllSessions(9), CKR_SLOT_ID_INVALID);
}

// C_Login against the states of the token's sessions: each row starts from public sessions of the
// given kinds, optionally logs in first, then tries a login.
TEST_F(Sessions, LoginDecisionTable)
{
    // All ones marks a row that does not log in before the tried login.
    constexpr CK_USER_TYPE NONE = ~CK_USER_TYPE{0};
    const struct
    {
        const char* name;
        std::vector<CK_FLAGS> sessions;
        CK_USER_TYPE first;
        CK_USER_TYPE user;
        CK_RV expected;
        CK_STATE after; // state of the read-write sessions afterwards
    } rows[] = {
        {"user on public sessions", {RW, RO}, NONE, CKU_USER, CKR_OK, CKS_RW_USER_FUNCTIONS},
        {"user again", {RW, RO}, CKU_USER, CKU_USER, CKR_USER_ALREADY_LOGGED_IN, CKS_RW_USER_FUNCTIONS},
        {"officer while user", {RW}, CKU_USER, CKU_SO, CKR_USER_ANOTHER_ALREADY_LOGGED_IN, CKS_RW_USER_FUNCTIONS},
        {"officer beside a read-only session", {RW, RO}, NONE, CKU_SO, CKR_SESSION_READ_ONLY_EXISTS,
         CKS_RW_PUBLIC_SESSION},
        {"officer on read-write sessions", {RW, RW}, NONE, CKU_SO, CKR_OK, CKS_RW_SO_FUNCTIONS},
        {"officer again", {RW}, CKU_SO, CKU_SO, CKR_USER_ALREADY_LOGGED_IN, CKS_RW_SO_FUNCTIONS},
        {"user while officer", {RW}, CKU_SO, CKU_USER, CKR_USER_ANOTHER_ALREADY_LOGGED_IN, CKS_RW_SO_FUNCTIONS},
        {"context specific on public", {RW}, NONE, CKU_CONTEXT_SPECIFIC, CKR_USER_TYPE_INVALID,
         CKS_RW_PUBLIC_SESSION},
        {"context specific while user", {RW}, CKU_USER, CKU_CONTEXT_SPECIFIC, CKR_USER_ANOTHER_ALREADY_LOGGED_IN,
         CKS_RW_USER_FUNCTIONS},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<CK_SESSION_HANDLE> handles;
        for (const CK_FLAGS flags : row.sessions) {
            handles.push_back(open(1, flags));
        }
        if (row.first != NONE) {
            // The first login goes through the first session, and the tried login through the
            // last. Both sessions share the token's login state.
            ASSERT_EQ(login(handles[0], row.first, row.first == CKU_SO ? SO_PIN : USER_PIN), CKR_OK);
        }
        const std::string pin = row.user == CKU_SO ? SO_PIN : USER_PIN;
        EXPECT_EQ(login(handles.back(), row.user, pin), row.expected);
        // Every session of the token shares the login: read-only ones in their read-only state.
        for (size_t i = 0; i < handles.size(); ++i) {
            const bool readOnly = !(row.sessions[i] & CKF_RW_SESSION);
            // The read-only states are the read-write ones minus 2. For example,
            // CKS_RW_USER_FUNCTIONS (3) becomes CKS_RO_USER_FUNCTIONS (1), and
            // CKS_RW_PUBLIC_SESSION (2) becomes CKS_RO_PUBLIC_SESSION (0). The officer rows have
            // read-write sessions only.
            EXPECT_EQ(state(handles[i]), readOnly ? row.after - 2 : row.after) << "session " << i;
        }
        // Closing all of the token's sessions also ends any login, so each row starts public.
        ASSERT_EQ(p11()->C_CloseAllSessions(1), CKR_OK);
    }
}

TEST_F(Sessions, LoginStateReachesNewSessionsAndEndsWithTheLastOne)
{
    const CK_SESSION_HANDLE a = open(1, RO);
    ASSERT_EQ(login(a, CKU_USER, USER_PIN), CKR_OK);
    EXPECT_TRUE(fs->verified(0x05));
    // A session opened after the login is in the user state from the start.
    EXPECT_EQ(state(open(1, RW)), CKS_RW_USER_FUNCTIONS);
    ASSERT_EQ(p11()->C_CloseAllSessions(1), CKR_OK);
    // The last session's close made the card forget the login before the disconnection.
    ASSERT_FALSE(card->log().empty());
    EXPECT_EQ(card->log().back(), (Bytes{0x80, 0x52, 0x00, 0x00}));
    EXPECT_FALSE(fs->verified(0x05));
    // After the last close, a new session starts public.
    EXPECT_EQ(state(open(1, RO)), CKS_RO_PUBLIC_SESSION);

    // After an officer's login a read-only session is refused, a read-write one is the officer's.
    ASSERT_EQ(p11()->C_CloseAllSessions(1), CKR_OK);
    CK_SESSION_HANDLE h = 0;
    const CK_SESSION_HANDLE officer = open(1, RW);
    ASSERT_EQ(login(officer, CKU_SO, SO_PIN), CKR_OK);
    // A read-only session cannot join while the officer is logged in.
    EXPECT_EQ(p11()->C_OpenSession(1, RO, nullptr, nullptr, &h), CKR_SESSION_READ_WRITE_SO_EXISTS);
    EXPECT_EQ(state(open(1, RW)), CKS_RW_SO_FUNCTIONS);
    EXPECT_EQ(p11()->C_Logout(officer), CKR_OK);
    EXPECT_EQ(state(officer), CKS_RW_PUBLIC_SESSION);
    EXPECT_EQ(p11()->C_Logout(officer), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(p11()->C_Logout(999), CKR_SESSION_HANDLE_INVALID);
}

TEST_F(Sessions, WrongPinsAndTheSoftwareSlot)
{
    const CK_SESSION_HANDLE a = open(1, RW);
    const CK_SESSION_HANDLE b = open(1, RO);
    // A wrong user PIN leaves both sessions public.
    EXPECT_EQ(login(a, CKU_USER, "00000000"), CKR_PIN_INCORRECT);
    // The officer login is refused because of the read-only session b, before its PIN matters.
    EXPECT_EQ(login(a, CKU_SO, "11111111"), CKR_SESSION_READ_ONLY_EXISTS);
    EXPECT_EQ(state(a), CKS_RW_PUBLIC_SESSION);
    EXPECT_EQ(state(b), CKS_RO_PUBLIC_SESSION);
    EXPECT_EQ(fs->tries(0x05), 9);
    // A null PIN pointer with a non-zero length is refused.
    EXPECT_EQ(p11()->C_Login(a, CKU_USER, nullptr, 4), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(login(999, CKU_USER, USER_PIN), CKR_SESSION_HANDLE_INVALID);

    const CK_SESSION_HANDLE soft = open(0);
    // The software slot has no card to log in to.
    EXPECT_EQ(login(soft, CKU_USER, USER_PIN), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(p11()->C_Logout(soft), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(p11()->C_GetOperationState(soft, nullptr, nullptr), CKR_FUNCTION_NOT_SUPPORTED);
}

TEST_F(Sessions, InitTokenNeedsNoSessionAndTheUserPin)
{
    // A file planted in the application shows whether C_InitToken erased it.
    fs->putAppFile(0xD101, Bytes(8, 0x11));
    const CK_SESSION_HANDLE a = open(1);
    card->clearLog();
    auto pin = bytes(USER_PIN);
    EXPECT_EQ(p11()->C_InitToken(1, pin.data(), pin.size(), nullptr), CKR_SESSION_EXISTS);
    // An open session stops C_InitToken before any command reaches the card.
    EXPECT_TRUE(card->log().empty());
    ASSERT_EQ(p11()->C_CloseSession(a), CKR_OK);

    auto wrong = bytes("00000000");
    EXPECT_EQ(p11()->C_InitToken(1, wrong.data(), wrong.size(), nullptr), CKR_PIN_INCORRECT);
    // A wrong PIN leaves the planted file in place.
    EXPECT_TRUE(fs->appFile(0xD101).has_value());
    ASSERT_EQ(p11()->C_InitToken(1, pin.data(), pin.size(), nullptr), CKR_OK);
    EXPECT_FALSE(fs->appFile(0xD101).has_value());
    // After a reset, the user PIN is no longer verified on the card.
    EXPECT_FALSE(fs->verified(0x05));
    // Slot 0 is the software slot, which has no card to initialise.
    EXPECT_EQ(p11()->C_InitToken(0, pin.data(), pin.size(), nullptr), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(p11()->C_InitToken(9, pin.data(), pin.size(), nullptr), CKR_SLOT_ID_INVALID);
}

TEST_F(Sessions, SetPinByLoginState)
{
    const CK_SESSION_HANDLE s = open(1);
    // Public: the old PIN is needed, and the card forgets it afterwards.
    EXPECT_EQ(setPin(s, "", "abcdefgh"), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(setPin(s, "00000000", "abcdefgh"), CKR_PIN_INCORRECT);
    ASSERT_EQ(setPin(s, USER_PIN, "abcdefgh"), CKR_OK);
    // In this profile the stored secret is secret0 of the new PIN, not its raw bytes. Compare
    // Version1Sessions, where the raw bytes are stored.
    EXPECT_EQ(fs->secret(0x05), secret0("abcdefgh"));
    EXPECT_FALSE(fs->verified(0x05));
    EXPECT_EQ(fs->flagsByte(), 1);
    // User: changes the PIN with or without the old one.
    ASSERT_EQ(login(s, CKU_USER, "abcdefgh"), CKR_OK);
    // A logged-in user may leave the old PIN out.
    ASSERT_EQ(setPin(s, "", "12121212"), CKR_OK);
    EXPECT_EQ(fs->secret(0x05), secret0("12121212"));
    ASSERT_EQ(p11()->C_Logout(s), CKR_OK);
    // Officer: changes the PUK.
    ASSERT_EQ(login(s, CKU_SO, SO_PIN), CKR_OK);
    // The officer's change writes the other secret, 0x07, not the user's.
    ASSERT_EQ(setPin(s, SO_PIN, "99999999"), CKR_OK);
    EXPECT_EQ(fs->secret(0x07), secret0("99999999"));
    EXPECT_EQ(p11()->C_SetPIN(s, nullptr, 0, nullptr, 0), CKR_ARGUMENTS_BAD);
    // The software slot has no card, so a PIN cannot be changed there.
    EXPECT_EQ(setPin(open(0), USER_PIN, "abcdefgh"), CKR_TOKEN_NOT_PRESENT);
}

// Flags version 1: the reset removes the flags file with the other files; the token then asks for
// a new PIN, and the user's change brings the file back.
class Version1Sessions : public Sessions
{
protected:
    vcard::VizizoProfile profile() const override
    {
        // The profile is built with flags version 1, which changes how C_InitPIN resets the card.
        vcard::VizizoProfile p;
        p.appSa = {0xFF, 0xFF, 0xFF, 0xFF, 0x05};
        p.flags = 1;
        return p;
    }
};

TEST_F(Version1Sessions, InitPinResetsTheCardAndTheUserSetsANewPin)
{
    fs->putAppFile(0xD101, Bytes(8, 0x11));
    EXPECT_FALSE(tokenInfo().flags & CKF_USER_PIN_TO_BE_CHANGED);
    const CK_SESSION_HANDLE s = open(1);
    auto fresh = bytes("55555555");
    // C_InitPIN needs an officer login.
    EXPECT_EQ(p11()->C_InitPIN(s, fresh.data(), fresh.size()), CKR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(login(s, CKU_SO, SO_PIN), CKR_OK);
    EXPECT_EQ(p11()->C_InitPIN(s, fresh.data(), 0), CKR_ARGUMENTS_BAD);
    ASSERT_EQ(p11()->C_InitPIN(s, fresh.data(), fresh.size()), CKR_OK);
    // In this profile the new user PIN is stored as its raw bytes.
    EXPECT_EQ(fs->secret(0x05), fresh);
    EXPECT_FALSE(fs->appFile(0xD101).has_value());
    EXPECT_FALSE(fs->appFile(0xC007).has_value());
    // After the reset the token reports that the user PIN must be changed.
    EXPECT_TRUE(tokenInfo().flags & CKF_USER_PIN_TO_BE_CHANGED);
    ASSERT_EQ(p11()->C_Logout(s), CKR_OK);

    // A public session changes the PIN with the old one. This clears the to-be-changed flag and
    // brings the flags file back.
    ASSERT_EQ(setPin(s, "55555555", "66666666"), CKR_OK);
    EXPECT_EQ(fs->secret(0x05), bytes("66666666"));
    EXPECT_EQ(fs->flagsByte(), 1);
    EXPECT_FALSE(tokenInfo().flags & CKF_USER_PIN_TO_BE_CHANGED);
    EXPECT_EQ(login(s, CKU_USER, "66666666"), CKR_OK);
}

// A card pulled between two calls and during a login: the call fails, the next listing closes the
// token's sessions, and the card put back works.
TEST_F(Sessions, CardPulledBetweenCallsAndDuringALogin)
{
    const CK_SESSION_HANDLE before = open(1);
    pullCard();
    CK_BYTE random[8];
    const CK_RV failed = p11()->C_GenerateRandom(before, random, sizeof(random));
    EXPECT_NE(failed, CKR_OK);
    // A pulled card must give a specific error rather than CKR_GENERAL_ERROR.
    EXPECT_NE(failed, CKR_GENERAL_ERROR);
    // Listing the slots with a token present finds none, and closes the sessions of the token that
    // disappeared.
    EXPECT_EQ(slots(true), std::vector<CK_SLOT_ID>{});
    EXPECT_EQ(p11()->C_GenerateRandom(before, random, sizeof(random)), CKR_SESSION_HANDLE_INVALID);

    insert(card, 0);
    ASSERT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
    const CK_SESSION_HANDLE during = open(1);
    // The card is set to be pulled during the next login, so the login fails partway through.
    card->fault(vcard::VizizoCard::Fault::Pull, 1);
    const CK_RV pulled = login(during, CKU_USER, USER_PIN);
    EXPECT_NE(pulled, CKR_OK);
    // Waiting until the bench sees the card gone makes the next listing close the session.
    bench().waitForCard(0, false);
    EXPECT_EQ(slots(true), std::vector<CK_SLOT_ID>{});
    EXPECT_EQ(state(during), ~CK_STATE{0});
    EXPECT_EQ(login(during, CKU_USER, USER_PIN), CKR_SESSION_HANDLE_INVALID);

    // Putting the card back gives slot 1 a token again, and a new session logs in normally.
    insert(card, 0);
    ASSERT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
    const CK_SESSION_HANDLE after = open(1);
    EXPECT_EQ(login(after, CKU_USER, USER_PIN), CKR_OK);
    EXPECT_EQ(p11()->C_GenerateRandom(after, random, sizeof(random)), CKR_OK);
}

} // namespace

} // namespace p11_session_bench_test
