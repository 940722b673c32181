/* C_EncryptInit to C_DecryptFinal: GOST 28147-89, Magma, Kuznyechik, AES and triple DES on the host
 * with a secret key object; the encrypt-only mechanisms draw their IV from the session's card-seeded
 * generator, and the with-MAC mechanisms append a MAC over the additional data and the ciphertext. */
#include <string.h>

#include "module/crypto.h"
#include "module/crypto/cipher.h"
#include "module/crypto/mac.h"
#include "module/crypto_state.h"
#include "module/errors.h"
#include "module/function.h"
#include "module/mutex.h"
#include "module/object.h"
#include "module/session.h"
#include "module/slot.h"

/* The library takes lengths as int32_t; longer input goes in pieces of this size. */
#define CIPHER_PIECE 0x40000000UL
/* A key's CKA_GOST28147_PARAMS longer than this is not taken as a parameter. */
#define CIPHER_PARAM_ROOM 128u
/* The with-MAC parameter: the CK_GCM_PARAMS layout, 48 bytes. */
#define MAC_PARAMS_LENGTH sizeof(CK_GCM_PARAMS)
#define MAC_MAX 8u

_Static_assert(sizeof(CK_GCM_PARAMS) == 48, "the with-MAC parameter is 48 bytes");

static const CK_MECHANISM_TYPE with_mac_mechanisms[] = {
    CKM_MAGMA_CTR_MAC,          CKM_KUZNYECHIK_CTR_MAC, CKM_MAGMA_CTR_MAC_ENC,
    CKM_KUZNYECHIK_CTR_MAC_ENC, CKM_MAGMA_CTR_MAC_DEC,  CKM_KUZNYECHIK_CTR_MAC_DEC,
};

static bool has_mac(CK_MECHANISM_TYPE mech)
{
    for (size_t i = 0; i < sizeof(with_mac_mechanisms) / sizeof(with_mac_mechanisms[0]); ++i)
        if (with_mac_mechanisms[i] == mech)
            return true;
    return false;
}

/* The encrypt-only mechanisms are the ones whose IV the module chooses. */
static bool draws_iv(CK_MECHANISM_TYPE mech)
{
    return mechanism_allows(mech, CKF_ENCRYPT) && !mechanism_allows(mech, CKF_DECRYPT);
}

static CK_RV state_rv(uint32_t status)
{
    return status == VESTRA_E_USAGE_LIMIT ? CKR_EXCEEDED_MAX_ITERATIONS : err2ret(status, 0);
}

static cipher_state** op_slot(pkcs11_session* session, bool encrypt)
{
    return encrypt ? &session->encrypt : &session->decrypt;
}

static int op_kind_of(bool encrypt)
{
    return encrypt ? OP_ENCRYPT : OP_DECRYPT;
}

/* The answer of a call on the operation: it ends unless op_leave keeps it; the slot lock is released. */
static CK_RV end_op(pkcs11_session* session, bool encrypt, CK_RV rv, bool result)
{
    return op_leave(session, op_kind_of(encrypt), rv, result);
}

/* count fresh bytes into out from the session's IV generator, seeded from the session's card; a
 * slot without its card comes first, then a missing IV buffer. */
static CK_RV draw_iv(pkcs11_session* session, uint8_t* out, CK_ULONG count)
{
    dev_ctx* token = session_token(session);
    if (token == NULL)
        return CKR_TOKEN_NOT_PRESENT;
    if (out == NULL)
        return CKR_MECHANISM_PARAM_INVALID;
    return count == 0 ? CKR_OK : prng_state_challenge(&session->iv_random, &token->conn, count, out);
}

/* Binds state to its IV (and, with MAC, feeds the additional data), drawing the IV when the
 * mechanism chooses it. */
