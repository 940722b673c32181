// Start-up and shut-down of the module on its static target, with the in-process PC/SC transport:
// argument rules and the locking choice, what a second start changes, and that starts failing in
// the self-tests, the mutexes or the tables leave nothing behind.

#include <gtest/gtest.h>

#include <set>

#include "module/function.h"
#include "module/globals.h"
#include "module/mutex.h"
#include "module/object.h"
#include "tests/module/crypto/MallocHook.h"
#include "tests/module/p11/FakePcsc.h"
#include "tests/module/p11/start_hooks.h"

namespace p11_init_test {

extern "C" int __lsan_do_recoverable_leak_check(void) __attribute__((weak));

namespace {

int callbackCalls = 0;
CK_RV countingCreate(CK_VOID_PTR_PTR)
{
    ++callbackCalls;
    return CKR_OK;
}
CK_RV countingOther(CK_VOID_PTR)
{
    ++callbackCalls;
    return CKR_OK;
}

class ModuleStart : public ::testing::Test
{
protected:
    // Other code of the binary (the test framework) has mutexes of its own.
    long moduleMutexes() const { return test_live_mutexes() - m_baseline; }

    void TearDown() override
    {
        vardo_test::mallocFailAfter = -1;
        test_fail_mutex_init_after(-1);
        if (INIT_FLAG) {
            C_Finalize(nullptr);
        }
    }

    // Nothing of a start is left: flags, mutexes, contexts, tables.
    void expectNothingLeft()
    {
        EXPECT_EQ(INIT_FLAG, 0);
        EXPECT_EQ(is_scard_ready, 0);
        EXPECT_EQ(moduleMutexes(), 0);
        EXPECT_EQ(global_mutex, nullptr);
        EXPECT_EQ(session_mutex, nullptr);
        EXPECT_EQ(asn01_mutex, nullptr);
        EXPECT_EQ(fake.contextsOpen, 0);
        EXPECT_EQ(is_scm_ready, 0);
        EXPECT_EQ(app_table, nullptr);
        EXPECT_EQ(ck2internal, nullptr);
        EXPECT_EQ(default_obj, nullptr);
    }

