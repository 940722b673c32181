/* Sessions: the list, handles, opening and closing, and the repair after an enumeration. */
#include "module/session.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto.h"
#include "module/errors.h"
#include "module/function.h"
#include "module/globals.h"
#include "module/mutex.h"
#include "module/object.h"
#include "module/slot.h"

typedef struct session_node {
    CK_SESSION_HANDLE handle;
    pkcs11_session* session;
    struct session_node* next;
} session_node;

/* Newest first; guarded by session_mutex. */
static session_node* session_list = NULL;

CK_RV session_lock(void)
{
    return is_use_mutex() ? lock_mutex(session_mutex) : CKR_OK;
}

void session_unlock(void)
{
    if (is_use_mutex()) {
        unlock_mutex(session_mutex);
    }
}

static pkcs11_session* find_session(CK_SESSION_HANDLE handle)
{
    for (session_node* n = session_list; n != NULL; n = n->next) {
        if (n->handle == handle) {
            return n->session;
        }
    }
    return NULL;
}

pkcs11_session* get_session(CK_SESSION_HANDLE handle)
{
    if (session_lock() != CKR_OK) {
        return NULL;
    }
    pkcs11_session* session = find_session(handle);
    session_unlock();
    return session;
}

CK_RV session_slot(CK_SESSION_HANDLE handle, CK_SLOT_ID* slot_id)
{
    if (session_lock() != CKR_OK) {
        return CKR_SESSION_HANDLE_INVALID;
    }
    const pkcs11_session* session = find_session(handle);
    if (session != NULL) {
        *slot_id = session->slot_id;
    }
    session_unlock();
    return session != NULL ? CKR_OK : CKR_SESSION_HANDLE_INVALID;
}

CK_RV session_acquire(CK_SESSION_HANDLE handle, pkcs11_session** out)
{
    CK_SLOT_ID slot_id = 0;
    CK_RV rv = session_slot(handle, &slot_id);
    if (rv != CKR_OK) {
        return rv;
    }
    rv = slot_lock(slot_id);
    if (rv != CKR_OK) {
        return rv;
    }
    /* Closing needs the slot lock we now hold: a record found again stays until we let go. */
    pkcs11_session* session = NULL;
    if (session_lock() == CKR_OK) {
        session = find_session(handle);
        /* The handle may name a newer session of another slot by now, whose lock we do not hold. */
        if (session != NULL && session->slot_id != slot_id) {
            session = NULL;
        }
        session_unlock();
    }
    if (session == NULL) {
        slot_unlock(slot_id);
        return CKR_SESSION_HANDLE_INVALID;
    }
    *out = session;
    return CKR_OK;
}

CK_RV session_enter(CK_SESSION_HANDLE handle, int arguments_ok, pkcs11_session** session)
{
    CK_RV rv = is_cryptoki_inited();
    if (rv != CKR_OK) {
        return rv;
    }
    CK_SLOT_ID slot_id = 0;
    rv = session_slot(handle, &slot_id);
    if (rv != CKR_OK) {
        return rv;
    }
    if (get_slot(slot_id) == NULL) {
        return CKR_SLOT_ID_INVALID;
    }
    if (!arguments_ok) {
        return CKR_ARGUMENTS_BAD;
    }
    return session_acquire(handle, session);
}

CK_RV session_leave(const pkcs11_session* session, CK_RV rv)
{
    slot_unlock(session->slot_id);
    return rv;
}

/* The token the session belongs to: its slot's token record, when the session was opened on
 * that very slot object. */
static dev_ctx* token_of(const pkcs11_session* session, pkcs11_slot** slot_out)
{
    pkcs11_slot* slot = slot_find(session->slot_id);
    if (slot_out != NULL) {
        *slot_out = slot;
    }
    if (slot == NULL || slot->instance != session->slot_instance) {
        return NULL;
    }
    return slot->token;
}

dev_ctx* session_token(const pkcs11_session* session)
{
    return token_of(session, NULL);
}