static CK_RV start_iv(pkcs11_session* session, cipher_state* state, CK_MECHANISM_PTR mechanism, bool encrypt)
{
    const bool draw = encrypt && draws_iv(mechanism->mechanism);
    CK_RV rv = CKR_OK;
    if (state->mac == NULL) {
        if (draw)
            rv = draw_iv(session, mechanism->pParameter, mechanism->ulParameterLen);
        return rv == CKR_OK ? cipher_state_init(state, mechanism->pParameter, mechanism->ulParameterLen) : rv;
    }
    if (mechanism->pParameter == NULL || mechanism->ulParameterLen != MAC_PARAMS_LENGTH)
        return CKR_MECHANISM_PARAM_INVALID;
    const CK_GCM_PARAMS* params = mechanism->pParameter;
    if (params->pIv == NULL && params->ulIvLen != 0)
        return CKR_MECHANISM_PARAM_INVALID;
    if (draw && (rv = draw_iv(session, params->pIv, params->ulIvLen)) != CKR_OK)
        return rv;
    rv = cipher_state_init(state, params->pIv, params->ulIvLen);
    if (rv == CKR_OK && params->pAAD != NULL && params->ulAADLen != 0)
        rv = cipher_state_update(state, params->pAAD, params->ulAADLen);
    return rv;
}

/* A cipher operation with the key object into *slot; the session is locked. */
static CK_RV cipher_open(pkcs11_session* session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE handle,
                         bool encrypt, cipher_state** slot)
{
    const CK_MECHANISM_TYPE mech = mechanism->mechanism;
    pkcs11_obj* obj = NULL;
    CK_RV rv = obj_get(session, handle, &obj);
    if (rv != CKR_OK)
        return rv;
    if (alg2lib(mech, 0) == 0)
        return CKR_MECHANISM_INVALID;
    secret_key_material key;
    rv = secret_key_material_of(obj, mech, encrypt ? AI_ENCRYPT : AI_DECRYPT, &key);
    if (rv != CKR_OK)
        return rv;
    const CK_ATTRIBUTE* param = obj_attr(obj, AI_GOST28147_PARAMS);
    const uint8_t* oid = NULL;
    CK_ULONG oid_length = 0;
    if (param != NULL && param->pValue != NULL && param->ulValueLen <= CIPHER_PARAM_ROOM) {
        oid = param->pValue;
        oid_length = param->ulValueLen;
    }
    const bool meshing = obj_is_true(obj, AI_HAS_RESET);
    const bool with_mac = has_mac(mech);
    cipher_state* state = cipher_state_alloc(with_mac);
    if (state == NULL)
        return CKR_HOST_MEMORY;
    if (key.value != NULL)
        rv = import_key(&state->key, mech, oid, oid_length, key.value, key.length, with_mac, meshing);
    else
        rv = copy_key(&state->key, mech, oid, oid_length, key.value_bits, key.handle, with_mac, meshing);
    if (rv == CKR_OK)
        rv = start_iv(session, state, mechanism, encrypt);
    if (rv != CKR_OK) {
        cipher_state_free(&state);
        return rv;
    }
    *slot = state;
    return CKR_OK;
}

static CK_RV init_call(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey,
                       bool encrypt)
{
    pkcs11_session* session = NULL;
    const CK_RV rv = session_enter(hSession, pMechanism != NULL, &session);
    if (rv != CKR_OK)
        return rv;
    if (!mechanism_allows(pMechanism->mechanism, encrypt ? CKF_ENCRYPT : CKF_DECRYPT))
        return session_leave(session, CKR_MECHANISM_INVALID);
    cipher_state** slot = op_slot(session, encrypt);
    if (*slot != NULL)
        return session_leave(session, CKR_OPERATION_ACTIVE);
    return session_leave(session, cipher_open(session, pMechanism, hKey, encrypt, slot));
}

/* Runs the cipher over length bytes; *processed receives the bytes written, also on failure. */
static CK_RV run(cipher_state* state, bool encrypt, const uint8_t* in, CK_ULONG length, uint8_t* out,
                 CK_ULONG* processed)
{
    *processed = 0;
    for (CK_ULONG at = 0; at < length;) {
        const CK_ULONG piece = length - at < CIPHER_PIECE ? length - at : CIPHER_PIECE;
        int32_t written = 0;
        const uint32_t status =
            encrypt ? cipher_encrypt(state->cipher, in + at, (int32_t)piece, out + at, &written)
                    : cipher_decrypt(state->cipher, in + at, (int32_t)piece, out + at, &written);
        if (written > 0)
            *processed += (CK_ULONG)written;
        if (status != VESTRA_OK)
            return state_rv(status);
        at += piece;
    }
    return CKR_OK;
}

