/* C_WrapKey and C_UnwrapKey: the 44-byte RFC 4357 blob (UKM, encrypted key, MAC) of a secret key
 * under a GOST 28147-89 key-encryption key, with a zero, given or module-drawn UKM. */
#include <string.h>

#include "module/crypto.h"
#include "module/crypto/key_wrap.h"
#include "module/crypto_keys.h"
#include "module/crypto_state.h"
#include "module/function.h"
#include "module/object.h"
#include "module/session.h"
#include "module/slot.h"

/* The UKM is 8 bytes when the module draws it or when none is given; a UKM passed by the caller
   keeps its own length. */
#define UKM_LENGTH 8u
/* Upper bound on a CKA_VALUE imported as a temporary key; a longer value fails with the caller's
   size code before is_key_size is asked. */
#define KEY_VALUE_ACCEPTED 512u

/* A key of the key list an object stands for: its CKA_VALUE put in as a temporary key, or the
 * library key its CKA_OBJECT_ID holds. lib_type -1 takes the mechanism's key type. */
typedef struct used_key {
    /* A library key, either imported from CKA_VALUE or named by the object. */
    key_handle key;
    /* True only for an imported key, which release_key must clear; a library key that the object
       names is left alone. */
    bool temporary;
} used_key;

/* size_rv answers a missing buffer or a refused length, id_rv an object with neither a value nor a
   library key, so wrap and unwrap report their own codes; a CKA_VALUE takes precedence over a
   library key. */
static CK_RV key_of_object(const pkcs11_obj* obj, CK_MECHANISM_TYPE mech, int lib_type, int lib_param,
                           CK_RV size_rv, CK_RV id_rv, used_key* out)
{
    out->key = 0;
    out->temporary = false;
    const CK_ATTRIBUTE* value = obj_attr(obj, AI_VALUE);
    if (value != NULL) {
        if (value->pValue == NULL || value->ulValueLen > KEY_VALUE_ACCEPTED || !is_key_size(mech, value->ulValueLen))
            return size_rv;
        const int type = lib_type >= 0 ? lib_type : type2lib(mech, value->ulValueLen);
        const uint32_t status = import_plain(value->pValue, (int32_t)value->ulValueLen, (uint8_t)type,
                                             (uint8_t)lib_param, &out->key);
        if (status != VESTRA_OK)
            return err2ret(status, 0);
        out->temporary = true;
        return CKR_OK;
    }
    /* Only a key the module made holds a library key; no other object may name one. */
    return obj_library_key(obj, &out->key) ? CKR_OK : id_rv;
}

/* Clears only keys it imported; resetting the flag makes a second call on the same used_key do
   nothing, and a zeroed used_key from a failed import is left alone. */
static void release_key(used_key* used)
{
    if (used->temporary)
        (void)clear_secret(used->key);
    used->temporary = false;
}

/* The key-encryption key object: a secret key allowed by the flag, of a type the mechanism takes;
 * *lib_param the S-box set of its CKA_GOST28147_PARAMS (CryptoPro 34.11-94 set without one). */
static CK_RV kek_object(pkcs11_session* session, CK_MECHANISM_TYPE mech, CK_OBJECT_HANDLE handle, uint32_t flag,
                        CK_RV handle_rv, CK_RV type_rv, pkcs11_obj** out, int* lib_param)
{
    CK_RV rv = obj_get(session, handle, out);
    if (rv != CKR_OK)
        return err2ret((err_code)rv, handle_rv);
    CK_ULONG cls = 0;
    CK_KEY_TYPE type = 0;
    /* The flag, CKA_WRAP or CKA_UNWRAP, must be present and true; a missing flag refuses the key. */
    if (!obj_attr_ulong(*out, AI_CLASS, &cls) || cls != CKO_SECRET_KEY || !obj_is_true(*out, flag) ||
        !obj_attr_ulong(*out, AI_KEY_TYPE, &type) || !is_key_cons(mech, type))
        return type_rv;
    const CK_ATTRIBUTE* oid = obj_attr(*out, AI_GOST28147_PARAMS);
    /* A null, empty or over-long OID falls back to the default set just like a missing attribute. */
    if (oid == NULL || oid->pValue == NULL || oid->ulValueLen == 0 || oid->ulValueLen > PARAMS_OID_MAX)
        *lib_param = cprm2lib(mech, PRM_94_CPS, sizeof(PRM_94_CPS));
    else
        *lib_param = cprm2lib(mech, oid->pValue, oid->ulValueLen);
    return CKR_OK;
}

/* The UKM of a wrap: zero, the parameter as given (the library takes 8 bytes only and refuses
 * another length itself), or drawn from the session's IV generator into buffer. */
