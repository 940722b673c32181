/* C_VerifyInit, C_Verify, C_VerifyUpdate, C_VerifyFinal: public-key signatures (GOST R 34.10-2001/2012,
 * ECDSA and RSA PKCS#1 v1.5) and MACs, all on the host, also on the software-token slot. */
#include <stdlib.h>
#include <string.h>

#include "module/app.h"
#include "module/crypto.h"
#include "module/crypto/eds.h"
#include "module/crypto_state.h"
#include "module/function.h"
#include "module/object.h"
#include "module/session.h"
#include "module/slot.h"

/* Checks signatures and MACs on the host for the PKCS#11 verify calls. C_VerifyInit looks the
   mechanism up in verify_rows, or hands a MAC mechanism to mac_state_open. For a signature,
   verify_start builds a verify_state with the reordered public key, an optional host digest and an
   initialized verifier, and stores it in session->verify. C_Verify, or C_VerifyUpdate followed by
   C_VerifyFinal, find the operation through verify_active, produce a hash and pass it with the
   signature to verify_signature. A null session->verify in an active operation sends the call down
   the MAC path. Each one-part call and each final call ends the operation through end_verify,
   whatever the result. */
#define HASH_ROOM 512u
/* Size of the parameter buffer in verify_start, which holds the key's parameter OID or, for RSA,
   the public exponent read in its place. */
#define PARAM_ROOM 128u
/* Width of each coordinate field of an EC key in verify_state; fill_key right-aligns X and Y in
   two such fields, 144 bytes in all. */
#define EC_FIELD 72u

/* Chooses how fill_key lays out the key value and which signature length it records for
   length_expected. */
enum key_layout { LAYOUT_RSA, LAYOUT_EC, LAYOUT_GOST };

/* A verification mechanism: the mechanism it runs as, the digest computed on the host (0: the data is
 * the hash), the key layout and the signature length (0: any; EC_VALUE: the key value's length). */
typedef struct verify_row {
    CK_MECHANISM_TYPE mechanism;
    CK_MECHANISM_TYPE runs_as;
    CK_MECHANISM_TYPE digest;
    enum key_layout layout;
    CK_ULONG signature_length;
    /* Nonzero where a mechanism parameter may be given; verify_start refuses any pParameter on the
       other rows and passes it on only when the row's digest is CKM_GOSTR3411. */
    int takes_parameter;
} verify_row;

/* Marks the EC rows; fill_key does not read this value but records the key value's own length,
   e.g. 64 for a 64-byte X||Y key. */
#define EC_VALUE ((CK_ULONG)-1)

static const verify_row verify_rows[] = {
    {CKM_RSA_PKCS, CKM_RSA_PKCS, 0, LAYOUT_RSA, 0, 0},
    {CKM_SHA1_RSA_PKCS, CKM_RSA_PKCS, CKM_SHA_1, LAYOUT_RSA, 0, 0},
    {CKM_SHA256_RSA_PKCS, CKM_RSA_PKCS, CKM_SHA256, LAYOUT_RSA, 0, 0},
    {CKM_SHA384_RSA_PKCS, CKM_RSA_PKCS, CKM_SHA384, LAYOUT_RSA, 0, 0},
    {CKM_SHA512_RSA_PKCS, CKM_RSA_PKCS, CKM_SHA512, LAYOUT_RSA, 0, 0},
    {CKM_ECDSA, CKM_ECDSA, 0, LAYOUT_EC, EC_VALUE, 0},
    {CKM_ECDSA_SHA1, CKM_ECDSA, CKM_SHA_1, LAYOUT_EC, EC_VALUE, 0},
    {CKM_ECDSA_SHA224, CKM_ECDSA, CKM_SHA224, LAYOUT_EC, EC_VALUE, 0},
    {CKM_ECDSA_SHA256, CKM_ECDSA, CKM_SHA256, LAYOUT_EC, EC_VALUE, 0},
    {CKM_ECDSA_SHA384, CKM_ECDSA, CKM_SHA384, LAYOUT_EC, EC_VALUE, 0},
    {CKM_ECDSA_SHA512, CKM_ECDSA, CKM_SHA512, LAYOUT_EC, EC_VALUE, 0},
    {CKM_GOSTR3410, CKM_GOSTR3410, 0, LAYOUT_GOST, 64, 0},
    {CKM_GOSTR3410_WITH_GOSTR3411, CKM_GOSTR3410, CKM_GOSTR3411, LAYOUT_GOST, 64, 1},
    {CKM_GOSTR3410_WITH_GOSTR3411_12_256, CKM_GOSTR3410, CKM_GOSTR3411_12_256, LAYOUT_GOST, 64, 1},
    {CKM_GOSTR3410_512, CKM_GOSTR3410_512, 0, LAYOUT_GOST, 128, 0},
    {CKM_GOSTR3410_WITH_GOSTR3411_12_512, CKM_GOSTR3410_512, CKM_GOSTR3411_12_512, LAYOUT_GOST, 128, 0},
};

