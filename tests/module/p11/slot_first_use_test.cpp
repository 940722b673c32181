// Slot ids right after C_Initialize, before any C_GetSlotList, through the built library on the
// bench (reader A with the Vizizo card, reader B empty): slot 0 answers at once without touching
// the card; the first call given a reader slot's id finds it, with the ids a listing gives.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/module/p11/TokenBench.h"

namespace p11_slot_first_use_test {

namespace {

using vardo_test::USER_PIN;

class SlotsBeforeListing : public vardo_test::TokenBench
{
protected:
    // A fresh start: the call that follows is the first one after C_Initialize.
    void restart()
    {
        ASSERT_EQ(p11()->C_Finalize(nullptr), CKR_OK);
        ASSERT_EQ(p11()->C_Initialize(nullptr), CKR_OK);
    }
};

struct FirstCall
{
    const char* name;
    CK_SLOT_ID slot;
    std::function<CK_RV(CK_FUNCTION_LIST*, CK_SLOT_ID)> call;
    CK_RV expected;
};

CK_RV callOpenSession(CK_FUNCTION_LIST* p, CK_SLOT_ID slot)
{
    CK_SESSION_HANDLE h = CK_INVALID_HANDLE;
    return p->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h);
}

CK_RV callMechanismList(CK_FUNCTION_LIST* p, CK_SLOT_ID slot)
{
    CK_ULONG count = 0;
    return p->C_GetMechanismList(slot, nullptr, &count);
}

CK_RV callMechanismInfo(CK_FUNCTION_LIST* p, CK_SLOT_ID slot)
{
    CK_MECHANISM_INFO info{};
    return p->C_GetMechanismInfo(slot, CKM_SHA256, &info);
}

CK_RV callSlotInfo(CK_FUNCTION_LIST* p, CK_SLOT_ID slot)
{
    CK_SLOT_INFO info{};
    return p->C_GetSlotInfo(slot, &info);
}

CK_RV callTokenInfo(CK_FUNCTION_LIST* p, CK_SLOT_ID slot)
{
    CK_TOKEN_INFO info{};
    return p->C_GetTokenInfo(slot, &info);
}

CK_RV callInitToken(CK_FUNCTION_LIST* p, CK_SLOT_ID slot)
{
    return p->C_InitToken(slot, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(USER_PIN.data())),
                          USER_PIN.size(), nullptr);
}

CK_RV callCloseAll(CK_FUNCTION_LIST* p, CK_SLOT_ID slot)
{
    return p->C_CloseAllSessions(slot);
}

// Each call the first after a start; every slot keeps the id a listing gives afterwards.
TEST_F(SlotsBeforeListing, EverySlotIdAnswersFromTheStart)
{
    const FirstCall rows[] = {
        {"C_OpenSession", 0, callOpenSession, CKR_OK},
        {"C_GetMechanismList", 0, callMechanismList, CKR_OK},
        {"C_GetMechanismInfo", 0, callMechanismInfo, CKR_OK},
        {"C_GetSlotInfo", 0, callSlotInfo, CKR_OK},
        {"C_GetTokenInfo", 0, callTokenInfo, CKR_TOKEN_NOT_PRESENT},
        {"C_InitToken", 0, callInitToken, CKR_TOKEN_NOT_PRESENT},
        {"C_CloseAllSessions", 0, callCloseAll, CKR_OK},
        {"C_OpenSession", 1, callOpenSession, CKR_OK},
        {"C_GetMechanismList", 1, callMechanismList, CKR_OK},
        {"C_GetMechanismInfo", 1, callMechanismInfo, CKR_OK},
        {"C_GetSlotInfo", 1, callSlotInfo, CKR_OK},
        {"C_GetTokenInfo", 1, callTokenInfo, CKR_OK},
        {"C_CloseAllSessions", 1, callCloseAll, CKR_OK},
        {"C_GetMechanismList", 2, callMechanismList, CKR_OK},
        {"C_GetTokenInfo", 2, callTokenInfo, CKR_TOKEN_NOT_PRESENT},
        {"C_OpenSession", 2, callOpenSession, CKR_OK},
        {"C_InitToken", 2, callInitToken, CKR_TOKEN_NOT_PRESENT},
        {"C_GetMechanismList", 3, callMechanismList, CKR_SLOT_ID_INVALID},
        {"C_GetMechanismInfo", 3, callMechanismInfo, CKR_SLOT_ID_INVALID},
        {"C_GetSlotInfo", 3, callSlotInfo, CKR_SLOT_ID_INVALID},
        {"C_GetTokenInfo", 3, callTokenInfo, CKR_SLOT_ID_INVALID},
        {"C_OpenSession", 3, callOpenSession, CKR_SLOT_ID_INVALID},
        {"C_InitToken", 3, callInitToken, CKR_SLOT_ID_INVALID},
        {"C_CloseAllSessions", 3, callCloseAll, CKR_SLOT_ID_INVALID},
    };
    for (const FirstCall& row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << " on slot " << row.slot);
        restart();
        EXPECT_EQ(row.call(p11(), row.slot), row.expected);
        EXPECT_EQ(slots(false), (std::vector<CK_SLOT_ID>{1, 2, 0}));
        EXPECT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
    }
}

// Slot 0 needs no reader: its calls (other than the slot information, which lists the readers)
// leave the card alone, and its session outlives the listing that finds the readers.
TEST_F(SlotsBeforeListing, TheSoftwareSlotLeavesTheCardAlone)
{
    restart();
    card->clearLog();
    const CK_SESSION_HANDLE soft = open(0, CKF_SERIAL_SESSION);
    EXPECT_EQ(callMechanismList(p11(), 0), CKR_OK);
    EXPECT_EQ(callMechanismInfo(p11(), 0), CKR_OK);
    EXPECT_EQ(state(soft), CKS_RO_PUBLIC_SESSION);
    EXPECT_TRUE(card->log().empty()) << card->log().size() << " commands";
    EXPECT_EQ(callTokenInfo(p11(), 1), CKR_OK);
    EXPECT_FALSE(card->log().empty());
    EXPECT_EQ(slots(false), (std::vector<CK_SLOT_ID>{1, 2, 0}));
    EXPECT_EQ(state(soft), CKS_RO_PUBLIC_SESSION);
    EXPECT_EQ(p11()->C_CloseSession(soft), CKR_OK);
}

} // namespace

} // namespace p11_slot_first_use_test
