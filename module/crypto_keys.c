/* Secret keys of the key-management functions: accepted types, template parameters, library keys
 * and their session objects. */
#include "module/crypto_keys.h"

#include <string.h>

#include "module/crypto.h"
#include "module/crypto_state.h"
#include "module/object.h"
#include "module/session.h"

CK_MECHANISM_TYPE keytype_keygen(CK_KEY_TYPE key_type)
{
    /* CKK_DES3 is not listed; secret_import maps it to CKM_DES3_KEY_GEN by itself. */
    switch (key_type) {
    case CKK_GOST28147: return CKM_GOST28147_KEY_GEN;
    case CKK_AES: return CKM_AES_KEY_GEN;
    case CKK_MAGMA: return CKM_MAGMA_KEY_GEN;
    case CKK_KUZNYECHIK: return CKM_KUZNYECHIK_KEY_GEN;
    default: return 0;
    }
}

CK_RV secret_params_of(const pkcs11_obj* obj, secret_params* params)
{
    /* Cleared first, so without the OID attribute oid_length stays 0. */
    memset(params, 0, sizeof(*params));
    const CK_ATTRIBUTE* oid = obj_attr(obj, AI_GOST28147_PARAMS);
    /* An empty OID attribute counts as none; a non-empty one needs a pointer and at most
       PARAMS_OID_MAX bytes. */
    if (oid != NULL && oid->ulValueLen > 0) {
        if (oid->pValue == NULL || oid->ulValueLen > PARAMS_OID_MAX)
            return CKR_TEMPLATE_INCONSISTENT;
        memcpy(params->oid, oid->pValue, oid->ulValueLen);
        params->oid_length = oid->ulValueLen;
    }
    params->meshing = obj_is_true(obj, KEY_MESHING_INDEX);
    return CKR_OK;
}

CK_RV secret_import(CK_KEY_TYPE key_type, const secret_params* params, const uint8_t* value, CK_ULONG length,
                    key_handle* out)
{
    const CK_MECHANISM_TYPE keygen = key_type == CKK_DES3 ? CKM_DES3_KEY_GEN : keytype_keygen(key_type);
    if (keygen == 0)
        return CKR_TEMPLATE_INCONSISTENT;
    lib_key_ref ref;
    /* A zero OID length passes a null OID. */
    const CK_RV rv = import_key(&ref, keygen, params->oid_length != 0 ? params->oid : NULL, params->oid_length,
                                value, length, false, params->meshing);
    if (rv != CKR_OK) {
        /* A key the library took in before failing is cleared, so nothing stays in the key list. */
        if (ref.imported)
            (void)clear_secret((key_handle)ref.key);
        return rv;
    }
    *out = (key_handle)ref.key;
    return CKR_OK;
}

CK_RV key_call_enter(CK_SESSION_HANDLE handle, int arguments_ok, const CK_MECHANISM* mechanism, CK_FLAGS flag,
                     bool need_card, pkcs11_session** session)
{
    const CK_RV rv = session_enter(handle, arguments_ok, session);
    if (rv != CKR_OK)
        return rv;
    /* The mechanism is dereferenced here, so callers must fold mechanism != NULL into
       arguments_ok. */
    if (!mechanism_allows(mechanism->mechanism, flag))
        return session_leave(*session, CKR_MECHANISM_INVALID);
    if (need_card && session_token(*session) == NULL)
        return session_leave(*session, CKR_TOKEN_NOT_PRESENT);
    return CKR_OK;
}

CK_RV key_call_leave(pkcs11_session* session, CK_RV rv, pkcs11_obj* obj, CK_OBJECT_HANDLE made, CK_OBJECT_HANDLE* out)
{
    /* *out is written only on success; on failure the caller's handle is left as it was. */
    if (rv == CKR_OK)
        *out = made;
    else if (obj != NULL)
        obj_destroy(obj);
    return session_leave(session, rv);
}

CK_RV session_objects_ready(pkcs11_session* session)
{
    /* The table is made lazily, with HT_BUCKETS buckets, when the first object is stored. */
    return session->objects != NULL ? CKR_OK : err2ret(ht_init(&session->objects, HT_BUCKETS), 0);
}

CK_RV secret_object_put(pkcs11_session* session, pkcs11_obj* obj, CK_KEY_TYPE key_type, CK_ULONG bits,
                        key_handle key, CK_BBOOL local, CK_OBJECT_HANDLE* handle)
{
    CK_RV rv = obj_session_key_set(obj, key_type, bits, key, local);
    if (rv == CKR_OK)
        rv = session_objects_ready(session);
    if (rv == CKR_OK)
        rv = obj_put(session, obj, handle);
    /* A failure in any of the three steps removes the library key; obj itself is not destroyed
       here. */
    if (rv != CKR_OK)
        (void)clear_secret(key);
    return rv;
}