/* Linear search by mechanism number; null for any mechanism not listed, which C_VerifyInit then
   accepts only if it is a MAC mechanism. */
static const verify_row* verify_row_of(CK_MECHANISM_TYPE mechanism)
{
    for (size_t i = 0; i < sizeof(verify_rows) / sizeof(verify_rows[0]); ++i)
        if (verify_rows[i].mechanism == mechanism)
            return &verify_rows[i];
    return NULL;
}


/* Ends the session's verification operation and passes rv on; the slot lock is released. */
static CK_RV end_verify(pkcs11_session* session, CK_RV rv)
{
    op_end(session, OP_VERIFY);
    return session_leave(session, rv);
}

/* Finishes a MAC check: the computed MAC must be exactly the caller's bytes. */
static CK_RV mac_check(mac_state* state, const uint8_t* mac, CK_ULONG mac_length)
{
    /* 64 bytes is the largest MAC handled; a state whose length is larger fails before the MAC is
       finished. */
    uint8_t computed[64];
    if (state->length > sizeof(computed))
        return CKR_FUNCTION_FAILED;
    const CK_RV rv = mac_state_dofinal(state, computed);
    if (rv != CKR_OK)
        return rv;
    /* A caller MAC of another length is invalid even if it is a prefix of the computed one; the
       computed bytes are wiped on both outcomes. */
    const bool same = mac_length == state->length && same_bytes(computed, mac, mac_length);
    secure_set(computed, 0, sizeof(computed));
    return same ? CKR_OK : CKR_SIGNATURE_INVALID;
}

/* Writes the length bytes of in to out in reverse order; the two buffers must not overlap, which
   is why verify_signature reverses a hash through a second buffer. */
static void reverse_into(uint8_t* out, const uint8_t* in, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        out[i] = in[length - 1 - i];
}

/* The parameter-set OID of a public key into oid (PARAM_ROOM bytes). */
static CK_RV key_parameter_oid(pkcs11_session* session, CK_OBJECT_HANDLE handle, pkcs11_obj* obj, uint8_t* oid,
                               CK_ULONG* oid_length)
{
    /* A public key held on the token: the parameter-set number is read from the device by the key
       reference in the handle's low bits and turned into an OID by dev2params. */
    if (obj_is_true(obj, AI_TOKEN) && (handle & OBJ_TAG_MASK) == OBJ_TAG_PUBLIC_KEY) {
        pkcs11_slot* slot = get_slot(session->slot_id);
        if (slot == NULL || slot->token == NULL)
            return CKR_TOKEN_NOT_PRESENT;
        uint8_t number = 0;
        const err_code rc = app_get_key_params(&slot->token->conn, (int)(handle & OBJ_REF_MASK), &number, NULL, NULL);
        if (rc != ERR_OK)
            return err2ret(rc, 0);
        const uint8_t* known = NULL;
        const CK_RV rv = dev2params(number, &known, oid_length, NULL);
        if (rv == CKR_OK)
            memcpy(oid, known, *oid_length);
        return rv;
    }
    /* Any other object must carry exactly one of the three parameter attributes; two or more make
       the key inconsistent. */
    static const uint32_t candidates[] = {AI_GOSTR3410_PARAMS, AI_GOSTR3410_512_PARAMS, AI_EC_PARAMS};
    uint32_t found = 0;
    int present = 0;
    for (size_t i = 0; i < sizeof(candidates) / sizeof(candidates[0]); ++i) {
        if (obj_attr(obj, candidates[i]) != NULL) {
            found = candidates[i];
            ++present;
        }
    }
    if (present > 1)
        return CKR_KEY_TYPE_INCONSISTENT;
    if (present == 0) {
        /* The core's temporary GOST keys carry no parameter attribute and rely on this default. */
        memcpy(oid, PRM_CPRO_B, sizeof(PRM_CPRO_B));
        *oid_length = sizeof(PRM_CPRO_B);
        /* The default is also stored as CKA_EC_PARAMS, so a later call on the same object finds
           exactly one attribute. */
        return int_attr_set_value(obj, AI_EC_PARAMS, PRM_CPRO_B, sizeof(PRM_CPRO_B));
    }
    *oid_length = PARAM_ROOM;
    return err2ret(int_attr_get_value(obj, found, oid, oid_length), 0);
}

