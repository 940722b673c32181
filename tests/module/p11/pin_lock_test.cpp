// Blocked secrets through the built library on the card model: wrong PINs (or PUKs) count down to
// the block, where the card answers 69 83 to both the tries query and the verification; the token
// flags name the blocked secret alone, the right secret is refused as locked, and the PUK unblocks
// the user PIN.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/module/p11/TokenBench.h"

namespace p11_pin_lock_test {

namespace {

using vardo_test::SO_PIN;
using vardo_test::USER_PIN;

// The card's user-PIN-set flag is 0: the PIN is reported as still to be changed.
constexpr CK_FLAGS BASE =
    CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED | CKF_USER_PIN_TO_BE_CHANGED;
constexpr CK_FLAGS BOTH_TEN = 0xA000A000;

class PinLock : public vardo_test::CardSlotBench
{
protected:
    CK_RV setPin(CK_SESSION_HANDLE session, const std::string& oldPin, const std::string& newPin) const
    {
        auto o = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(oldPin.data()));
        auto n = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(newPin.data()));
        return p11()->C_SetPIN(session, o, oldPin.size(), n, newPin.size());
    }

    // The card in reader A swapped for a new one of the same personalisation.
    void freshCard()
    {
        pullCard(insertions() - 1);
        ASSERT_EQ(slots(true), std::vector<CK_SLOT_ID>{});
        auto fresh = std::make_shared<vcard::VizizoCard>();
        fs = vcard::VizizoFs::install(*fresh, profile());
        insert(fresh, 0);
        ASSERT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
    }
};

// Each secret on a card of its own: nine wrong tries leave the final one, the tenth blocks it; the
// other secret's flags and tries stay as they were.
TEST_F(PinLock, TenWrongTriesBlockThatSecretAlone)
{
    const struct
    {
        const char* name;
        CK_USER_TYPE user;
        const std::string& right;
        uint8_t ref;
        uint8_t otherRef;
        CK_FLAGS finalTry;
        CK_FLAGS blocked;
    } rows[] = {
        {"user PIN", CKU_USER, USER_PIN, 0x05, 0x07,
         BASE | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | 0xA0001000,
         BASE | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED | 0xA0000000},
        {"PUK", CKU_SO, SO_PIN, 0x07, 0x05, BASE | CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY | 0x1000A000,
         BASE | CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_LOCKED | 0x0000A000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (&row != rows) {
            freshCard();
        }
        EXPECT_EQ(tokenInfo().flags, BASE | BOTH_TEN);
        const CK_SESSION_HANDLE s = open(1);
        for (int i = 0; i < 9; ++i) {
            ASSERT_EQ(login(s, row.user, "00000000"), CKR_PIN_INCORRECT) << i;
        }
        EXPECT_EQ(tokenInfo().flags, row.finalTry) << std::hex << tokenInfo().flags;
        EXPECT_EQ(login(s, row.user, "00000000"), CKR_PIN_INCORRECT);
        EXPECT_EQ(fs->tries(row.ref), 0);
        EXPECT_EQ(fs->tries(row.otherRef), 10);
        EXPECT_EQ(tokenInfo().flags, row.blocked) << std::hex << tokenInfo().flags;
        EXPECT_EQ(login(s, row.user, row.right), CKR_PIN_LOCKED);
        EXPECT_EQ(login(s, row.user, "00000000"), CKR_PIN_LOCKED);
        EXPECT_EQ(state(s), CKS_RW_PUBLIC_SESSION);
        EXPECT_EQ(tokenInfo().flags, row.blocked) << std::hex << tokenInfo().flags;
        ASSERT_EQ(p11()->C_CloseSession(s), CKR_OK);
    }
}

// A blocked user PIN: no change with it either; the security officer's PUK logs in and sets a new
// PIN, which then logs the user in.
TEST_F(PinLock, ThePukUnblocksTheUserPin)
{
    const CK_SESSION_HANDLE s = open(1);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(login(s, CKU_USER, "00000000"), CKR_PIN_INCORRECT) << i;
    }
    const struct
    {
        const char* step;
        CK_RV rv;
        CK_RV expected;
    } steps[] = {
        {"login with the right PIN", login(s, CKU_USER, USER_PIN), CKR_PIN_LOCKED},
        {"change with the right PIN", setPin(s, USER_PIN, "24682468"), CKR_PIN_LOCKED},
        {"login with the PUK", login(s, CKU_SO, SO_PIN), CKR_OK},
        {"new PIN", p11()->C_InitPIN(s, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>("24682468")), 8),
         CKR_OK},
        {"logout", p11()->C_Logout(s), CKR_OK},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(step.rv, step.expected) << step.step;
    }
    EXPECT_EQ(fs->tries(0x05), 10);
    EXPECT_EQ(tokenInfo().flags, BASE | BOTH_TEN) << std::hex << tokenInfo().flags;
    EXPECT_EQ(login(s, CKU_USER, USER_PIN), CKR_PIN_INCORRECT);
    EXPECT_EQ(login(s, CKU_USER, "24682468"), CKR_OK);
    EXPECT_EQ(state(s), CKS_RW_USER_FUNCTIONS);
}

} // namespace

} // namespace p11_pin_lock_test