/* Visits, under session_mutex, the sessions of a token (token != NULL) or else of a slot. */
static CK_RV for_sessions_of(const dev_ctx* token, CK_SLOT_ID slot_id, session_visit visit, void* arg,
                             int* seen)
{
    CK_RV rv = session_lock();
    if (rv != CKR_OK) {
        return rv;
    }
    int visited = 0;
    for (session_node* n = session_list; n != NULL && rv == CKR_OK; n = n->next) {
        const int match =
            token != NULL ? token_of(n->session, NULL) == token : n->session->slot_id == slot_id;
        if (match) {
            ++visited;
            rv = visit(n->session, arg);
        }
    }
    session_unlock();
    if (seen != NULL) {
        *seen = visited;
    }
    return rv;
}

CK_RV for_token_sessions(const dev_ctx* token, session_visit visit, void* arg, int* seen)
{
    if (token == NULL) {
        if (seen != NULL) {
            *seen = 0;
        }
        return CKR_OK;
    }
    return for_sessions_of(token, 0, visit, arg, seen);
}

CK_RV for_slot_sessions(CK_SLOT_ID slot_id, session_visit visit, void* arg)
{
    return for_sessions_of(NULL, slot_id, visit, arg, NULL);
}

/* The token's last session is gone: the card forgets the login, the objects read under it go. */
static void token_logged_out(dev_ctx* token)
{
    obj_table_release(&token->objects);
    (void)ht_init(&token->objects, HT_BUCKETS);
    token->login_state = LOGIN_PUBLIC;
    token->objects_login = LOGIN_PUBLIC;
    token->objects_loaded = OBJS_NONE;
}

static CK_RV unlink_session(CK_SESSION_HANDLE handle)
{
    for (session_node** at = &session_list; *at != NULL; at = &(*at)->next) {
        if ((*at)->handle == handle) {
            session_node* node = *at;
            *at = node->next;
            free(node->session);
            free(node);
            return CKR_OK;
        }
    }
    return CKR_SESSION_HANDLE_INVALID;
}

CK_RV close_session(pkcs11_session* session)
{
    if (session == NULL) {
        return CKR_OK;
    }
    pkcs11_slot* slot = NULL;
    dev_ctx* token = token_of(session, &slot);
    const int read_write = session->read_write;
    const CK_SESSION_HANDLE handle = session->handle;
    session_state_free(session);
    obj_find_free(session);
    /* Session objects go without their slot, which may be gone already. */
    obj_table_release(&session->objects);
    if (token != NULL && token->token_info != NULL && token->token_info->ulSessionCount == 1) {
        if (token->login_state != LOGIN_PUBLIC) {
            (void)app_logout(&token->conn);
        }
        token_logged_out(token);
        (void)sc_disconnect(&token->conn);
    }
    const CK_RV rv = unlink_session(handle);
    if (rv != CKR_OK) {
        return rv;
    }
    ht_remove(app_table, handle);
    if (token != NULL && token->token_info != NULL && token->token_info->ulSessionCount > 0) {
        token->token_info->ulSessionCount--;
        if (read_write && token->token_info->ulRwSessionCount > 0) {
            token->token_info->ulRwSessionCount--;
        }
    }
    return CKR_OK;
}

/* A session that no longer belongs to a present token: its slot is gone, was rebuilt, or is a
 * reader slot without a token. Sessions of the software-token slot stay: the core keeps digest
 * and verification sessions there across other threads' enumerations. */
static int is_orphan(const pkcs11_session* session)
{
    const pkcs11_slot* slot = slot_find(session->slot_id);
    if (slot == NULL) {
        return 1;
    }
    if (slot->slot_id == SOFT_SLOT_ID) {
        return 0;
    }
    return slot->instance != session->slot_instance || !(slot->slot_info->flags & CKF_TOKEN_PRESENT);
}

/* The caller holds global_mutex while no slot lock is held (the enumeration, C_Finalize): no
 * other call can reach a slot meanwhile, so the slot locks are not taken. */