/* The MAC over the additional data already fed and length bytes of ciphertext, into mac. */
static CK_RV compute_mac(cipher_state* state, const uint8_t* ciphertext, CK_ULONG length, uint8_t* mac)
{
    CK_RV rv = length != 0 ? cipher_state_update(state, ciphertext, length) : CKR_OK;
    if (rv != CKR_OK)
        return rv;
    int32_t written = (int32_t)state->mac_length;
    const uint32_t status = mac_dofinal(state->mac, mac, &written);
    if (status != VESTRA_OK)
        return state_rv(status);
    return (uint32_t)written == state->mac_length ? CKR_OK : CKR_FUNCTION_FAILED;
}

/* The session of a one-part call locked, with its operation of that direction active; otherwise
 * null and the answer. */
static CK_RV one_part_enter(CK_SESSION_HANDLE hSession, bool encrypt, CK_ULONG_PTR out_length,
                            pkcs11_session** active)
{
    *active = NULL;
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK)
        return rv;
    rv = op_continue(session, op_kind_of(encrypt), OP_WAY_ONE_PART, 1);
    if (rv != CKR_OK)
        return session_leave(session, rv);
    if (out_length == NULL)
        return end_op(session, encrypt, CKR_ARGUMENTS_BAD, true);
    *active = session;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_EncryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                 CK_OBJECT_HANDLE hKey)
{
    return init_call(hSession, pMechanism, hKey, true);
}

VARDO_EXPORT CK_RV C_DecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                 CK_OBJECT_HANDLE hKey)
{
    return init_call(hSession, pMechanism, hKey, false);
}

VARDO_EXPORT CK_RV C_Encrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                             CK_BYTE_PTR pEncryptedData, CK_ULONG_PTR pulEncryptedDataLen)
{
    pkcs11_session* session = NULL;
    const CK_RV rv = one_part_enter(hSession, true, pulEncryptedDataLen, &session);
    if (session == NULL)
        return rv;
    cipher_state* state = session->encrypt;
    if (ulDataLen > (CK_ULONG)-1 - state->mac_length)
        return end_op(session, true, CKR_DATA_LEN_RANGE, true);
    const CK_ULONG needed = ulDataLen + state->mac_length;
    if (pEncryptedData == NULL || *pulEncryptedDataLen < needed) {
        *pulEncryptedDataLen = needed;
        return end_op(session, true, pEncryptedData == NULL ? CKR_OK : CKR_BUFFER_TOO_SMALL, false);
    }
    if (pData == NULL)
        return end_op(session, true, CKR_ARGUMENTS_BAD, true);
    CK_ULONG processed = 0;
    CK_RV result = run(state, true, pData, ulDataLen, pEncryptedData, &processed);
    *pulEncryptedDataLen = processed;
    if (result == CKR_OK && state->mac != NULL) {
        result = compute_mac(state, pEncryptedData, processed, pEncryptedData + ulDataLen);
        if (result == CKR_OK)
            *pulEncryptedDataLen = processed + state->mac_length;
    }
    return end_op(session, true, result, true);
}

