#ifndef VARDO_GLOBALS_H
#define VARDO_GLOBALS_H
/* Module-wide state: owned by start-up and shut-down (function.c), read by every layer. */

#include <stdint.h>

#include "module/cryptoki.h"
#include "module/ht.h"
#include "module/scard.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Create, destroy, lock and unlock of a mutex: all set (locking on) or all empty. */
typedef struct mutex_functions
{
    CK_CREATEMUTEX create;
    CK_DESTROYMUTEX destroy;
    CK_LOCKMUTEX lock;
    CK_UNLOCKMUTEX unlock;
} mutex_functions;

extern uint8_t INIT_FLAG;               /* 1 between a successful C_Initialize and C_Finalize */
extern volatile uint8_t is_scard_ready; /* cleared first by C_Finalize: ends a slot-event wait */
extern mutex_functions mt_func_list;
extern void* global_mutex;                 /* slot table and global_mutex_cnt */
extern volatile uint64_t global_mutex_cnt; /* slot locks held now */
extern void* session_mutex;                /* session list */
extern void* asn01_mutex;                  /* the shared DER recogniser */
extern int mechanism_cnt;                  /* rows of mechanism_list before its terminator */
extern ht_table* app_table;                /* session handle -> session record */
extern CK_FUNCTION_LIST functionList;

#ifdef __cplusplus
}
#endif

#endif