    vardo_test::FakePcsc fake;
    const long m_baseline = test_live_mutexes();
};

struct ArgsCase
{
    const char* name;
    bool callbacks;
    bool createOnly;
    CK_FLAGS flags;
    bool reserved;
    CK_RV expected;
    bool locking;
};

TEST_F(ModuleStart, InitializeArgumentsChooseTheLocking)
{
    const ArgsCase cases[] = {
        {"four callbacks, no flag", true, false, 0, false, CKR_CANT_LOCK, false},
        {"four callbacks, OS locking", true, false, CKF_OS_LOCKING_OK, false, CKR_OK, true},
        {"CreateMutex alone", true, true, CKF_OS_LOCKING_OK, false, CKR_ARGUMENTS_BAD, false},
        {"no callbacks, no flag", false, false, 0, false, CKR_OK, false},
        {"no callbacks, OS locking", false, false, CKF_OS_LOCKING_OK, false, CKR_OK, true},
        {"pReserved set", false, false, CKF_OS_LOCKING_OK, true, CKR_ARGUMENTS_BAD, false},
    };
    int reserved = 0;
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(c.name);
        CK_C_INITIALIZE_ARGS args{};
        if (c.callbacks) {
            args.CreateMutex = countingCreate;
            if (!c.createOnly) {
                args.DestroyMutex = countingOther;
                args.LockMutex = countingOther;
                args.UnlockMutex = countingOther;
            }
        }
        args.flags = c.flags;
        args.pReserved = c.reserved ? &reserved : nullptr;
        callbackCalls = 0;
        ASSERT_EQ(C_Initialize(&args), c.expected);
        if (c.expected != CKR_OK) {
            expectNothingLeft();
            continue;
        }
        EXPECT_EQ(is_use_mutex() != 0, c.locking);
        EXPECT_EQ(global_mutex != nullptr, c.locking);
        // The three module-wide ones and the software-token slot's.
        EXPECT_EQ(moduleMutexes(), c.locking ? 4 : 0);
        if (c.locking) {
            EXPECT_EQ(mt_func_list.create, create_mutex);
            EXPECT_EQ(mt_func_list.lock, lock_mutex);
        }
        EXPECT_EQ(mechanism_cnt, 105);
        ASSERT_EQ(C_Finalize(nullptr), CKR_OK);
        EXPECT_EQ(callbackCalls, 0);
        expectNothingLeft();
    }
}

TEST_F(ModuleStart, NullArgumentsLockAndASecondStartChangesNothing)
{
    ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
    EXPECT_TRUE(is_use_mutex());
    void* const mutex = global_mutex;
    ht_table* const table = app_table;
    const SCARDCONTEXT context = scard_ctx;
    CK_C_INITIALIZE_ARGS noLocking{};
    EXPECT_EQ(C_Initialize(&noLocking), CKR_CRYPTOKI_ALREADY_INITIALIZED);
    EXPECT_EQ(C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
    EXPECT_TRUE(is_use_mutex());
    EXPECT_EQ(global_mutex, mutex);
    EXPECT_EQ(app_table, table);
    EXPECT_EQ(scard_ctx, context);
    EXPECT_EQ(fake.contextsEstablished, 1);
    EXPECT_EQ(INIT_FLAG, 1);
}

TEST_F(ModuleStart, FinalizeChecksItsArgumentAndState)
{
    EXPECT_EQ(C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
    ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
    int reserved = 0;
    EXPECT_EQ(C_Finalize(&reserved), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(INIT_FLAG, 1);
    EXPECT_EQ(C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(fake.cancels, 1);
    expectNothingLeft();
    EXPECT_EQ(C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
}

TEST_F(ModuleStart, WithoutAPcscServiceTheModuleStillStarts)
{
    fake.establishResult = SCARD_E_NO_SERVICE;
    ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(is_scm_ready, 0);
    EXPECT_EQ(scard_ctx, 0u);
    EXPECT_EQ(C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(fake.cancels, 0);
}

TEST_F(ModuleStart, ParallelFunctionsNeedALiveSession)
{
    EXPECT_EQ(C_GetFunctionStatus(0), CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(C_CancelFunction(0), CKR_CRYPTOKI_NOT_INITIALIZED);
    ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(C_GetFunctionStatus(0), CKR_SESSION_HANDLE_INVALID);
    EXPECT_EQ(C_CancelFunction(7), CKR_SESSION_HANDLE_INVALID);
    int session = 0;
    ASSERT_EQ(ht_put(app_table, 7, &session), HT_OK);
    EXPECT_EQ(C_GetFunctionStatus(7), CKR_FUNCTION_NOT_PARALLEL);
    EXPECT_EQ(C_CancelFunction(7), CKR_FUNCTION_NOT_PARALLEL);
    ht_remove(app_table, 7);
}

TEST_F(ModuleStart, HundredCyclesLeaveNothing)
{
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
        ASSERT_EQ(C_Finalize(nullptr), CKR_OK);
    }
    expectNothingLeft();
    EXPECT_EQ(fake.contextsEstablished, 100);
    if (__lsan_do_recoverable_leak_check != nullptr) {
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }
}

// Every allocation of the start fails in turn: the self-tests, the mutexes, the session table,
// the object index and the software-token slot. Each failed start undoes what it built and the
// next one succeeds; so does each failed mutex, the slot's the fourth.
TEST_F(ModuleStart, FailedStartsUndoWhatTheyBuilt)
{
    std::set<CK_RV> failures;
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        vardo_test::mallocFailAfter = n;
        const CK_RV rv = C_Initialize(nullptr);
        vardo_test::mallocFailAfter = -1;
        if (rv == CKR_OK) {
            ASSERT_EQ(C_Finalize(nullptr), CKR_OK);
            break;
        }
        ASSERT_LT(n, 100000) << "the start never succeeded";
        failures.insert(rv);
        expectNothingLeft();
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
        ASSERT_EQ(C_Finalize(nullptr), CKR_OK);
    }
    EXPECT_EQ(failures, (std::set<CK_RV>{CKR_HOST_MEMORY, CKR_FUNCTION_FAILED}));

    for (long k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        test_fail_mutex_init_after(k);
        EXPECT_EQ(C_Initialize(nullptr), CKR_GENERAL_ERROR);
        test_fail_mutex_init_after(-1);
        expectNothingLeft();
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
        ASSERT_EQ(C_Finalize(nullptr), CKR_OK);
    }
    if (__lsan_do_recoverable_leak_check != nullptr) {
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }
}

} // namespace

} // namespace p11_init_test
