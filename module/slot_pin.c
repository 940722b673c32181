/* C_InitToken, C_InitPIN and C_SetPIN. */
#include <string.h>

#include "module/function.h"
#include "module/intermediate.h"
#include "module/mutex.h"
#include "module/session.h"
#include "module/slot.h"

/* Clears the token over a connection of its own: keys deactivated, files removed, PIN forgotten. */
static CK_RV init_token(dev_ctx* token, CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
    sc_ctx c;
    memset(&c, 0, sizeof(c));
    /* This opens a connection of its own, leaving the shared token connection untouched. The steps
       run in order and stop at the first failure: login, deactivating the key pairs, removing the
       data files, then forgetting the PIN. */
    err_code rc = sc_connect(token->reader_name, "T0", &c);
    if (rc != 0) {
        return err2ret(rc, 0);
    }
    rc = inter_login(&c, &token->config, 0, pin, length);
    if (rc != 0) {
        sc_disconnect(&c);
        /* Login failures are mapped through pin_err2ret, while failures of the later steps go
           through err2ret. */
        return pin_err2ret(rc);
    }
    rc = app_deactivate_all_keypairs(&c);
    if (rc == 0) {
        rc = app_remove_all_data(&c, &token->config);
    }
    if (rc == 0) {
        rc = app_forget_pin_only(&c);
    }
    const err_code closed = sc_disconnect(&c);
    /* A failed step is reported in preference to a failure to disconnect, and the disconnect runs
       in either case. */
    return err2ret(rc != 0 ? rc : closed, 0);
}

VARDO_EXPORT CK_RV C_InitToken(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen, CK_UTF8CHAR_PTR pLabel)
{
    (void)pLabel; /* the card keeps no label of ours */
    CK_RV rv = slot_enter(slotID);
    if (rv != CKR_OK) {
        return rv;
    }
    const dev_ctx* token = get_slot(slotID)->token;
    if (token == NULL) {
        rv = CKR_TOKEN_NOT_PRESENT;
    } else if (token->reader_name == NULL || token->token_info == NULL) {
        rv = err2ret(ERR_MISSING, 0);
    } else if (token->token_info->ulSessionCount > 0) {
        rv = CKR_SESSION_EXISTS;
    } else if (pPin == NULL) {
        rv = CKR_ARGUMENTS_BAD;
    } else {
        /* The token is fetched again because the local pointer is const and init_token takes a
           modifiable one. */
        rv = init_token(get_slot(slotID)->token, pPin, ulPinLen);
    }
    slot_unlock(slotID);
    return rv;
}

/* The session and its token, under the slot lock on success (release with slot_unlock). */
static CK_RV token_session(CK_SESSION_HANDLE hSession, int pin_ok, pkcs11_session** session, dev_ctx** token)
{
    /* On success session_enter leaves the session's slot lock held. It is released here only when
       the session has no token; otherwise the caller must call slot_unlock. */
    const CK_RV rv = session_enter(hSession, pin_ok, session);
    if (rv != CKR_OK) {
        return rv;
    }
    *token = session_token(*session);
    if (*token == NULL) {
        slot_unlock((*session)->slot_id);
        return CKR_TOKEN_NOT_PRESENT;
    }
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen)
{
    pkcs11_session* session = NULL;
    dev_ctx* token = NULL;
    CK_RV rv = token_session(hSession, pPin != NULL && ulPinLen != 0, &session, &token);
    if (rv != CKR_OK) {
        return rv;
    }
    /* Only a session logged in as SO may set the user PIN, and no old PIN is passed on this path. */
    if (session->login_state != LOGIN_SO) {
        rv = CKR_USER_NOT_LOGGED_IN;
    } else {
        rv = err2ret(inter_change_pin(&token->conn, &token->config, 1, NULL, 0, pPin, ulPinLen), 0);
    }
    slot_unlock(session->slot_id);
    return rv;
}

static CK_RV set_pin(pkcs11_session* session, dev_ctx* token, CK_UTF8CHAR_PTR old_pin, CK_ULONG old_length,
                     CK_UTF8CHAR_PTR new_pin, CK_ULONG new_length)
{
    /* An old PIN counts only when its pointer is non-NULL and its length non-zero; otherwise NULL
       and 0 are passed on. */
    const int with_old = old_pin != NULL && old_length != 0;
    switch (session->login_state) {
    /* A user session changes the user PIN, and the old PIN is optional here. */
    case LOGIN_USER:
        return pin_err2ret(inter_change_pin(&token->conn, &token->config, 0, with_old ? old_pin : NULL,
                                            with_old ? old_length : 0, new_pin, new_length));
    case LOGIN_PUBLIC: {
        /* A public session must supply the old PIN, because no login has verified the card. */
        if (!with_old) {
            return CKR_ARGUMENTS_BAD;
        }
        const err_code rc =
            inter_change_pin(&token->conn, &token->config, 0, old_pin, old_length, new_pin, new_length);
        if (rc != 0) {
            return pin_err2ret(rc);
        }
        /* The old PIN verified the card on the way: a public session leaves it forgotten. */
        return err2ret(app_forget_pin_only(&token->conn), 0);
    }
    /* Any other state, which here is LOGIN_SO, changes the PUK rather than the user PIN. */
    default:
        return pin_err2ret(inter_change_puk(&token->conn, &token->config, with_old ? old_pin : NULL,
                                            with_old ? old_length : 0, new_pin, new_length));
    }
}

VARDO_EXPORT CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
                            CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen)
{
    pkcs11_session* session = NULL;
    dev_ctx* token = NULL;
    CK_RV rv = token_session(hSession, pNewPin != NULL && ulNewLen != 0, &session, &token);
    if (rv != CKR_OK) {
        return rv;
    }
    rv = set_pin(session, token, pOldPin, ulOldLen, pNewPin, ulNewLen);
    slot_unlock(session->slot_id);
    return rv;
}
