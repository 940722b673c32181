/* Initialisation checks and the module's recursive mutexes. */
#define _POSIX_C_SOURCE 200809L
#include "module/mutex.h"

#include <pthread.h>
#include <stdlib.h>

#include "module/globals.h"

CK_RV is_cryptoki_inited(void)
{
    return __atomic_load_n(&INIT_FLAG, __ATOMIC_SEQ_CST) ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED;
}

int is_use_mutex(void)
{
    return mt_func_list.create != NULL && mt_func_list.destroy != NULL && mt_func_list.lock != NULL &&
           mt_func_list.unlock != NULL;
}

CK_RV create_mutex(CK_VOID_PTR_PTR mutex)
{
    if (mutex == NULL) {
        return CKR_GENERAL_ERROR;
    }
    pthread_mutex_t* m = malloc(sizeof(*m));
    if (m == NULL) {
        return CKR_HOST_MEMORY;
    }
    pthread_mutexattr_t attr;
    int failed = pthread_mutexattr_init(&attr);
    if (!failed) {
        failed = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) || pthread_mutex_init(m, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    if (failed) {
        free(m);
        return CKR_GENERAL_ERROR;
    }
    *mutex = m;
    return CKR_OK;
}

CK_RV destroy_mutex(CK_VOID_PTR mutex)
{
    if (mutex == NULL) {
        return CKR_GENERAL_ERROR;
    }
    const int failed = pthread_mutex_destroy(mutex);
    free(mutex);
    return failed ? CKR_GENERAL_ERROR : CKR_OK;
}

CK_RV lock_mutex(CK_VOID_PTR mutex)
{
    return mutex != NULL && pthread_mutex_lock(mutex) == 0 ? CKR_OK : CKR_MUTEX_BAD;
}

CK_RV unlock_mutex(CK_VOID_PTR mutex)
{
    return mutex != NULL && pthread_mutex_unlock(mutex) == 0 ? CKR_OK : CKR_MUTEX_BAD;
}