static CK_RV wrap_ukm(pkcs11_session* session, const CK_MECHANISM* mechanism, uint8_t buffer[UKM_LENGTH],
                      const uint8_t** ukm, CK_ULONG* ukm_length)
{
    const bool has_pointer = mechanism->pParameter != NULL;
    const bool has_length = mechanism->ulParameterLen != 0;
    *ukm = buffer;
    *ukm_length = UKM_LENGTH;
    /* The module-drawn UKM mechanism refuses any parameter and draws 8 bytes from the session's IV
       generator over the token connection. */
    if (mechanism->mechanism == CKM_GOST28147_KEY_WRAP_UKM) {
        if (has_pointer || has_length)
            return CKR_MECHANISM_PARAM_INVALID;
        dev_ctx* token = session_token(session);
        if (token == NULL)
            return CKR_TOKEN_NOT_PRESENT;
        return prng_state_challenge(&session->iv_random, &token->conn, UKM_LENGTH, buffer);
    }
    /* For the other mechanisms pointer and length must come together; with neither, the zeroed
       buffer is the UKM. */
    if (has_pointer != has_length)
        return CKR_MECHANISM_PARAM_INVALID;
    memset(buffer, 0, UKM_LENGTH);
    if (has_pointer) {
        /* The length must fit the int32_t that key_wrap takes. */
        if (mechanism->ulParameterLen > INT32_MAX)
            return CKR_MECHANISM_PARAM_INVALID;
        *ukm = mechanism->pParameter;
        *ukm_length = mechanism->ulParameterLen;
    }
    return CKR_OK;
}

static CK_RV wrap_key(pkcs11_session* session, const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE wrapping_handle,
                      CK_OBJECT_HANDLE key_handle_, CK_BYTE_PTR out, CK_ULONG_PTR out_length)
{
    pkcs11_obj* wrapping = NULL;
    int lib_param = 0;
    /* lib_param, the S-box set of the key-encryption key, is used both to import that key and for
       key_wrap. */
    CK_RV rv = kek_object(session, mechanism->mechanism, wrapping_handle, AI_WRAP, CKR_WRAPPING_KEY_HANDLE_INVALID,
                          CKR_WRAPPING_KEY_TYPE_INCONSISTENT, &wrapping, &lib_param);
    if (rv != CKR_OK)
        return rv;
    pkcs11_obj* key = NULL;
    rv = obj_get(session, key_handle_, &key);
    if (rv != CKR_OK)
        return err2ret((err_code)rv, CKR_KEY_HANDLE_INVALID);
    CK_ULONG cls = 0;
    /* Only secret keys can be wrapped; other classes get CKR_KEY_NOT_WRAPPABLE. */
    if (!obj_attr_ulong(key, AI_CLASS, &cls) || cls != CKO_SECRET_KEY)
        return CKR_KEY_NOT_WRAPPABLE;
    if (!obj_is_true(key, AI_EXTRACTABLE))
        return CKR_KEY_UNEXTRACTABLE;
    CK_KEY_TYPE type = 0;
    /* A key type for which keytype_keygen gives 0 is refused. */
    if (!obj_attr_ulong(key, AI_KEY_TYPE, &type) || keytype_keygen(type) == 0)
        return CKR_KEY_TYPE_INCONSISTENT;
    uint8_t buffer[UKM_LENGTH];
    const uint8_t* ukm = NULL;
    CK_ULONG ukm_length = 0;
    /* The UKM is settled before the size query, so a bad parameter fails a size query too, and a
       module-drawn UKM is drawn even then. */
    rv = wrap_ukm(session, mechanism, buffer, &ukm, &ukm_length);
    if (rv != CKR_OK)
        return rv;
    /* With no buffer the blob length is returned with CKR_OK; a short buffer gets the length with
       CKR_BUFFER_TOO_SMALL. */
    if (out == NULL || *out_length < KEY_WRAP_BLOB_LEN) {
        *out_length = KEY_WRAP_BLOB_LEN;
        return out == NULL ? CKR_OK : CKR_BUFFER_TOO_SMALL;
    }
    used_key kek = {0};
    used_key wrapped = {0};
    rv = key_of_object(wrapping, mechanism->mechanism, -1, lib_param, CKR_WRAPPING_KEY_SIZE_RANGE,
                       CKR_WRAPPING_KEY_TYPE_INCONSISTENT, &kek);
    if (rv == CKR_OK)
        rv = key_of_object(key, mechanism->mechanism, ktype2lib(type), 0, CKR_KEY_SIZE_RANGE,
                           CKR_TEMPLATE_INCONSISTENT, &wrapped);
    if (rv == CKR_OK) {
        int32_t blob_length = KEY_WRAP_BLOB_LEN;
        const uint32_t status = key_wrap(WRAP_GOST28147, lib_param, kek.key, wrapped.key, ukm, (int32_t)ukm_length,
                                         out, &blob_length);
        rv = status == VESTRA_OK ? CKR_OK : err2ret(status, 0);
    }
    /* Both keys are released on every outcome, before the result is returned. */
    release_key(&kek);
    release_key(&wrapped);
    /* The output length is written only on success. */
    if (rv == CKR_OK)
        *out_length = KEY_WRAP_BLOB_LEN;
    return rv;
}

