#ifndef VARDO_MUTEX_H
#define VARDO_MUTEX_H
/*
 * The module's own recursive mutexes, each on the heap, with the signatures of the PKCS#11 mutex
 * callbacks. The callbacks an application passes to C_Initialize are checked, never used.
 * Callers lock only when is_use_mutex() is true: with locking off the mutexes do not exist.
 */

#include "module/cryptoki.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the module is initialised, else CKR_CRYPTOKI_NOT_INITIALIZED. */
CK_RV is_cryptoki_inited(void);
/* True when all four entries of mt_func_list are set. */
int is_use_mutex(void);

CK_RV create_mutex(CK_VOID_PTR_PTR mutex);
CK_RV destroy_mutex(CK_VOID_PTR mutex);
CK_RV lock_mutex(CK_VOID_PTR mutex);
CK_RV unlock_mutex(CK_VOID_PTR mutex);

#ifdef __cplusplus
}
#endif

#endif
