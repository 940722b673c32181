/* The function list, C_GetInfo, start-up and shut-down, and the parallel-function answers. */
#include "module/function.h"

#include <string.h>

#include "module/crypto.h"
#include "module/crypto/eds.h"
#include "module/crypto/selftest.h"
#include "module/errors.h"
#include "module/globals.h"
#include "module/mutex.h"
#include "module/object.h"
#include "module/slot.h"
#include "module/slot_event.h"

#ifndef VARDO_BUILD_ID
#define VARDO_BUILD_ID "0000000000000000"
#endif

static const mutex_functions OWN_MUTEXES = {create_mutex, destroy_mutex, lock_mutex, unlock_mutex};

/* Releases whatever start-up built, newest first: used by C_Finalize and by a failed start-up. */
static void release_state(void)
{
    slots_finalize();
    objs_finalize();
    eds_release_cache();
    ht_destroy(&app_table);
    scard_finalize();
    void** mutexes[] = {&asn01_mutex, &session_mutex, &global_mutex};
    for (size_t i = 0; i < sizeof(mutexes) / sizeof(mutexes[0]); ++i) {
        if (*mutexes[i] != NULL) {
            destroy_mutex(*mutexes[i]);
            *mutexes[i] = NULL;
        }
    }
    global_mutex_cnt = 0;
}

/* Checks the arguments of C_Initialize; *locking tells whether the module locks. */
static CK_RV check_init_args(const CK_C_INITIALIZE_ARGS* args, int* locking)
{
    *locking = 1;
    if (args == NULL) {
        return CKR_OK;
    }
    if (args->pReserved != NULL) {
        return CKR_ARGUMENTS_BAD;
    }
    if (args->CreateMutex != NULL) {
        if (args->DestroyMutex == NULL || args->LockMutex == NULL || args->UnlockMutex == NULL) {
            return CKR_ARGUMENTS_BAD;
        }
        /* The callbacks are never used: only the module's own mutexes can serve. */
        if (!(args->flags & CKF_OS_LOCKING_OK)) {
            return CKR_CANT_LOCK;
        }
    } else if (args->DestroyMutex != NULL || args->LockMutex != NULL || args->UnlockMutex != NULL) {
        return CKR_ARGUMENTS_BAD;
    }
    *locking = (args->flags & CKF_OS_LOCKING_OK) != 0;
    return CKR_OK;
}

static CK_RV start(void)
{
    /* A failing test reports a status or 1: either way the start fails as CKR_FUNCTION_FAILED. */
    size_t failed_test = 0;
    if (selftest_run(&failed_test) != 0) {
        return CKR_FUNCTION_FAILED;
    }
    mechanism_cnt = 0;
    while (mechanism_list[mechanism_cnt].type != MECHANISM_END) {
        ++mechanism_cnt;
    }
    if (is_use_mutex()) {
        void** mutexes[] = {&global_mutex, &session_mutex, &asn01_mutex};
        for (size_t i = 0; i < sizeof(mutexes) / sizeof(mutexes[0]); ++i) {
            const CK_RV rv = create_mutex(mutexes[i]);
            if (rv != CKR_OK) {
                return rv;
            }
        }
        global_mutex_cnt = 0;
    }
    scard_init();
    CK_RV rv = err2ret(ht_init(&app_table, HT_BUCKETS), 0);
    if (rv == CKR_OK) {
        rv = objs_init();
    }
    if (rv == CKR_OK) {
        /* Slot 0 serves from here on; the readers' slots come with the first call that needs them. */
        rv = slots_start();
    }
    return rv;
}

