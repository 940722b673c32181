/* C_SignInit, C_Sign, C_SignUpdate, C_SignFinal: MACs and HMACs on the host. */
#include <string.h>

#include "module/crypto.h"
#include "module/crypto_state.h"
#include "module/function.h"
#include "module/session.h"
#include "module/slot.h"

static CK_RV leave(pkcs11_session* session, CK_RV rv)
{
    slot_unlock(session->slot_id);
    return rv;
}

/* Ends the session's signing operation and passes rv on; the slot lock is released. */
static CK_RV end_sign(pkcs11_session* session, CK_RV rv)
{
    sign_state_free(&session->sign);
    mac_state_free(&session->sign_mac);
    return leave(session, rv);
}

VARDO_EXPORT CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, pMechanism != NULL, &session);
    if (rv != CKR_OK)
        return rv;
    if (!mechanism_allows(pMechanism->mechanism, CKF_SIGN))
        return leave(session, CKR_MECHANISM_INVALID);
    if (session->sign != NULL || session->sign_mac != NULL)
        return leave(session, CKR_OPERATION_ACTIVE);
    if (!is_mac_mechanism(pMechanism->mechanism))
        return leave(session, CKR_FUNCTION_NOT_SUPPORTED); /* card signing comes with the card layer */
    rv = mac_state_open(session, pMechanism->mechanism, hKey, &session->sign_mac);
    return rv == CKR_OK ? leave(session, CKR_OK) : end_sign(session, rv);
}

/* The start of C_Sign and C_SignFinal: *ready is the session, still locked, when the signature is to
 * be written now; otherwise null and the answer (a size query or a short buffer reports the length
 * and keeps the operation). */
static CK_RV output_ready(CK_SESSION_HANDLE hSession, CK_BYTE_PTR out, CK_ULONG_PTR out_length,
                          pkcs11_session** ready)
{
    *ready = NULL;
    pkcs11_session* session = NULL;
    const CK_RV rv = session_enter(hSession, out_length != NULL, &session);
    if (rv != CKR_OK)
        return rv;
    if (session->sign == NULL && session->sign_mac == NULL)
        return leave(session, CKR_OPERATION_NOT_INITIALIZED);
    const CK_ULONG needed =
        session->sign != NULL ? session->sign->signature_length : session->sign_mac->length;
    if (out == NULL || *out_length < needed) {
        const CK_RV answer = out == NULL ? CKR_OK : CKR_BUFFER_TOO_SMALL;
        *out_length = needed;
        return leave(session, answer);
    }
    *ready = session;
    return CKR_OK;
}

static CK_RV mac_out(mac_state* state, CK_BYTE_PTR out, CK_ULONG_PTR out_length)
{
    const CK_RV rv = mac_state_dofinal(state, out);
    if (rv == CKR_OK)
        *out_length = state->length;
    return rv;
}

VARDO_EXPORT CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                          CK_ULONG_PTR pulSignatureLen)
{
    pkcs11_session* session = NULL;
    CK_RV rv = output_ready(hSession, pSignature, pulSignatureLen, &session);
    if (session == NULL)
        return rv;
    if (pData == NULL || session->sign_mac == NULL)
        return end_sign(session, pData == NULL ? CKR_ARGUMENTS_BAD : CKR_FUNCTION_FAILED);
    rv = mac_state_update(session->sign_mac, pData, ulDataLen);
    if (rv == CKR_OK)
        rv = mac_out(session->sign_mac, pSignature, pulSignatureLen);
    return end_sign(session, rv);
}

VARDO_EXPORT CK_RV C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK)
        return rv;
    if (session->sign == NULL && session->sign_mac == NULL)
        return leave(session, CKR_OPERATION_NOT_INITIALIZED);
    if (pPart == NULL && ulPartLen != 0)
        return end_sign(session, CKR_ARGUMENTS_BAD);
    if (session->sign_mac == NULL)
        return end_sign(session, CKR_FUNCTION_FAILED);
    rv = mac_state_update(session->sign_mac, pPart, ulPartLen);
    return rv == CKR_OK ? leave(session, CKR_OK) : end_sign(session, rv);
}

VARDO_EXPORT CK_RV C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen)
{
    pkcs11_session* session = NULL;
    const CK_RV rv = output_ready(hSession, pSignature, pulSignatureLen, &session);
    if (session == NULL)
        return rv;
    if (session->sign_mac == NULL)
        return end_sign(session, CKR_FUNCTION_FAILED);
    return end_sign(session, mac_out(session->sign_mac, pSignature, pulSignatureLen));
}