/* Fills the key area of state from the key value (GOST and EC: X then Y, each little-endian). */
static CK_RV fill_key(verify_state* state, const verify_row* row, const uint8_t* value, CK_ULONG length)
{
    /* An empty value may come without a buffer: copies and offsets need one. */
    static const uint8_t EMPTY[1] = {0};
    if (value == NULL)
        value = EMPTY;
    switch (row->layout) {
    /* Copied as is; verify_start has already limited length to VERIFY_KEY_MAX. A signature length
       of 0 lets length_expected accept any length. */
    case LAYOUT_RSA:
        memcpy(state->public_key, value, length);
        state->public_key_length = length;
        state->signature_length = 0;
        return CKR_OK;
    case LAYOUT_EC: {
        /* Two right-aligned 72-byte fields: a value that does not fit them is refused. */
        if (length == 0 || length % 2 != 0 || length > 2 * EC_FIELD)
            return CKR_KEY_SIZE_RANGE;
        /* Example: a 64-byte value gives half 32; X is reversed into bytes 40..71 and Y into
           112..143, the leading bytes of each field staying zero from calloc, and a 64-byte
           signature is then required. */
        const CK_ULONG half = length / 2;
        reverse_into(state->public_key + EC_FIELD - half, value, half);
        reverse_into(state->public_key + 2 * EC_FIELD - half, value + half, half);
        state->public_key_length = 2 * EC_FIELD;
        state->signature_length = length;
        return CKR_OK;
    }
    case LAYOUT_GOST: {
        /* Example: a 64-byte value puts X reversed in bytes 0..31 and Y in 32..63; the signature
           length comes from the row, 64 or 128. */
        const CK_ULONG half = length / 2;
        reverse_into(state->public_key, value, half);
        reverse_into(state->public_key + half, value + half, half);
        state->public_key_length = length;
        state->signature_length = row->signature_length;
        return CKR_OK;
    }
    }
    /* Reached only for a layout value outside the enum. */
    return CKR_MECHANISM_INVALID;
}

/* The parameter set of a key: its parameter OID or, for RSA, its public exponent. */
static const struct {
    const uint8_t* value;
    CK_ULONG length;
    int param;
} key_params[] = {
    {PUB_EXP_3, sizeof(PUB_EXP_3), LIB_PARAM_RSA_E3},
    {PUB_EXP_10001, sizeof(PUB_EXP_10001), LIB_PARAM_RSA_E10001},
    {PUB_EXP_65537, sizeof(PUB_EXP_65537), LIB_PARAM_RSA_E65537},
    {PRM_CPRO_A, sizeof(PRM_CPRO_A), LIB_PARAM_GOST2001_CRYPTOPRO_A},
    {PRM_CPRO_B, sizeof(PRM_CPRO_B), LIB_PARAM_GOST2001_CRYPTOPRO_B},
    {PRM_CPRO_C, sizeof(PRM_CPRO_C), LIB_PARAM_GOST2001_CRYPTOPRO_C},
    {PRM_256_A, sizeof(PRM_256_A), LIB_PARAM_TC26_256_A},
    {PRM_512_A, sizeof(PRM_512_A), LIB_PARAM_TC26_512_A},
    {PRM_512_B, sizeof(PRM_512_B), LIB_PARAM_TC26_512_B},
    {PRM_512_C, sizeof(PRM_512_C), LIB_PARAM_TC26_512_C},
    {PRM_DSS_192, sizeof(PRM_DSS_192), LIB_PARAM_ECDSA_P192},
    {PRM_DSS_224, sizeof(PRM_DSS_224), LIB_PARAM_ECDSA_P224},
    {PRM_DSS_256, sizeof(PRM_DSS_256), LIB_PARAM_ECDSA_P256},
    {PRM_DSS_384, sizeof(PRM_DSS_384), LIB_PARAM_ECDSA_P384},
    {PRM_DSS_521, sizeof(PRM_DSS_521), LIB_PARAM_ECDSA_P521},
};