VARDO_EXPORT CK_RV C_Initialize(CK_VOID_PTR pInitArgs)
{
    if (INIT_FLAG) {
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }
    int locking = 0;
    const CK_RV rv = check_init_args(pInitArgs, &locking);
    if (rv != CKR_OK) {
        return rv;
    }
    if (locking) {
        mt_func_list = OWN_MUTEXES;
    } else {
        memset(&mt_func_list, 0, sizeof(mt_func_list));
    }
    const CK_RV started = start();
    if (started != CKR_OK) {
        /* Nothing built on the way survives a failed start. */
        release_state();
        return started;
    }
    /* A slot-event waiter of another thread reads both without a lock. */
    __atomic_store_n(&is_scard_ready, 1, __ATOMIC_SEQ_CST);
    __atomic_store_n(&INIT_FLAG, 1, __ATOMIC_SEQ_CST);
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_Finalize(CK_VOID_PTR pReserved)
{
    if (!INIT_FLAG) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    if (pReserved != NULL) {
        return CKR_ARGUMENTS_BAD;
    }
    /* Waiters in C_WaitForSlotEvent leave before anything they use is released. */
    __atomic_store_n(&is_scard_ready, 0, __ATOMIC_SEQ_CST);
    slot_waiters_leave();
    release_state();
    __atomic_store_n(&INIT_FLAG, 0, __ATOMIC_SEQ_CST);
    memset(&mt_func_list, 0, sizeof(mt_func_list));
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_GetInfo(CK_INFO_PTR pInfo)
{
    if (!INIT_FLAG) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    if (pInfo == NULL) {
        return CKR_ARGUMENTS_BAD;
    }
    static const char DESCRIPTION[] = "vestra11, build " VARDO_BUILD_ID;
    _Static_assert(sizeof(DESCRIPTION) - 1 == sizeof(pInfo->libraryDescription), "32-byte description");
    memset(pInfo, 0, sizeof(*pInfo));
    pInfo->cryptokiVersion.major = 2;
    pInfo->cryptokiVersion.minor = 40;
    memset(pInfo->manufacturerID, ' ', sizeof(pInfo->manufacturerID));
    memcpy(pInfo->manufacturerID, "ZARMO", 5);
    pInfo->flags = 0;
    memcpy(pInfo->libraryDescription, DESCRIPTION, sizeof(pInfo->libraryDescription));
    pInfo->libraryVersion.major = 1;
    pInfo->libraryVersion.minor = 4;
    return CKR_OK;
}

/* The session handle must name a live session; the module runs nothing in parallel. */
static CK_RV parallel_answer(CK_SESSION_HANDLE hSession)
{
    if (!INIT_FLAG) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    if (is_use_mutex()) {
        lock_mutex(session_mutex);
    }
    const int live = ht_exists(app_table, hSession) == 0;
    if (is_use_mutex()) {
        unlock_mutex(session_mutex);
    }
    return live ? CKR_FUNCTION_NOT_PARALLEL : CKR_SESSION_HANDLE_INVALID;
}

CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE hSession)
{
    return parallel_answer(hSession);
}

CK_RV C_CancelFunction(CK_SESSION_HANDLE hSession)
{
    return parallel_answer(hSession);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

/* Functions the module does not offer: they answer at once, without any check. */
#define NOT_OFFERED(name, params)                                                                            \
    CK_RV name params                                                                                        \
    {                                                                                                        \
        return CKR_FUNCTION_NOT_SUPPORTED;                                                                   \
    }

NOT_OFFERED(C_GetOperationState, (CK_SESSION_HANDLE session, CK_BYTE_PTR state, CK_ULONG_PTR length))
NOT_OFFERED(C_SetOperationState, (CK_SESSION_HANDLE session, CK_BYTE_PTR state, CK_ULONG length,
                                  CK_OBJECT_HANDLE encryption_key, CK_OBJECT_HANDLE authentication_key))
NOT_OFFERED(C_SeedRandom, (CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG length))
NOT_OFFERED(C_DigestEncryptUpdate, (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG length,
                                    CK_BYTE_PTR out, CK_ULONG_PTR out_length))
NOT_OFFERED(C_DecryptDigestUpdate, (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG length,
                                    CK_BYTE_PTR out, CK_ULONG_PTR out_length))
NOT_OFFERED(C_SignEncryptUpdate, (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG length,
                                  CK_BYTE_PTR out, CK_ULONG_PTR out_length))
NOT_OFFERED(C_DecryptVerifyUpdate, (CK_SESSION_HANDLE session, CK_BYTE_PTR part, CK_ULONG length,
                                    CK_BYTE_PTR out, CK_ULONG_PTR out_length))
NOT_OFFERED(C_SignRecoverInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key))
NOT_OFFERED(C_SignRecover, (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length,
                            CK_BYTE_PTR signature, CK_ULONG_PTR signature_length))
NOT_OFFERED(C_VerifyRecoverInit,
            (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key))
NOT_OFFERED(C_VerifyRecover, (CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signature_length,
                              CK_BYTE_PTR data, CK_ULONG_PTR data_length))

#pragma GCC diagnostic pop

VARDO_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList)
{
    if (ppFunctionList == NULL) {
        return CKR_ARGUMENTS_BAD;
    }
    memset(&functionList, 0, sizeof(functionList));
    /* All 68 in the order of PKCS#11 2.40; the version stays 0.0. */
    CK_FUNCTION_LIST* f = &functionList;
    f->C_Initialize = C_Initialize;
    f->C_Finalize = C_Finalize;
    f->C_GetInfo = C_GetInfo;
    f->C_GetFunctionList = C_GetFunctionList;
    f->C_GetSlotList = C_GetSlotList;
    f->C_GetSlotInfo = C_GetSlotInfo;
    f->C_GetTokenInfo = C_GetTokenInfo;
    f->C_GetMechanismList = C_GetMechanismList;
    f->C_GetMechanismInfo = C_GetMechanismInfo;
    f->C_InitToken = C_InitToken;
    f->C_InitPIN = C_InitPIN;
    f->C_SetPIN = C_SetPIN;
    f->C_OpenSession = C_OpenSession;
    f->C_CloseSession = C_CloseSession;
    f->C_CloseAllSessions = C_CloseAllSessions;
    f->C_GetSessionInfo = C_GetSessionInfo;
    f->C_GetOperationState = C_GetOperationState;
    f->C_SetOperationState = C_SetOperationState;
    f->C_Login = C_Login;
    f->C_Logout = C_Logout;
    f->C_CreateObject = C_CreateObject;
    f->C_CopyObject = C_CopyObject;
    f->C_DestroyObject = C_DestroyObject;
    f->C_GetObjectSize = C_GetObjectSize;
    f->C_GetAttributeValue = C_GetAttributeValue;
    f->C_SetAttributeValue = C_SetAttributeValue;
    f->C_FindObjectsInit = C_FindObjectsInit;
    f->C_FindObjects = C_FindObjects;
    f->C_FindObjectsFinal = C_FindObjectsFinal;
    f->C_EncryptInit = C_EncryptInit;
    f->C_Encrypt = C_Encrypt;
    f->C_EncryptUpdate = C_EncryptUpdate;
    f->C_EncryptFinal = C_EncryptFinal;
    f->C_DecryptInit = C_DecryptInit;
    f->C_Decrypt = C_Decrypt;
    f->C_DecryptUpdate = C_DecryptUpdate;
    f->C_DecryptFinal = C_DecryptFinal;
    f->C_DigestInit = C_DigestInit;
    f->C_Digest = C_Digest;
    f->C_DigestUpdate = C_DigestUpdate;
    f->C_DigestKey = C_DigestKey;
    f->C_DigestFinal = C_DigestFinal;
    f->C_SignInit = C_SignInit;
    f->C_Sign = C_Sign;
    f->C_SignUpdate = C_SignUpdate;
    f->C_SignFinal = C_SignFinal;
    f->C_SignRecoverInit = C_SignRecoverInit;
    f->C_SignRecover = C_SignRecover;
    f->C_VerifyInit = C_VerifyInit;
    f->C_Verify = C_Verify;
    f->C_VerifyUpdate = C_VerifyUpdate;
    f->C_VerifyFinal = C_VerifyFinal;
    f->C_VerifyRecoverInit = C_VerifyRecoverInit;
    f->C_VerifyRecover = C_VerifyRecover;
    f->C_DigestEncryptUpdate = C_DigestEncryptUpdate;
    f->C_DecryptDigestUpdate = C_DecryptDigestUpdate;
    f->C_SignEncryptUpdate = C_SignEncryptUpdate;
    f->C_DecryptVerifyUpdate = C_DecryptVerifyUpdate;
    f->C_GenerateKey = C_GenerateKey;
    f->C_GenerateKeyPair = C_GenerateKeyPair;
    f->C_WrapKey = C_WrapKey;
    f->C_UnwrapKey = C_UnwrapKey;
    f->C_DeriveKey = C_DeriveKey;
    f->C_SeedRandom = C_SeedRandom;
    f->C_GenerateRandom = C_GenerateRandom;
    f->C_GetFunctionStatus = C_GetFunctionStatus;
    f->C_CancelFunction = C_CancelFunction;
    f->C_WaitForSlotEvent = C_WaitForSlotEvent;
    *ppFunctionList = f;
    return CKR_OK;
}
