// C_WaitForSlotEvent beside other threads' calls, through the built library on a private pcscd
// without any reader (also run by the thread-sanitizer stage): the wait holds up no listing of
// another thread, and C_Finalize ends it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "tests/module/p11/VardoModule.h"
#include "vcard/BenchTest.h"

namespace p11_slot_event_thread_test {

namespace {

using vardo_test::VardoModule;

// A listing slower than this is taken as stuck behind the wait.
constexpr auto HANG_GUARD = std::chrono::seconds(10);

class SlotEventThreads : public vcard::BenchTest
{
protected:
    std::string readerName() const override { return ""; }

    void SetUp() override
    {
        vcard::BenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        module = std::make_unique<VardoModule>();
        ASSERT_EQ(p11()->C_Initialize(nullptr), CKR_OK);
    }
    void TearDown() override
    {
        module.reset();
        vcard::BenchTest::TearDown();
    }

    CK_FUNCTION_LIST* p11() const { return module->list(); }

    // A thread stuck inside the module leaves it unusable: C_Finalize would wait for it. The run
    // ends here, with the bench's daemon stopped, rather than at the test's time-out.
    [[noreturn]] void stuck(const char* what)
    {
        ADD_FAILURE() << what << " gave no answer within " << HANG_GUARD.count() << " s";
        std::fflush(stdout);
        bench().stop();
        std::_Exit(1);
    }

    std::unique_ptr<VardoModule> module;
};

struct Answers
{
    CK_RV listAll = CKR_GENERAL_ERROR;
    std::vector<CK_SLOT_ID> all;
    CK_RV listPresent = CKR_GENERAL_ERROR;
    CK_ULONG present = 99;
    CK_RV slotInfo = CKR_GENERAL_ERROR;
    CK_FLAGS slotFlags = ~CK_FLAGS{0};
    CK_RV otherSlot = CKR_GENERAL_ERROR;
};

// One thread waits for a slot event with no reader present; another lists the slots and reads slot
// 0 meanwhile, several times over, and gets its answers while the wait goes on. C_Finalize ends the
// wait with CKR_CRYPTOKI_NOT_INITIALIZED.
TEST_F(SlotEventThreads, ListingsAnswerWhileAThreadWaitsWithoutReaders)
{
    CK_RV waited = CKR_GENERAL_ERROR;
    CK_SLOT_ID eventSlot = 99;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        waited = p11()->C_WaitForSlotEvent(0, &eventSlot, nullptr);
        returned = true;
    });
    // Time for the waiter to reach its wait; the listings below hold whenever it gets there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        auto answers = std::async(std::launch::async, [this] {
            Answers a;
            CK_ULONG count = 0;
            a.listAll = p11()->C_GetSlotList(CK_FALSE, nullptr, &count);
            a.all.resize(count);
            if (a.listAll == CKR_OK) {
                a.listAll = p11()->C_GetSlotList(CK_FALSE, a.all.data(), &count);
                a.all.resize(count);
            }
            a.listPresent = p11()->C_GetSlotList(CK_TRUE, nullptr, &a.present);
            CK_SLOT_INFO info{};
            a.slotInfo = p11()->C_GetSlotInfo(0, &info);
            a.slotFlags = info.flags;
            a.otherSlot = p11()->C_GetSlotInfo(1, &info);
            return a;
        });
        if (answers.wait_for(HANG_GUARD) != std::future_status::ready) {
            stuck("C_GetSlotList and C_GetSlotInfo beside the waiting thread");
        }
        const Answers a = answers.get();
        EXPECT_EQ(a.listAll, CKR_OK);
        EXPECT_EQ(a.all, std::vector<CK_SLOT_ID>{0});
        EXPECT_EQ(a.listPresent, CKR_OK);
        EXPECT_EQ(a.present, 0u);
        EXPECT_EQ(a.slotInfo, CKR_OK);
        EXPECT_EQ(a.slotFlags, 0u);
        EXPECT_EQ(a.otherSlot, CKR_SLOT_ID_INVALID);
        EXPECT_FALSE(returned) << "the wait ended without an event: " << waited;
    }

    auto finalized = std::async(std::launch::async, [this] { return p11()->C_Finalize(nullptr); });
    if (finalized.wait_for(HANG_GUARD) != std::future_status::ready) {
        stuck("C_Finalize with a thread waiting");
    }
    EXPECT_EQ(finalized.get(), CKR_OK);
    waiter.join();
    EXPECT_EQ(waited, CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(eventSlot, 99u);
    ASSERT_EQ(p11()->C_Initialize(nullptr), CKR_OK);
}

} // namespace

} // namespace p11_slot_event_thread_test
