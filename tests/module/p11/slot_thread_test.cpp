// Slots and sessions under threads, through the built library on the bench (also run by the
// thread-sanitizer stage): a software-slot session beside other threads' listings and waits, a
// session closed while other threads use its handle, C_Finalize while a thread waits for a slot
// event, and the event of a card inserted meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "tests/module/p11/TokenBench.h"

namespace p11_slot_thread_test {

namespace {

using vardo_test::TokenBench;
using vardo_test::USER_PIN;

class SlotThreads : public TokenBench
{
protected:
    void SetUp() override
    {
        TokenBench::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(slots(false), (std::vector<CK_SLOT_ID>{1, 2, 0}));
    }

    // Puts a card into reader B, then takes it out and puts it back, until the waiter has returned:
    // a waiter that took its first look after an insertion sees the removal. After 20 s the test
    // fails and C_Finalize ends the wait. Returns whether reader B holds a card.
    bool eventsInReaderB(const std::atomic<bool>& returned)
    {
        const size_t first = insertions();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        size_t n = 0;
        for (; !returned; ++n) {
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "no slot event after " << n << " changes of reader B";
                p11()->C_Finalize(nullptr);
                return n % 2 == 1;
            }
            if (n % 2 == 0) {
                insert(std::make_shared<vcard::VizizoCard>(), 1);
            } else {
                pullCard(first + n / 2, 1);
            }
            for (int i = 0; i < 100 && !returned; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return n % 2 == 1;
    }
};

// The core digests and verifies on slot 0 while its other threads list the slots and wait for
// events: no listing, slot query or event may end that session.
TEST_F(SlotThreads, SoftwareSlotSessionOutlivesConcurrentListings)
{
    const CK_SESSION_HANDLE digest = open(0, CKF_SERIAL_SESSION);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!stop) {
            CK_ULONG count = 0;
            failures += p11()->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK;
        }
    });
    threads.emplace_back([&] {
        for (CK_SLOT_ID id = 0; !stop; id = (id + 1) % 3) {
            CK_SLOT_INFO info{};
            failures += p11()->C_GetSlotInfo(id, &info) != CKR_OK;
        }
    });
    CK_RV waited = CKR_GENERAL_ERROR;
    CK_SLOT_ID eventSlot = 0;
    std::atomic<bool> returned{false};
    threads.emplace_back([&] {
        waited = p11()->C_WaitForSlotEvent(0, &eventSlot, nullptr);
        returned = true;
    });
    std::atomic<int> checks{0};
    std::atomic<bool> sessionLost{false};
    threads.emplace_back([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (!sessionLost && (std::chrono::steady_clock::now() < until || !returned)) {
            CK_SESSION_INFO info{};
            sessionLost = p11()->C_GetSessionInfo(digest, &info) != CKR_OK;
            ++checks;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    while (checks < 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The waiter's event: a card in reader B (or its removal).
    eventsInReaderB(returned);
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_FALSE(sessionLost) << "after " << checks << " checks";
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(waited, CKR_OK);
    EXPECT_EQ(eventSlot, 2u);
    EXPECT_EQ(state(digest), CKS_RO_PUBLIC_SESSION);
    EXPECT_EQ(p11()->C_CloseSession(digest), CKR_OK);
}

// One thread closes and reopens sessions while others call into the module with their handles:
// each call either works on the session or finds it gone, never a freed record.
TEST_F(SlotThreads, SessionClosedWhileOtherThreadsUseItsHandle)
{
    const std::set<CK_RV> allowed = {CKR_OK,
                                     CKR_SESSION_HANDLE_INVALID,
                                     CKR_TOKEN_NOT_PRESENT,
                                     CKR_USER_NOT_LOGGED_IN,
                                     CKR_USER_ALREADY_LOGGED_IN,
                                     CKR_SESSION_COUNT};
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    auto check = [&](CK_RV rv) {
        if (allowed.count(rv) == 0) {
            ++unexpected;
        }
    };
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t) {
        users.emplace_back([&, t] {
            CK_BYTE random[8];
            while (!stop) {
                for (CK_SESSION_HANDLE h = 2; h < 6; ++h) {
                    CK_SESSION_INFO info{};
                    check(p11()->C_GetSessionInfo(h, &info));
                    check(p11()->C_GenerateRandom(h, random, sizeof(random)));
                    if (t == 0) {
                        check(login(h, CKU_USER, USER_PIN));
                        check(p11()->C_Logout(h));
                    }
                }
            }
        });
    }
    for (int round = 0; round < 100; ++round) {
        const CK_SLOT_ID slot = round % 2;
        CK_SESSION_HANDLE a = 0;
        CK_SESSION_HANDLE b = 0;
        ASSERT_EQ(p11()->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &a), CKR_OK);
        ASSERT_EQ(p11()->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &b), CKR_OK);
        ASSERT_EQ(p11()->C_CloseSession(a), CKR_OK);
        ASSERT_EQ(p11()->C_CloseAllSessions(slot), CKR_OK);
    }
    stop = true;
    for (auto& t : users) {
        t.join();
    }
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(tokenInfo(1).ulSessionCount, 0u);
}

// C_Finalize while another thread waits in C_WaitForSlotEvent: the waiter returns
// CKR_CRYPTOKI_NOT_INITIALIZED and uses nothing C_Finalize released.
TEST_F(SlotThreads, FinalizeWhileAThreadWaitsForASlotEvent)
{
    ASSERT_EQ(p11()->C_Finalize(nullptr), CKR_OK);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(p11()->C_Initialize(nullptr), CKR_OK);
        // Every fifth round with a slot table and a token for C_Finalize to release (reading the
        // token takes the card most of a second).
        if (round % 5 == 0) {
            ASSERT_EQ(slots(false).size(), 3u);
        }
        CK_RV waited = CKR_OK;
        std::thread waiter([&] { waited = p11()->C_WaitForSlotEvent(0, nullptr, nullptr); });
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 7 * 20));
        ASSERT_EQ(p11()->C_Finalize(nullptr), CKR_OK);
        waiter.join();
        EXPECT_EQ(waited, CKR_CRYPTOKI_NOT_INITIALIZED);
    }
    ASSERT_EQ(p11()->C_Initialize(nullptr), CKR_OK);
}

TEST_F(SlotThreads, WaitReturnsTheSlotOfACardInsertedFromAnotherThread)
{
    CK_SLOT_ID slot = 99;
    CK_RV waited = CKR_GENERAL_ERROR;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        waited = p11()->C_WaitForSlotEvent(0, &slot, nullptr);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool cardInB = eventsInReaderB(returned);
    waiter.join();
    EXPECT_EQ(waited, CKR_OK);
    EXPECT_EQ(slot, 2u);

    // Without blocking there is never an event, even right after an insertion.
    if (cardInB) {
        pullCard(insertions() - 1, 1);
    }
    insert(std::make_shared<vcard::VizizoCard>(), 1);
    EXPECT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1, 2}));
    EXPECT_EQ(p11()->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_NO_EVENT);
}

} // namespace

} // namespace p11_slot_thread_test
