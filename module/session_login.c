/* C_Login and C_Logout: the login state lives in the token record and in each of its sessions. */
#include "module/function.h"
#include "module/intermediate.h"
#include "module/mutex.h"
#include "module/object.h"
#include "module/session.h"
#include "module/slot.h"

/* The result a session of the token in that login state gives, or CKR_OK when it does not decide. */
static CK_RV login_decision(pkcs11_session* session, void* arg)
{
    const CK_USER_TYPE user = *(const CK_USER_TYPE*)arg;
    const int state = session->login_state;
    switch (user) {
    case CKU_USER:
        return state == LOGIN_PUBLIC ? CKR_OK
               : state == LOGIN_USER ? CKR_USER_ALREADY_LOGGED_IN
                                     : CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    case CKU_SO:
        if (state == LOGIN_PUBLIC) {
            return session->read_write ? CKR_OK : CKR_SESSION_READ_ONLY_EXISTS;
        }
        return state == LOGIN_SO ? CKR_USER_ALREADY_LOGGED_IN : CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    default:
        return state == LOGIN_PUBLIC ? CKR_USER_TYPE_INVALID : CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    }
}

/* The token's sessions in list order: the first that decides gives the result. */
static CK_RV login_allowed(const dev_ctx* token, CK_USER_TYPE user)
{
    int seen = 0;
    CK_RV rv = for_token_sessions(token, login_decision, &user, &seen);
    if (rv == CKR_OK && !seen && user != CKU_USER && user != CKU_SO) {
        rv = CKR_ARGUMENTS_BAD;
    }
    return rv;
}

static CK_RV take_state(pkcs11_session* session, void* arg)
{
    session->login_state = *(const int*)arg;
    return CKR_OK;
}

/* The token and every session of it take the login state. */
static CK_RV set_login_state(dev_ctx* token, int state)
{
    token->login_state = state;
    return for_token_sessions(token, take_state, &state, NULL);
}

VARDO_EXPORT CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
                           CK_ULONG ulPinLen)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, pPin != NULL, &session);
    if (rv != CKR_OK) {
        return rv;
    }
    dev_ctx* token = session_token(session);
    if (token == NULL) {
        rv = CKR_TOKEN_NOT_PRESENT;
    } else if (userType == CKU_USER && !(token->token_info->flags & CKF_USER_PIN_INITIALIZED)) {
        rv = CKR_USER_PIN_NOT_INITIALIZED;
    } else {
        rv = login_allowed(token, userType);
    }
    if (rv == CKR_OK) {
        const err_code rc = inter_login(&token->conn, &token->config, userType == CKU_SO, pPin, ulPinLen);
        rv = rc != 0 ? pin_err2ret(rc)
                     : set_login_state(token, userType == CKU_SO ? LOGIN_SO : LOGIN_USER);
    }
    slot_unlock(session->slot_id);
    return rv;
}

VARDO_EXPORT CK_RV C_Logout(CK_SESSION_HANDLE hSession)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK) {
        return rv;
    }
    dev_ctx* token = session_token(session);
    if (session->login_state == LOGIN_PUBLIC) {
        rv = CKR_USER_NOT_LOGGED_IN;
    } else if (token == NULL) {
        rv = CKR_TOKEN_NOT_PRESENT;
    } else {
        rv = err2ret(app_logout(&token->conn), 0);
    }
    if (rv == CKR_OK) {
        /* The objects read under the login go, and the searches over them; session objects stay. */
        obj_find_end_slot(session->slot_id);
        obj_table_release(&token->objects);
        rv = err2ret(ht_init(&token->objects, HT_BUCKETS), 0);
        token->objects_login = LOGIN_PUBLIC;
        token->objects_loaded = OBJS_NONE;
    }
    if (rv == CKR_OK) {
        rv = set_login_state(token, LOGIN_PUBLIC);
    }
    slot_unlock(session->slot_id);
    return rv;
}