/* Returns 0 when nothing matches; verify_start turns that into CKR_MECHANISM_PARAM_INVALID. */
static int key_param2lib(const uint8_t* value, CK_ULONG length)
{
    for (size_t i = 0; i < sizeof(key_params) / sizeof(key_params[0]); ++i)
        if (key_params[i].length == length && memcmp(key_params[i].value, value, length) == 0)
            return key_params[i].param;
    return 0;
}

/* The verification operation of a public key; the session is locked. */
static CK_RV verify_start(pkcs11_session* session, CK_MECHANISM_PTR mechanism, const verify_row* row,
                          CK_OBJECT_HANDLE handle)
{
    /* A private-key handle is refused by its tag alone, before the object is fetched. */
    if ((handle & OBJ_TAG_MASK) == OBJ_TAG_PRIVATE_KEY)
        return CKR_KEY_HANDLE_INVALID;
    pkcs11_obj* obj = NULL;
    CK_RV rv = obj_get(session, handle, &obj);
    if (rv != CKR_OK)
        return rv;
    CK_ULONG object_class = 0;
    if (obj_attr_number(obj, AI_CLASS, &object_class) != CKR_OK || object_class != CKO_PUBLIC_KEY)
        return CKR_KEY_TYPE_INCONSISTENT;
    /* A missing CKA_VERIFY is allowed; only an explicit false refuses the key. */
    if (obj_attr(obj, AI_VERIFY) != NULL && !obj_is_true(obj, AI_VERIFY))
        return CKR_KEY_TYPE_INCONSISTENT;
    uint8_t param[PARAM_ROOM];
    CK_ULONG param_length = 0;
    /* Read for every key, RSA included, so a key with two parameter attributes fails here; for RSA
       the buffer is later overwritten with the exponent. */
    rv = key_parameter_oid(session, handle, obj, param, &param_length);
    if (rv != CKR_OK)
        return rv;
    const CK_ATTRIBUTE* key_type = obj_attr(obj, AI_KEY_TYPE);
    if (key_type == NULL || key_type->pValue == NULL || key_type->ulValueLen != sizeof(CK_KEY_TYPE))
        return CKR_KEY_TYPE_INCONSISTENT;
    CK_KEY_TYPE type = 0;
    memcpy(&type, key_type->pValue, sizeof(type));
    /* The mechanism must suit the key type taken from CKA_KEY_TYPE. */
    if (!is_key_cons(mechanism->mechanism, type))
        return CKR_MECHANISM_INVALID;
    if (mechanism->pParameter != NULL && !row->takes_parameter)
        return CKR_MECHANISM_PARAM_INVALID;

    verify_state* state = calloc(1, sizeof(*state));
    if (state == NULL)
        return CKR_HOST_MEMORY;
    /* Stored before any later step can fail, so an early return still leaves it in the session for
       the end_verify call in C_VerifyInit. */
    session->verify = state;
    state->mechanism = row->runs_as;
    state->eds = eds_alloc();
    if (state->eds == NULL)
        return CKR_HOST_MEMORY;
    /* An RSA key made the usual way holds its modulus in CKA_MODULUS. */
    const uint32_t value_index =
        row->layout == LAYOUT_RSA && obj_attr(obj, AI_VALUE) == NULL ? AI_MODULUS : AI_VALUE;
    const CK_ATTRIBUTE* value = obj_attr(obj, value_index);
    if (value == NULL)
        return CKR_ATTRIBUTE_TYPE_INVALID;
    /* A value longer than VERIFY_KEY_MAX, or a length without a buffer, is refused before fill_key
       copies into the fixed key area. */
    if (value->ulValueLen > VERIFY_KEY_MAX || (value->pValue == NULL && value->ulValueLen != 0))
        return err2ret(ERR_MISSING, 0);
    rv = fill_key(state, row, value->pValue, value->ulValueLen);
    if (rv != CKR_OK)
        return rv;
    if (row->digest != 0) {
        state->digest = digest_state_alloc();
        if (state->digest == NULL)
            return CKR_HOST_MEMORY;
        /* Only the CKM_GOSTR3411 digest receives the mechanism parameter; a null parameter passes
           length 0. */
        rv = digest_state_init(state->digest, row->digest,
                               row->digest == CKM_GOSTR3411 ? mechanism->pParameter : NULL,
                               row->digest == CKM_GOSTR3411 && mechanism->pParameter != NULL
                                   ? mechanism->ulParameterLen
                                   : 0);
        if (rv != CKR_OK)
            return rv;
    }
    if (row->layout == LAYOUT_RSA) {
        param_length = PARAM_ROOM;
        rv = err2ret(int_attr_get_value(obj, AI_PUBLIC_EXPONENT, param, &param_length), 0);
        if (rv != CKR_OK)
            return rv;
    }
    /* For RSA the modulus length selects the algorithm; for EC and GOST it is the raw value
       length, not the 144 bytes of the laid-out EC area. */
    const CK_ULONG key_length = row->layout == LAYOUT_RSA ? state->public_key_length : value->ulValueLen;
    const int alg = alg2lib(row->runs_as, key_length);
    const int lib_param = key_param2lib(param, param_length);
    /* The algorithm is checked before the parameter set, so an unsupported key length is reported
       ahead of an unknown parameter set. */
    if (alg == 0)
        return CKR_MECHANISM_INVALID;
    if (lib_param == 0)
        return CKR_MECHANISM_PARAM_INVALID;
    const uint32_t status = eds_init(state->eds, alg, lib_param);
    return status == 0 ? CKR_OK : err2ret(status, 0);
}