static void close_where(int orphans_only)
{
    if (session_lock() != CKR_OK) {
        return;
    }
    session_node* next = NULL;
    for (session_node* n = session_list; n != NULL; n = next) {
        next = n->next;
        if (!orphans_only || is_orphan(n->session)) {
            (void)close_session(n->session);
        }
    }
    session_unlock();
}

void close_sessions(void)
{
    close_where(0);
}

void repair_sessions(void)
{
    close_where(1);
}

pkcs11_session* get_session_by_slot(CK_SLOT_ID slot_id)
{
    if (session_lock() != CKR_OK) {
        return NULL;
    }
    pkcs11_session* found = NULL;
    for (session_node* n = session_list; n != NULL && found == NULL; n = n->next) {
        const dev_ctx* token = token_of(n->session, NULL);
        if (token != NULL && token->slot_id == slot_id) {
            found = n->session;
        }
    }
    session_unlock();
    return found;
}

/* ---- C_OpenSession ---- */

static CK_SESSION_HANDLE next_handle(void)
{
    CK_SESSION_HANDLE largest = 1;
    for (const session_node* n = session_list; n != NULL; n = n->next) {
        if (n->handle > largest) {
            largest = n->handle;
        }
    }
    return largest + 1;
}

/* Lists a new session under session_mutex: refused read-only beside a security officer. */
static CK_RV list_session(pkcs11_session* session, const dev_ctx* token, session_node* node)
{
    CK_RV rv = session_lock();
    if (rv != CKR_OK) {
        return rv;
    }
    if (!session->read_write && token != NULL && token->login_state == LOGIN_SO) {
        rv = CKR_SESSION_READ_WRITE_SO_EXISTS;
    } else {
        node->handle = next_handle();
        node->session = session;
        session->handle = node->handle;
        rv = err2ret(ht_put(app_table, node->handle, session), 0);
        if (rv == CKR_OK) {
            node->next = session_list;
            session_list = node;
        }
    }
    session_unlock();
    return rv;
}

static CK_RV open_session(pkcs11_slot* slot, CK_FLAGS flags, CK_SESSION_HANDLE_PTR phSession)
{
    dev_ctx* token = (slot->slot_info->flags & CKF_TOKEN_PRESENT) ? slot->token : NULL;
    int connected = 0;
    if (token != NULL) {
        CK_TOKEN_INFO* info = token->token_info;
        if (info->ulSessionCount >= info->ulMaxSessionCount) {
            return CKR_SESSION_COUNT;
        }
        if (!token->config.structure_ok) {
            return CKR_TOKEN_NOT_RECOGNIZED;
        }
        if (info->ulSessionCount == 0) {
            const err_code rc = sc_connect(token->reader_name, "T0", &token->conn);
            if (rc != 0) {
                return err2ret(rc, 0);
            }
            connected = 1;
        }
    }
    pkcs11_session* session = calloc(1, sizeof(*session));
    session_node* node = calloc(1, sizeof(*node));
    CK_RV rv = session != NULL && node != NULL ? CKR_OK : CKR_HOST_MEMORY;
    if (rv == CKR_OK) {
        rv = err2ret(ht_init(&session->objects, HT_BUCKETS), 0);
    }
    int listed = 0;
    if (rv == CKR_OK) {
        session->read_write = (flags & CKF_RW_SESSION) != 0;
        session->login_state = token != NULL ? token->login_state : LOGIN_PUBLIC;
        session->slot_id = slot->slot_id;
        session->slot_instance = slot->instance;
        rv = list_session(session, token, node);
        listed = rv == CKR_OK;
    }
    if (listed && token != NULL) {
        token->token_info->ulSessionCount++;
        if (session->read_write) {
            token->token_info->ulRwSessionCount++;
        }
    }
    if (rv == CKR_OK) {
        rv = crypto_fill_domain(session);
    }
    if (rv == CKR_OK) {
        *phSession = session->handle;
        return CKR_OK;
    }
    /* A refused session leaves nothing: no handle, no count, no connection of its own. */
    if (listed) {
        if (session_lock() == CKR_OK) {
            session_node** at = &session_list;
            while (*at != node) {
                at = &(*at)->next;
            }
            *at = node->next;
            ht_remove(app_table, node->handle);
            session_unlock();
        }
        if (token != NULL) {
            token->token_info->ulSessionCount--;
            if (session->read_write) {
                token->token_info->ulRwSessionCount--;
            }
        }
    }
    if (session != NULL) {
        obj_table_release(&session->objects);
    }
    free(session);
    free(node);
    if (connected) {
        (void)sc_disconnect(&token->conn);
    }
    return rv;
}

