/* C_SignInit, C_Sign, C_SignUpdate, C_SignFinal: GOST R 34.10 signatures made by the card over a hash
 * (computed on the host when the mechanism names a digest), restricted signing of recognised DER
 * elements, and MACs and HMACs on the host. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "module/app.h"
#include "module/crypto.h"
#include "module/crypto_state.h"
#include "module/function.h"
#include "module/object.h"
#include "module/session.h"
#include "module/sign_restricted.h"
#include "module/slot.h"

#define HASH_ROOM 512u
#define CARD_SIGNATURE_MAX 128u

/* A card signing mechanism: the card key size it needs, the host digest (0: the data is the hash)
 * and the signature length. A restricted mechanism collects the data and hashes it once at the
 * end, with the same digest whether it came in one part or many. */
typedef struct card_row {
    CK_MECHANISM_TYPE mechanism;
    int is_512;
    CK_MECHANISM_TYPE digest;
    CK_ULONG signature_length;
    int restricted;
} card_row;

static const card_row card_rows[] = {
    {CKM_GOSTR3410, 0, 0, 64, 0},
    {CKM_GOSTR3410_WITH_GOSTR3411, 0, CKM_GOSTR3411, 64, 0},
    {CKM_GOSTR3410_WITH_GOSTR3411_12_256, 0, CKM_GOSTR3411_12_256, 64, 0},
    {CKM_GOSTR3410_512, 1, 0, 128, 0},
    {CKM_GOSTR3410_WITH_GOSTR3411_12_512, 1, CKM_GOSTR3411_12_512, 128, 0},
    {CKM_GOSTR3410_RESTRICTED_A, 0, CKM_GOSTR3411, 64, 1},
    {CKM_GOSTR3410_RESTRICTED_B, 0, CKM_GOSTR3411_12_256, 64, 1},
    {CKM_GOSTR3410_512_RESTRICTED_A, 1, CKM_GOSTR3411_12_512, 128, 1},
    {CKM_GOSTR3410_512_RESTRICTED_B, 1, CKM_GOSTR3411_12_512, 128, 1},
};

static const card_row* card_row_of(CK_MECHANISM_TYPE mechanism)
{
    for (size_t i = 0; i < sizeof(card_rows) / sizeof(card_rows[0]); ++i)
        if (card_rows[i].mechanism == mechanism)
            return &card_rows[i];
    return NULL;
}

/* The card connection of the session's token, or null when its slot has no card or another card. */
static sc_ctx* session_card(const pkcs11_session* session)
{
    dev_ctx* token = session_token(session);
    return token != NULL ? &token->conn : NULL;
}


/* Ends the session's signing operation and passes rv on; the slot lock is released. */
static CK_RV end_sign(pkcs11_session* session, CK_RV rv)
{
    op_end(session, OP_SIGN);
    return session_leave(session, rv);
}

/* The card-signing operation with a private key of the card; the session is locked. */
static CK_RV card_sign_start(pkcs11_session* session, CK_MECHANISM_PTR mechanism, const card_row* row,
                             CK_OBJECT_HANDLE handle)
{
    sc_ctx* card = session_card(session);
    if (card == NULL)
        return CKR_TOKEN_NOT_PRESENT;
    pkcs11_obj* obj = NULL;
    CK_RV rv = obj_get(session, handle, &obj);
    if (rv != CKR_OK)
        return rv;
    if ((handle & OBJ_TAG_MASK) != OBJ_TAG_PRIVATE_KEY)
        return CKR_KEY_HANDLE_INVALID;
    CK_ULONG object_class = 0;
    if (obj_attr_number(obj, AI_CLASS, &object_class) != CKR_OK || object_class != CKO_PRIVATE_KEY ||
        !obj_is_true(obj, AI_SIGN))
        return CKR_KEY_TYPE_INCONSISTENT;
    sign_state* state = calloc(1, sizeof(*state));
    if (state == NULL)
        return CKR_HOST_MEMORY;
    session->sign = state;
    state->container = (CK_ULONG)(handle & OBJ_REF_MASK);
    uint8_t number = 0;
    const err_code rc = app_get_key_params(card, (int)state->container, &number, NULL, NULL);
    if (rc != ERR_OK)
        return err2ret(rc, 0);
    int is_512 = 0;
    rv = dev2params(number, NULL, NULL, &is_512);
    if (rv != CKR_OK)
        return rv;
    const CK_ATTRIBUTE* key_type = obj_attr(obj, AI_KEY_TYPE);
    if (key_type == NULL || key_type->pValue == NULL || key_type->ulValueLen != sizeof(CK_KEY_TYPE))
        return CKR_KEY_TYPE_INCONSISTENT;
    CK_KEY_TYPE type = 0;
    memcpy(&type, key_type->pValue, sizeof(type));
    if (row->is_512 != is_512 || !is_key_cons(mechanism->mechanism, type))
        return CKR_MECHANISM_INVALID;
    if (mechanism->pParameter != NULL && (row->restricted || row->digest != CKM_GOSTR3411))
        return CKR_MECHANISM_PARAM_INVALID;
    state->mechanism = row->mechanism;
    state->signature_length = row->signature_length;
    if (row->digest != 0 && !row->restricted) {
        state->digest = digest_state_alloc();
        if (state->digest == NULL)
            return CKR_HOST_MEMORY;
        return digest_state_init(state->digest, row->digest, mechanism->pParameter,
                                 mechanism->pParameter != NULL ? mechanism->ulParameterLen : 0);
    }
    return CKR_OK;
}