VARDO_EXPORT CK_RV C_Decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData,
                             CK_ULONG ulEncryptedDataLen, CK_BYTE_PTR pData, CK_ULONG_PTR pulDataLen)
{
    pkcs11_session* session = NULL;
    const CK_RV rv = one_part_enter(hSession, false, pulDataLen, &session);
    if (session == NULL)
        return rv;
    cipher_state* state = session->decrypt;
    const CK_ULONG m = state->mac_length;
    const CK_ULONG plain = ulEncryptedDataLen > m ? ulEncryptedDataLen - m : 0;
    if (pData == NULL || *pulDataLen < plain) {
        *pulDataLen = plain;
        return end_op(session, false, pData == NULL ? CKR_OK : CKR_BUFFER_TOO_SMALL, false);
    }
    if (pEncryptedData == NULL)
        return end_op(session, false, CKR_ARGUMENTS_BAD, true);
    *pulDataLen = 0;
    if (state->mac != NULL) {
        /* Data no longer than its MAC cannot hold a ciphertext. */
        if (ulEncryptedDataLen <= m)
            return end_op(session, false, CKR_ENCRYPTED_DATA_LEN_RANGE, true);
        uint8_t mac[MAC_MAX];
        CK_RV result = compute_mac(state, pEncryptedData, plain, mac);
        if (result == CKR_OK && !same_bytes(mac, pEncryptedData + plain, m))
            result = CKR_DATA_INVALID;
        if (result != CKR_OK)
            return end_op(session, false, result, true);
    }
    CK_ULONG processed = 0;
    const CK_RV result = run(state, false, pEncryptedData, plain, pData, &processed);
    *pulDataLen = processed;
    return end_op(session, false, result, true);
}

/* C_EncryptUpdate and C_DecryptUpdate. Without an operation the output length is answered all the
 * same; an operation that went by its one-part call takes no part. */
static CK_RV update_call(CK_SESSION_HANDLE hSession, bool encrypt, CK_BYTE_PTR in, CK_ULONG in_length,
                         CK_BYTE_PTR out, CK_ULONG_PTR out_length)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK)
        return rv;
    const int kind = op_kind_of(encrypt);
    const bool active = op_active(session, kind);
    if (active && (rv = op_continue(session, kind, OP_WAY_PARTS, out_length != NULL)) != CKR_OK)
        return session_leave(session, rv);
    if (out_length == NULL)
        return session_leave(session, CKR_ARGUMENTS_BAD);
    if (out == NULL || *out_length < in_length) {
        *out_length = in_length;
        return end_op(session, encrypt, out == NULL ? CKR_OK : CKR_BUFFER_TOO_SMALL, false);
    }
    if (in == NULL)
        return end_op(session, encrypt, CKR_ARGUMENTS_BAD, false);
    *out_length = 0;
    if (!active)
        return session_leave(session, CKR_OPERATION_NOT_INITIALIZED);
    cipher_state* state = *op_slot(session, encrypt);
    /* The MAC covers the whole ciphertext at once: one-part only. */
    if (state->mac != NULL)
        return end_op(session, encrypt, CKR_FUNCTION_REJECTED, false);
    CK_ULONG processed = 0;
    rv = run(state, encrypt, in, in_length, out, &processed);
    *out_length = processed;
    return end_op(session, encrypt, rv, false);
}

/* C_EncryptFinal and C_DecryptFinal: there is never a last part. A null output is a size query
 * that keeps the operation; an output buffer ends it; a length pointer is needed either way. */
static CK_RV final_call(CK_SESSION_HANDLE hSession, bool encrypt, CK_BYTE_PTR out, CK_ULONG_PTR out_length)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK)
        return rv;
    rv = op_continue(session, op_kind_of(encrypt), OP_WAY_PARTS, out_length != NULL);
    if (rv != CKR_OK)
        return session_leave(session, rv);
    *out_length = 0;
    return end_op(session, encrypt, CKR_OK, out != NULL);
}

CK_RV C_EncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen,
                      CK_BYTE_PTR pEncryptedPart, CK_ULONG_PTR pulEncryptedPartLen)
{
    return update_call(hSession, true, pPart, ulPartLen, pEncryptedPart, pulEncryptedPartLen);
}

CK_RV C_DecryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart, CK_ULONG ulEncryptedPartLen,
                      CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen)
{
    return update_call(hSession, false, pEncryptedPart, ulEncryptedPartLen, pPart, pulPartLen);
}

CK_RV C_EncryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastEncryptedPart,
                     CK_ULONG_PTR pulLastEncryptedPartLen)
{
    return final_call(hSession, true, pLastEncryptedPart, pulLastEncryptedPartLen);
}

CK_RV C_DecryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastPart, CK_ULONG_PTR pulLastPartLen)
{
    return final_call(hSession, false, pLastPart, pulLastPartLen);
}