VARDO_EXPORT CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                                 CK_SESSION_HANDLE_PTR phSession)
{
    (void)pApplication;
    (void)Notify;
    CK_RV rv = is_cryptoki_inited();
    if (rv == CKR_OK) {
        rv = slots_reach(slotID);
    }
    if (rv != CKR_OK) {
        return rv;
    }
    if (get_slot(slotID) == NULL) {
        return CKR_SLOT_ID_INVALID;
    }
    if (phSession == NULL) {
        return CKR_ARGUMENTS_BAD;
    }
    if (!(flags & CKF_SERIAL_SESSION)) {
        return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    }
    rv = slot_lock(slotID);
    if (rv != CKR_OK) {
        return rv;
    }
    rv = open_session(get_slot(slotID), flags, phSession);
    slot_unlock(slotID);
    return rv;
}

/* ---- closing ---- */

VARDO_EXPORT CK_RV C_CloseSession(CK_SESSION_HANDLE hSession)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK) {
        return rv;
    }
    const CK_SLOT_ID slot_id = session->slot_id;
    rv = session_lock();
    if (rv == CKR_OK) {
        rv = close_session(session);
        session_unlock();
    }
    slot_unlock(slot_id);
    return rv;
}

VARDO_EXPORT CK_RV C_CloseAllSessions(CK_SLOT_ID slotID)
{
    CK_RV rv = slot_enter(slotID);
    if (rv != CKR_OK) {
        return rv;
    }
    rv = session_lock();
    if (rv == CKR_OK) {
        session_node* next = NULL;
        for (session_node* n = session_list; n != NULL && rv == CKR_OK; n = next) {
            next = n->next;
            if (n->session->slot_id == slotID) {
                rv = close_session(n->session);
            }
        }
        session_unlock();
    }
    slot_unlock(slotID);
    return rv;
}

/* ---- C_GetSessionInfo ---- */

VARDO_EXPORT CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo)
{
    CK_RV rv = is_cryptoki_inited();
    if (rv != CKR_OK) {
        return rv;
    }
    rv = session_lock();
    if (rv != CKR_OK) {
        return rv;
    }
    /* The fields are read under session_mutex: a concurrent close cannot free them meanwhile. */
    const pkcs11_session* session = find_session(hSession);
    if (session == NULL) {
        rv = CKR_SESSION_HANDLE_INVALID;
    } else if (pInfo == NULL) {
        rv = CKR_ARGUMENTS_BAD;
    } else {
        static const CK_STATE STATES[2][3] = {
            {CKS_RO_PUBLIC_SESSION, CKS_RO_USER_FUNCTIONS, (CK_STATE)-1},
            {CKS_RW_PUBLIC_SESSION, CKS_RW_USER_FUNCTIONS, CKS_RW_SO_FUNCTIONS},
        };
        const int rw = session->read_write != 0;
        const int login = session->login_state;
        if (login < LOGIN_PUBLIC || login > LOGIN_SO || STATES[rw][login] == (CK_STATE)-1) {
            rv = CKR_GENERAL_ERROR;
        } else {
            pInfo->slotID = session->slot_id;
            pInfo->state = STATES[rw][login];
            pInfo->flags = CKF_SERIAL_SESSION | (rw ? CKF_RW_SESSION : 0);
            pInfo->ulDeviceError = 0;
        }
    }
    session_unlock();
    return rv;
}