VARDO_EXPORT CK_RV C_VerifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, pMechanism != NULL, &session);
    if (rv != CKR_OK)
        return rv;
    /* pMechanism is dereferenced only after session_enter has accepted the argument check that it
       is not null. */
    const verify_row* row = verify_row_of(pMechanism->mechanism);
    const bool mac = is_mac_mechanism(pMechanism->mechanism);
    if ((row == NULL && !mac) || !mechanism_allows(pMechanism->mechanism, CKF_VERIFY))
        return session_leave(session, CKR_MECHANISM_INVALID);
    /* Checked after the mechanism, so a bad mechanism is reported even while an operation is
       running. */
    if (session->verify != NULL || session->verify_mac != NULL)
        return session_leave(session, CKR_OPERATION_ACTIVE);
    rv = mac ? mac_state_open(session, pMechanism->mechanism, hKey, &session->verify_mac)
             : verify_start(session, pMechanism, row, hKey);
    /* On failure the half-built operation is ended with end_verify; on success the session is only
       left, keeping the operation for the next calls. */
    return rv == CKR_OK ? session_leave(session, CKR_OK) : end_verify(session, rv);
}

/* The session, still locked, when it has a verification operation that goes that way; otherwise
 * null and the answer. */
static CK_RV verify_active(CK_SESSION_HANDLE hSession, unsigned way, int arguments_ok, pkcs11_session** active)
{
    *active = NULL;
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK)
        return rv;
    /* op_continue checks the way (one part or parts) and the caller's argument check; on failure
       the lock is released here and active stays null, which the callers test instead of rv. */
    rv = op_continue(session, OP_VERIFY, way, arguments_ok);
    if (rv != CKR_OK)
        return session_leave(session, rv);
    *active = session;
    return CKR_OK;
}

/* Hands a hash (in the caller's order) and a signature to the verifier. */
static CK_RV verify_signature(const verify_state* state, uint8_t* hash, CK_ULONG hash_length,
                              const uint8_t* signature, CK_ULONG signature_length)
{
    /* Keeps the signature within the swapped buffer; the hash length is bounded by the callers. */
    if (signature_length > HASH_ROOM)
        return CKR_ARGUMENTS_BAD;
    uint32_t status = 0;
    /* RSA passes the signature unchanged, with only the first key part and its length. */
    if (state->mechanism == CKM_RSA_PKCS) {
        status = eds_verify(state->eds, state->public_key, NULL, (int32_t)state->public_key_length, 0, hash,
                            (int32_t)hash_length, signature, (int32_t)signature_length);
    } else {
        /* The caller's signature is s then r; the verifiers take r first. */
        uint8_t swapped[HASH_ROOM];
        /* Example: a 64-byte signature gives half 32; swapped holds bytes 32..63 followed by bytes
           0..31. */
        const CK_ULONG half = signature_length / 2;
        memcpy(swapped, signature + half, half);
        memcpy(swapped + half, signature, half);
        if (state->mechanism != CKM_ECDSA) {
            /* A GOST hash is a little-endian number. */
            uint8_t reversed[HASH_ROOM];
            /* The hash is overwritten in place, so callers pass their own writable buffer. */
            reverse_into(reversed, hash, hash_length);
            memcpy(hash, reversed, hash_length);
        }
        /* Key half: 72 for the EC area of 144 bytes, 32 or 64 for GOST keys of 64 or 128 bytes. */
        const CK_ULONG key_half = state->public_key_length / 2;
        status = eds_verify(state->eds, state->public_key, state->public_key + key_half, (int32_t)key_half,
                            (int32_t)key_half, hash, (int32_t)hash_length, swapped, (int32_t)(2 * half));
    }
    /* err2ret is given CKR_SIGNATURE_INVALID as its fallback for a verifier status. */
    return status == 0 ? CKR_OK : err2ret(status, CKR_SIGNATURE_INVALID);
}

