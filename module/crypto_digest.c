/* C_DigestInit, C_Digest, C_DigestUpdate, C_DigestKey, C_DigestFinal: digests on the host, also in
 * sessions of the software-token slot, which has no card. */
#include <stdlib.h>
#include <string.h>

#include "module/crypto.h"
#include "module/crypto_state.h"
#include "module/function.h"
#include "module/object.h"
#include "module/session.h"
#include "module/slot.h"

#define START_VECTOR_PARAMETER 32

/* Ends the session's digest operation and passes rv on; the caller's slot lock is released. */
static CK_RV end_digest(pkcs11_session* session, CK_RV rv)
{
    digest_state_free(&session->digest);
    slot_unlock(session->slot_id);
    return rv;
}


VARDO_EXPORT CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, pMechanism != NULL, &session);
    if (rv != CKR_OK) {
        return rv;
    }
    if (!mechanism_allows(pMechanism->mechanism, CKF_DIGEST)) {
        return session_leave(session, CKR_MECHANISM_INVALID);
    }
    if (session->digest != NULL) {
        return session_leave(session, CKR_OPERATION_ACTIVE);
    }
    if (pMechanism->pParameter != NULL && pMechanism->ulParameterLen != START_VECTOR_PARAMETER) {
        return session_leave(session, CKR_MECHANISM_PARAM_INVALID);
    }
    digest_state* state = digest_state_alloc();
    if (state == NULL) {
        return session_leave(session, CKR_HOST_MEMORY);
    }
    rv = digest_state_init(state, pMechanism->mechanism, pMechanism->pParameter,
                           pMechanism->pParameter != NULL ? pMechanism->ulParameterLen : 0);
    if (rv != CKR_OK) {
        digest_state_free(&state);
        return session_leave(session, rv);
    }
    session->digest = state;
    return session_leave(session, CKR_OK);
}

/* The session, still locked, when it has a digest operation; otherwise null and the answer. */
static CK_RV digest_active(CK_SESSION_HANDLE hSession, int arguments_ok, pkcs11_session** active)
{
    *active = NULL;
    pkcs11_session* session = NULL;
    const CK_RV rv = session_enter(hSession, arguments_ok, &session);
    if (rv != CKR_OK) {
        return rv;
    }
    if (session->digest == NULL) {
        return session_leave(session, CKR_OPERATION_NOT_INITIALIZED);
    }
    *active = session;
    return CKR_OK;
}

/* The start of C_Digest and C_DigestFinal: *ready is the session, still locked, when the digest is
 * to be written now; otherwise null and the answer is returned (a size query or a short buffer
 * reports the length and keeps the operation). */
static CK_RV output_ready(CK_SESSION_HANDLE hSession, CK_BYTE_PTR out, CK_ULONG_PTR out_length,
                          pkcs11_session** ready)
{
    *ready = NULL;
    pkcs11_session* session = NULL;
    const CK_RV rv = digest_active(hSession, out_length != NULL, &session);
    if (session == NULL) {
        return rv;
    }
    const CK_ULONG needed = session->digest->length;
    if (out == NULL || *out_length < needed) {
        const CK_RV answer = out == NULL ? CKR_OK : CKR_BUFFER_TOO_SMALL;
        *out_length = needed;
        return session_leave(session, answer);
    }
    *ready = session;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
                            CK_ULONG_PTR pulDigestLen)
{
    pkcs11_session* session = NULL;
    CK_RV rv = output_ready(hSession, pDigest, pulDigestLen, &session);
    if (session == NULL) {
        return rv;
    }
    if (pData == NULL) {
        return end_digest(session, CKR_ARGUMENTS_BAD);
    }
    rv = digest_state_update(session->digest, pData, ulDataLen);
    if (rv == CKR_OK) {
        rv = digest_state_dofinal(session->digest, pDigest, pulDigestLen);
    }
    return end_digest(session, rv);
}

VARDO_EXPORT CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    pkcs11_session* session = NULL;
    CK_RV rv = digest_active(hSession, 1, &session);
    if (session == NULL) {
        return rv;
    }
    rv = digest_state_update(session->digest, pPart, ulPartLen);
    return rv == CKR_OK ? session_leave(session, CKR_OK) : end_digest(session, rv);
}

VARDO_EXPORT CK_RV C_DigestKey(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey)
{
    pkcs11_session* session = NULL;
    CK_RV rv = digest_active(hSession, 1, &session);
    if (session == NULL) {
        return rv;
    }
    pkcs11_obj* obj = NULL;
    rv = obj_get(session, hKey, &obj);
    if (rv != CKR_OK) {
        return end_digest(session, rv);
    }
    /* A session secret key holds only its library key handle: nothing to digest. */
    const CK_ATTRIBUTE* value = obj_attr(obj, AI_VALUE);
    if (value == NULL || (value->pValue == NULL && value->ulValueLen != 0)) {
        return end_digest(session, CKR_KEY_HANDLE_INVALID);
    }
    const CK_ULONG length = value->ulValueLen;
    uint8_t* copy = malloc(length > 0 ? length : 1);
    if (copy == NULL) {
        return end_digest(session, CKR_HOST_MEMORY);
    }
    if (length > 0) {
        memcpy(copy, value->pValue, length);
    }
    rv = digest_state_update(session->digest, copy, length);
    secure_set(copy, 0, length);
    free(copy);
    return rv == CKR_OK ? session_leave(session, CKR_OK) : end_digest(session, rv);
}

VARDO_EXPORT CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen)
{
    pkcs11_session* session = NULL;
    const CK_RV rv = output_ready(hSession, pDigest, pulDigestLen, &session);
    if (session == NULL) {
        return rv;
    }
    return end_digest(session, digest_state_dofinal(session->digest, pDigest, pulDigestLen));
}