/* Has the card sign a hash given in the caller's order (a little-endian number), or, for a
 * restricted mechanism, the data, and writes the signature as s then r; a card answer of another
 * length than expected writes nothing. */
static CK_RV card_sign(pkcs11_session* session, const uint8_t* data, CK_ULONG data_length, CK_BYTE_PTR out,
                       CK_ULONG_PTR out_length)
{
    const sign_state* state = session->sign;
    const card_row* row = card_row_of(state->mechanism);
    uint8_t signature[2 * CARD_SIGNATURE_MAX];
    size_t length = sizeof(signature);
    err_code rc = ERR_OK;
    if (row != NULL && row->restricted) {
        rc = sign_asn01_data(session_card(session), (int)state->container, row->digest, data, data_length, signature,
                             &length);
    } else {
        uint8_t reversed[HASH_ROOM];
        for (CK_ULONG i = 0; i < data_length; ++i)
            reversed[i] = data[data_length - 1 - i];
        rc = app_sign_hash(session_card(session), (int)state->container, reversed, data_length, signature, &length);
    }
    if (rc != ERR_OK)
        return err2ret(rc, 0);
    if (length != state->signature_length)
        return CKR_DEVICE_ERROR;
    const size_t half = length / 2;
    memcpy(out, signature + half, half);
    memcpy(out + half, signature, half);
    *out_length = length;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, pMechanism != NULL, &session);
    if (rv != CKR_OK)
        return rv;
    if (!mechanism_allows(pMechanism->mechanism, CKF_SIGN))
        return session_leave(session, CKR_MECHANISM_INVALID);
    if (session->sign != NULL || session->sign_mac != NULL)
        return session_leave(session, CKR_OPERATION_ACTIVE);
    const card_row* row = card_row_of(pMechanism->mechanism);
    if (is_mac_mechanism(pMechanism->mechanism))
        rv = mac_state_open(session, pMechanism->mechanism, hKey, &session->sign_mac);
    else if (row != NULL)
        rv = card_sign_start(session, pMechanism, row, hKey);
    else
        rv = CKR_MECHANISM_INVALID;
    return rv == CKR_OK ? session_leave(session, CKR_OK) : end_sign(session, rv);
}

/* The start of C_Sign (one part) and C_SignFinal (the last of parts): *ready is the session, still
 * locked, when the signature is to be written now; otherwise null and the answer (a size query or
 * a short buffer reports the length and keeps the operation). */