/* A signature length of zero in the state accepts any length, as for RSA; otherwise it must match
   exactly, e.g. 128 for CKM_GOSTR3410_512. */
static CK_RV length_expected(const verify_state* state, CK_ULONG signature_length)
{
    return state->signature_length != 0 && state->signature_length != signature_length ? CKR_SIGNATURE_LEN_RANGE
                                                                                         : CKR_OK;
}

VARDO_EXPORT CK_RV C_Verify(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                            CK_ULONG ulSignatureLen)
{
    pkcs11_session* session = NULL;
    CK_RV rv = verify_active(hSession, OP_WAY_ONE_PART, pData != NULL && pSignature != NULL, &session);
    if (session == NULL)
        return rv;
    verify_state* state = session->verify;
    if (state == NULL) {
        /* MAC path: the data and the caller's MAC are checked in one call, and the operation ends
           whatever the result. */
        rv = mac_state_update(session->verify_mac, pData, ulDataLen);
        return end_verify(session, rv == CKR_OK ? mac_check(session->verify_mac, pSignature, ulSignatureLen) : rv);
    }
    rv = length_expected(state, ulSignatureLen);
    if (rv != CKR_OK)
        return end_verify(session, rv);
    uint8_t hash[HASH_ROOM];
    CK_ULONG hash_length = sizeof(hash);
    /* With a host digest the data is hashed; hash_length goes in as the room of hash. */
    if (state->digest != NULL) {
        rv = digest_state_update(state->digest, pData, ulDataLen);
        if (rv == CKR_OK)
            rv = digest_state_dofinal(state->digest, hash, &hash_length);
        if (rv != CKR_OK)
            return end_verify(session, rv);
    } else {
        /* Without a host digest the data itself is the hash, limited to HASH_ROOM bytes and copied
           so that verify_signature may reverse it. */
        if (ulDataLen > sizeof(hash))
            return end_verify(session, CKR_ARGUMENTS_BAD);
        memcpy(hash, pData, ulDataLen);
        hash_length = ulDataLen;
    }
    return end_verify(session, verify_signature(state, hash, hash_length, pSignature, ulSignatureLen));
}

VARDO_EXPORT CK_RV C_VerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen)
{
    pkcs11_session* session = NULL;
    CK_RV rv = verify_active(hSession, OP_WAY_PARTS, pPart != NULL, &session);
    if (session == NULL)
        return rv;
    /* MAC operations take parts directly; signature operations feed them to the host digest. */
    if (session->verify == NULL)
        rv = mac_state_update(session->verify_mac, pPart, ulPartLen);
    else if (session->verify->digest == NULL)
        rv = CKR_FUNCTION_FAILED;
    else
        rv = digest_state_update(session->verify->digest, pPart, ulPartLen);
    return op_leave(session, OP_VERIFY, rv, false);
}

VARDO_EXPORT CK_RV C_VerifyFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen)
{
    pkcs11_session* session = NULL;
    CK_RV rv = verify_active(hSession, OP_WAY_PARTS, pSignature != NULL, &session);
    if (session == NULL)
        return rv;
    verify_state* state = session->verify;
    if (state == NULL)
        return end_verify(session, mac_check(session->verify_mac, pSignature, ulSignatureLen));
    /* The signature length is checked before the digest is finished. */
    rv = length_expected(state, ulSignatureLen);
    if (rv != CKR_OK)
        return end_verify(session, rv);
    /* Without a host digest there is no hash to check against. */
    if (state->digest == NULL)
        return end_verify(session, CKR_SIGNATURE_INVALID);
    uint8_t hash[HASH_ROOM];
    CK_ULONG hash_length = sizeof(hash);
    rv = digest_state_dofinal(state->digest, hash, &hash_length);
    if (rv != CKR_OK)
        return end_verify(session, rv);
    return end_verify(session, verify_signature(state, hash, hash_length, pSignature, ulSignatureLen));
}
