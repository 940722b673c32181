// Allocation failures in the enumeration and in C_OpenSession, on the static module with the
// in-process transport and the Vizizo card model behind it: a failed listing keeps the table it
// found, a refused session leaves no handle, count or connection, and nothing stays allocated
// (LeakSanitizer in the sanitizer build).

#include <gtest/gtest.h>

#include <set>

#include "module/function.h"
#include "module/globals.h"
#include "module/slot.h"
#include "tests/module/crypto/MallocHook.h"
#include "tests/module/p11/FakePcsc.h"
#include "tests/module/p11/TokenBench.h"
#include "vcard/VizizoFs.h"

namespace p11_slot_memory_test {

namespace {

using vardo_test::MallocFailure;

class SlotMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vcard::VizizoProfile profile;
        profile.pin = vardo_test::secret0(vardo_test::USER_PIN);
        vcard::VizizoFs::install(card, profile);
        fake.card = [this](const vcard::Bytes& apdu) { return card.answer(apdu); };
        fake.readers = {{"Reader 00 00", vcard::VIZIZO_ATR, {}}, {"Reader 00 01", {}, {}}};
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
    }
    void TearDown() override
    {
        vardo_test::mallocFailAfter = -1;
        EXPECT_EQ(C_Finalize(nullptr), CKR_OK);
        EXPECT_EQ(fake.contextsOpen, 0);
    }

    std::set<CK_SLOT_ID> ids() const
    {
        std::set<CK_SLOT_ID> out;
        for (size_t i = 0; i < slots_count; ++i) {
            out.insert(slots_info[i]->slot_id);
        }
        return out;
    }

    vcard::VizizoCard card;
    vardo_test::FakePcsc fake;
};

TEST_F(SlotMemory, FailedListingsKeepTheTableTheyFound)
{
    std::set<CK_RV> failures;
    for (long n = 0;; ++n) {
        CK_ULONG count = 0;
        CK_RV rv;
        {
            MallocFailure fail(n);
            rv = C_GetSlotList(CK_FALSE, nullptr, &count);
        }
        if (rv == CKR_OK) {
            EXPECT_EQ(count, 3u);
            break;
        }
        ASSERT_LT(n, 10000);
        failures.insert(rv);
        // The table of the start: the software-token slot alone.
        EXPECT_EQ(ids(), std::set<CK_SLOT_ID>{0}) << n;
    }
    EXPECT_EQ(failures, std::set<CK_RV>{CKR_HOST_MEMORY});

    // Listings that fail with a table in place keep it, with its ids.
    const std::set<CK_SLOT_ID> before = ids();
    fake.readers.push_back({"Reader 00 02", vcard::VIZIZO_ATR, {}});
    for (long n = 0; n < 3; ++n) {
        CK_ULONG count = 0;
        MallocFailure fail(n);
        EXPECT_EQ(C_GetSlotList(CK_FALSE, nullptr, &count), CKR_HOST_MEMORY);
        EXPECT_EQ(ids(), before);
    }
}

TEST_F(SlotMemory, ARefusedSessionLeavesNoTrace)
{
    CK_ULONG count = 0;
    ASSERT_EQ(C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    ASSERT_EQ(count, 1u);
    const int contexts = fake.contextsOpen;
    for (long n = 0;; ++n) {
        CK_SESSION_HANDLE session = 0;
        CK_RV rv;
        {
            MallocFailure fail(n);
            rv = C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
        }
        if (rv == CKR_OK) {
            EXPECT_EQ(session, 2u);
            EXPECT_EQ(get_slot(1)->token->token_info->ulSessionCount, 1u);
            EXPECT_EQ(C_CloseSession(session), CKR_OK);
            break;
        }
        ASSERT_LT(n, 10000);
        EXPECT_EQ(rv, CKR_HOST_MEMORY) << n;
        EXPECT_EQ(get_slot(1)->token->token_info->ulSessionCount, 0u);
        EXPECT_EQ(get_slot(1)->token->token_info->ulRwSessionCount, 0u);
        EXPECT_EQ(app_table->count, 0u);
        EXPECT_EQ(fake.contextsOpen, contexts) << n;
    }
    EXPECT_EQ(fake.contextsOpen, contexts);
}

} // namespace

} // namespace p11_slot_memory_test
