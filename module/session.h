#ifndef VARDO_SESSION_H
#define VARDO_SESSION_H
/* Session records. */

#include <stdint.h>

#include "module/cryptoki.h"
#include "module/ht.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cipher_state;
struct digest_state;
struct mac_state;
struct sign_state;
struct verify_state;
struct csprng_state;

/* The kinds of cryptographic operation a session runs (module/crypto_state.h). */
enum op_kind { OP_ENCRYPT, OP_DECRYPT, OP_DIGEST, OP_SIGN, OP_VERIFY };

typedef struct pkcs11_session {
    CK_SESSION_HANDLE handle;
    int read_write;     /* 1 with CKF_RW_SESSION */
    int login_state;    /* LOGIN_* of module/slot.h */
    ht_table* objects;  /* the session's own objects, by handle */
    /* Operations in progress (null when none), released in this order by session_state_free. */
    struct cipher_state* encrypt;
    struct cipher_state* decrypt;
    struct digest_state* digest;
    struct mac_state* sign_mac;
    struct mac_state* verify_mac;
    struct sign_state* sign;
    struct verify_state* verify;
    struct csprng_state* keygen_random; /* key generation, key transport */
    struct csprng_state* iv_random;     /* IVs and UKMs */
    CK_SLOT_ID slot_id;
    uint64_t slot_instance; /* the slot object the session was opened on (pkcs11_slot.instance) */
    struct obj_find_state* find; /* the active object search, or NULL */
} pkcs11_session;

/* The record of a handle, or NULL; found under session_mutex and unprotected afterwards. */
pkcs11_session* get_session(CK_SESSION_HANDLE handle);
/*
 * The record of a handle for the length of a call: takes the slot lock of its slot and finds the
 * handle again under it, so that a session closed meanwhile gives CKR_SESSION_HANDLE_INVALID;
 * release with slot_unlock(slot id). A slot gone gives CKR_SLOT_ID_INVALID.
 */
CK_RV session_acquire(CK_SESSION_HANDLE handle, pkcs11_session** session);
/*
 * The start of a Cryptoki call on a session: CKR_CRYPTOKI_NOT_INITIALIZED, an unknown handle, the
 * session's slot gone (CKR_SLOT_ID_INVALID), CKR_ARGUMENTS_BAD unless arguments_ok, then
 * session_acquire.
 */
CK_RV session_enter(CK_SESSION_HANDLE handle, int arguments_ok, pkcs11_session** session);
/* The end of such a call: releases the slot lock session_enter took and passes rv on. */
CK_RV session_leave(const pkcs11_session* session, CK_RV rv);
/* The slot id of a handle's session; CKR_SESSION_HANDLE_INVALID when none has it. */
CK_RV session_slot(CK_SESSION_HANDLE handle, CK_SLOT_ID* slot_id);
CK_RV session_lock(void);
void session_unlock(void);
/* Closes one session; the caller holds its slot's lock and session_mutex. */
CK_RV close_session(pkcs11_session* session);
/* Every session (C_Finalize); the caller holds global_mutex and no slot lock is held. */
void close_sessions(void);
/* Sessions whose slot is gone, was rebuilt, or is a reader slot without a token; called by the
 * enumeration under global_mutex. */
void repair_sessions(void);
/* The first session of the token in that slot, or NULL; the caller holds a slot lock. */
pkcs11_session* get_session_by_slot(CK_SLOT_ID slot_id);
struct dev_ctx;
/* The token the session belongs to (the token record of the slot object it was opened on), or
 * NULL: slot 0, an empty reader, a slot rebuilt since. The caller holds the slot lock. */
struct dev_ctx* session_token(const pkcs11_session* session);
typedef CK_RV (*session_visit)(pkcs11_session* session, void* arg);
/* Visits the token's sessions in list order (newest first) under session_mutex until one returns
 * non-zero, which is returned; *seen (optional) counts the visited ones. */
CK_RV for_token_sessions(const struct dev_ctx* token, session_visit visit, void* arg, int* seen);
/* Visits the sessions opened on that slot id under session_mutex until one returns non-zero. */
CK_RV for_slot_sessions(CK_SLOT_ID slot_id, session_visit visit, void* arg);
/* Releases the operation states of a session. */
void session_state_free(pkcs11_session* session);

#ifdef __cplusplus
}
#endif

#endif
