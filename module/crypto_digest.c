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

/* A digest parameter, when given, must be exactly this many bytes; any other length is
   CKR_MECHANISM_PARAM_INVALID. */
#define START_VECTOR_PARAMETER 32

VARDO_EXPORT CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism)
{
    pkcs11_session* session = NULL;
    /* A null mechanism makes session_enter fail, so pMechanism is dereferenced only after this
       call succeeds. */
    CK_RV rv = session_enter(hSession, pMechanism != NULL, &session);
    if (rv != CKR_OK) {
        return rv;
    }
    if (!mechanism_allows(pMechanism->mechanism, CKF_DIGEST)) {
        return session_leave(session, CKR_MECHANISM_INVALID);
    }
    /* One digest per session: session->digest stays set while an operation is open, so a second
       init is refused before anything is allocated. */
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
    /* Without a parameter the length passed is 0, so ulParameterLen is ignored when pParameter is
       null. */
    rv = digest_state_init(state, pMechanism->mechanism, pMechanism->pParameter,
                           pMechanism->pParameter != NULL ? pMechanism->ulParameterLen : 0);
    if (rv != CKR_OK) {
        /* On a failed init the state is freed and session->digest stays null, leaving no operation
           behind. */
        digest_state_free(&state);
        return session_leave(session, rv);
    }
    session->digest = state;
    return session_leave(session, CKR_OK);
}

/* The start of C_Digest (one part) and C_DigestFinal (the last of parts): *ready is the session,
 * still locked, when the digest is to be written now; otherwise null and the answer is returned (a
 * size query or a short buffer reports the length and keeps the operation). */
static CK_RV output_ready(CK_SESSION_HANDLE hSession, unsigned way, CK_BYTE_PTR out, CK_ULONG_PTR out_length,
                          pkcs11_session** ready)
{
    *ready = NULL;
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK) {
        return rv;
    }
    /* op_continue must find a digest going the same way, one part or by parts; its last argument
       tells whether out_length was given. */
    rv = op_continue(session, OP_DIGEST, way, out_length != NULL);
    if (rv != CKR_OK) {
        return session_leave(session, rv);
    }
    const CK_ULONG needed = session->digest->length;
    /* Example: with a 32-byte digest, a null out returns CKR_OK and 32, and an *out_length of 16
       returns CKR_BUFFER_TOO_SMALL and 32; in both cases op_leave is told not to end, so the
       caller can call again with room. */
    if (out == NULL || *out_length < needed) {
        const CK_RV answer = out == NULL ? CKR_OK : CKR_BUFFER_TOO_SMALL;
        *out_length = needed;
        return op_leave(session, OP_DIGEST, answer, false);
    }
    *ready = session;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
                            CK_ULONG_PTR pulDigestLen)
{
    pkcs11_session* session = NULL;
    CK_RV rv = output_ready(hSession, OP_WAY_ONE_PART, pDigest, pulDigestLen, &session);
    if (session == NULL) {
        return rv;
    }
    /* Checked only after the size step, so a size query with null data still reports the length; a
       null pData on the writing call ends the operation. */
    if (pData == NULL) {
        return op_leave(session, OP_DIGEST, CKR_ARGUMENTS_BAD, true);
    }
    /* The one-part digest is update then final on the same state; the true passed to op_leave ends
       the operation whether or not these succeeded. */
    rv = digest_state_update(session->digest, pData, ulDataLen);
    if (rv == CKR_OK) {
        rv = digest_state_dofinal(session->digest, pDigest, pulDigestLen);
    }
    return op_leave(session, OP_DIGEST, rv, true);
}

/* The session, still locked, with its digest operation going part by part; otherwise null and the
 * answer. */
static CK_RV part_enter(CK_SESSION_HANDLE hSession, pkcs11_session** active)
{
    *active = NULL;
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK) {
        return rv;
    }
    /* C_DigestUpdate and C_DigestKey both enter here, asking op_continue for the by-parts way. */
    rv = op_continue(session, OP_DIGEST, OP_WAY_PARTS, 1);
    if (rv != CKR_OK) {
        return session_leave(session, rv);
    }
    *active = session;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    pkcs11_session* session = NULL;
    CK_RV rv = part_enter(hSession, &session);
    if (session == NULL) {
        return rv;
    }
    rv = digest_state_update(session->digest, pPart, ulPartLen);
    /* The false keeps the operation open after this part, also when the update failed. */
    return op_leave(session, OP_DIGEST, rv, false);
}

VARDO_EXPORT CK_RV C_DigestKey(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey)
{
    pkcs11_session* session = NULL;
    CK_RV rv = part_enter(hSession, &session);
    if (session == NULL) {
        return rv;
    }
    pkcs11_obj* obj = NULL;
    rv = obj_get(session, hKey, &obj);
    if (rv != CKR_OK) {
        return op_leave(session, OP_DIGEST, rv, false);
    }
    /* A session secret key holds only its library key handle: nothing to digest. */
    const CK_ATTRIBUTE* value = obj_attr(obj, AI_VALUE);
    /* A value with a null pointer but a nonzero length is refused like a missing one; an empty
       value is digested as zero bytes. */
    if (value == NULL || (value->pValue == NULL && value->ulValueLen != 0)) {
        return op_leave(session, OP_DIGEST, CKR_KEY_HANDLE_INVALID, false);
    }
    const CK_ULONG length = value->ulValueLen;
    /* One byte is allocated for an empty value so that a null return always means no memory. */
    uint8_t* copy = malloc(length > 0 ? length : 1);
    if (copy == NULL) {
        return op_leave(session, OP_DIGEST, CKR_HOST_MEMORY, false);
    }
    if (length > 0) {
        memcpy(copy, value->pValue, length);
    }
    rv = digest_state_update(session->digest, copy, length);
    /* The copy of the key value is wiped before it is freed, whatever the update returned. */
    secure_set(copy, 0, length);
    free(copy);
    return op_leave(session, OP_DIGEST, rv, false);
}

VARDO_EXPORT CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen)
{
    pkcs11_session* session = NULL;
    const CK_RV rv = output_ready(hSession, OP_WAY_PARTS, pDigest, pulDigestLen, &session);
    if (session == NULL) {
        return rv;
    }
    /* Reached only with a large enough buffer; the final result, good or bad, ends the operation. */
    return op_leave(session, OP_DIGEST, digest_state_dofinal(session->digest, pDigest, pulDigestLen), true);
}