static CK_RV output_ready(CK_SESSION_HANDLE hSession, unsigned way, CK_BYTE_PTR out, CK_ULONG_PTR out_length,
                          pkcs11_session** ready)
{
    *ready = NULL;
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK)
        return rv;
    rv = op_continue(session, OP_SIGN, way, out_length != NULL);
    if (rv != CKR_OK)
        return session_leave(session, rv);
    if (session->sign != NULL && session_card(session) == NULL)
        return end_sign(session, CKR_TOKEN_NOT_PRESENT);
    const CK_ULONG needed =
        session->sign != NULL ? session->sign->signature_length : session->sign_mac->length;
    if (out == NULL || *out_length < needed) {
        const CK_RV answer = out == NULL ? CKR_OK : CKR_BUFFER_TOO_SMALL;
        *out_length = needed;
        return op_leave(session, OP_SIGN, answer, false);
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
    CK_RV rv = output_ready(hSession, OP_WAY_ONE_PART, pSignature, pulSignatureLen, &session);
    if (session == NULL)
        return rv;
    if (pData == NULL)
        return end_sign(session, CKR_ARGUMENTS_BAD);
    sign_state* state = session->sign;
    if (state != NULL) {
        uint8_t hash[HASH_ROOM];
        CK_ULONG hash_length = sizeof(hash);
        if (card_row_of(state->mechanism)->restricted) {
            return end_sign(session, card_sign(session, pData, ulDataLen, pSignature, pulSignatureLen));
        } else if (state->digest != NULL) {
            rv = digest_state_update(state->digest, pData, ulDataLen);
            if (rv == CKR_OK)
                rv = digest_state_dofinal(state->digest, hash, &hash_length);
        } else if (ulDataLen > sizeof(hash)) {
            rv = CKR_ARGUMENTS_BAD;
        } else {
            memcpy(hash, pData, ulDataLen);
            hash_length = ulDataLen;
        }
        return end_sign(session, rv == CKR_OK ? card_sign(session, hash, hash_length, pSignature, pulSignatureLen) : rv);
    }
    rv = mac_state_update(session->sign_mac, pData, ulDataLen);
    if (rv == CKR_OK)
        rv = mac_out(session->sign_mac, pSignature, pulSignatureLen);
    return end_sign(session, rv);
}

/* Appends a part to the data of a restricted signing. */
static CK_RV collect(sign_state* state, const uint8_t* part, CK_ULONG length)
{
    if (length == 0)
        return CKR_OK;
    if (length > (CK_ULONG)SIZE_MAX - state->data_length)
        return CKR_HOST_MEMORY;
    uint8_t* grown = realloc(state->data, state->data_length + length);
    if (grown == NULL)
        return CKR_HOST_MEMORY;
    memcpy(grown + state->data_length, part, length);
    state->data = grown;
    state->data_length += length;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK)
        return rv;
    rv = op_continue(session, OP_SIGN, OP_WAY_PARTS, 1);
    if (rv != CKR_OK)
        return session_leave(session, rv);
    if (pPart == NULL && ulPartLen != 0)
        return end_sign(session, CKR_ARGUMENTS_BAD);
    sign_state* state = session->sign;
    if (state != NULL && card_row_of(state->mechanism)->restricted) {
        rv = collect(state, pPart, ulPartLen);
    } else if (state != NULL) {
        rv = state->digest != NULL ? digest_state_update(state->digest, pPart, ulPartLen) : CKR_FUNCTION_FAILED;
    } else {
        rv = mac_state_update(session->sign_mac, pPart, ulPartLen);
    }
    return op_leave(session, OP_SIGN, rv, false);
}

VARDO_EXPORT CK_RV C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen)
{
    pkcs11_session* session = NULL;
    const CK_RV rv = output_ready(hSession, OP_WAY_PARTS, pSignature, pulSignatureLen, &session);
    if (session == NULL)
        return rv;
    sign_state* state = session->sign;
    if (state == NULL)
        return end_sign(session, mac_out(session->sign_mac, pSignature, pulSignatureLen));
    if (card_row_of(state->mechanism)->restricted)
        return end_sign(session, card_sign(session, state->data, state->data_length, pSignature, pulSignatureLen));
    /* Without a host digest there is no data: the card refuses the empty block by its length. */
    uint8_t hash[HASH_ROOM] = {0};
    CK_ULONG hash_length = sizeof(hash);
    CK_RV result = state->digest != NULL ? digest_state_dofinal(state->digest, hash, &hash_length) : CKR_OK;
    if (result == CKR_OK)
        result = card_sign(session, hash, hash_length, pSignature, pulSignatureLen);
    return end_sign(session, result);
}