VARDO_EXPORT CK_RV C_WrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hWrappingKey,
                             CK_OBJECT_HANDLE hKey, CK_BYTE_PTR pWrappedKey, CK_ULONG_PTR pulWrappedKeyLen)
{
    pkcs11_session* session = NULL;
    const CK_RV rv = key_call_enter(hSession, pMechanism != NULL && pulWrappedKeyLen != NULL, pMechanism, CKF_WRAP,
                                    false, &session);
    if (rv != CKR_OK)
        return rv;
    /* The argument check covers pMechanism and pulWrappedKeyLen; pWrappedKey may be null for a
       size query. */
    return session_leave(session, wrap_key(session, pMechanism, hWrappingKey, hKey, pWrappedKey, pulWrappedKeyLen));
}

static CK_RV unwrap_key(pkcs11_session* session, const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE unwrapping_handle,
                        const uint8_t* blob, CK_ULONG blob_length, const CK_ATTRIBUTE* templ, CK_ULONG count,
                        pkcs11_obj* obj, CK_OBJECT_HANDLE* handle)
{
    pkcs11_obj* unwrapping = NULL;
    int lib_param = 0;
    CK_RV rv = kek_object(session, mechanism->mechanism, unwrapping_handle, AI_UNWRAP,
                          CKR_UNWRAPPING_KEY_HANDLE_INVALID, CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT, &unwrapping,
                          &lib_param);
    if (rv != CKR_OK)
        return rv;
    /* The blob length is checked after the key-encryption key, so a bad key handle is reported
       first. */
    if (blob_length != KEY_WRAP_BLOB_LEN)
        return CKR_WRAPPED_KEY_LEN_RANGE;
    if (templ == NULL && count != 0)
        return CKR_ARGUMENTS_BAD;
    /* The template is applied to the new object first so that its key type and meshing flag steer
       the unwrap. */
    rv = obj_template(obj, templ, count);
    if (rv != CKR_OK)
        return rv;
    CK_KEY_TYPE type = CKK_GOST28147;
    /* The key type defaults to CKK_GOST28147; a CKA_KEY_TYPE that is present but not readable as a
       number is inconsistent. */
    if (obj_attr(obj, AI_KEY_TYPE) != NULL && !obj_attr_ulong(obj, AI_KEY_TYPE, &type))
        return CKR_TEMPLATE_INCONSISTENT;
    const bool meshing = obj_is_true(obj, KEY_MESHING_INDEX);
    used_key kek = {0};
    rv = key_of_object(unwrapping, mechanism->mechanism, -1, lib_param, CKR_UNWRAPPING_KEY_SIZE_RANGE,
                       CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT, &kek);
    key_handle made = 0;
    if (rv == CKR_OK) {
        const uint32_t status =
            key_unwrap(WRAP_GOST28147, lib_param, kek.key, blob, KEY_WRAP_BLOB_LEN, ktype2lib(type), &made);
        /* Every library failure of the unwrap is reported as CKR_WRAPPED_KEY_INVALID. */
        rv = status == VESTRA_OK ? CKR_OK : CKR_WRAPPED_KEY_INVALID;
    }
    /* The imported key-encryption key is cleared before the result is looked at. */
    release_key(&kek);
    if (rv != CKR_OK)
        return rv;
    if (meshing) {
        /* With meshing requested the new key is changed in place; if that fails the key is cleared
           before returning. */
        const uint32_t status = key_meshing_secret(made);
        if (status != VESTRA_OK) {
            (void)clear_secret(made);
            return err2ret(status, 0);
        }
    }
    return secret_object_put(session, obj, type, 256, made, CK_FALSE, handle);
}

VARDO_EXPORT CK_RV C_UnwrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                               CK_OBJECT_HANDLE hUnwrappingKey, CK_BYTE_PTR pWrappedKey, CK_ULONG ulWrappedKeyLen,
                               CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey)
{
    pkcs11_session* session = NULL;
    CK_RV rv = key_call_enter(hSession, phKey != NULL && pWrappedKey != NULL && pMechanism != NULL, pMechanism,
                              CKF_UNWRAP, false, &session);
    if (rv != CKR_OK)
        return rv;
    pkcs11_obj* obj = NULL;
    /* The object is created before unwrap_key so the template can be applied to it; key_call_leave
       receives it together with the result and the new handle whether or not the unwrap succeeded. */
    rv = obj_create(&obj);
    CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
    if (rv == CKR_OK)
        rv = unwrap_key(session, pMechanism, hUnwrappingKey, pWrappedKey, ulWrappedKeyLen, pTemplate,
                        ulAttributeCount, obj, &made);
    return key_call_leave(session, rv, obj, made, phKey);
}
