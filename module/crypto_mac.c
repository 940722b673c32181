/* The MAC and HMAC operations of C_SignInit and C_VerifyInit: a secret key object bound to the MAC
 * front end of the cryptographic library. */
#include <string.h>

#include "module/crypto.h"
#include "module/crypto_state.h"
#include "module/object.h"
#include "module/session.h"

#define MAC_PARAM_ROOM 128u

bool is_mac_mechanism(CK_MECHANISM_TYPE mech)
{
    return mac_state_size(mech) != 512;
}

/* The key's S-box or hash parameter OID: at most one of the two may be set. */
static CK_RV mac_parameter(const pkcs11_obj* obj, uint8_t* oid, CK_ULONG* oid_length)
{
    const bool cipher = obj_attr(obj, AI_GOST28147_PARAMS) != NULL;
    const bool hash = obj_attr(obj, AI_GOSTR3411_PARAMS) != NULL;
    if (cipher && hash)
        return CKR_KEY_TYPE_INCONSISTENT;
    *oid_length = 0;
    if (!cipher && !hash)
        return CKR_OK;
    *oid_length = MAC_PARAM_ROOM;
    return err2ret(int_attr_get_value(obj, cipher ? AI_GOST28147_PARAMS : AI_GOSTR3411_PARAMS, oid, oid_length), 0);
}

/* Fills and binds state from the key object. */
static CK_RV mac_key_bind(mac_state* state, CK_MECHANISM_TYPE mech, const pkcs11_obj* obj)
{
    CK_ULONG object_class = 0;
    if (obj_attr_number(obj, AI_CLASS, &object_class) != CKR_OK || object_class != CKO_SECRET_KEY ||
        !obj_is_true(obj, AI_ENCRYPT))
        return CKR_KEY_TYPE_INCONSISTENT;
    const CK_ATTRIBUTE* key_type = obj_attr(obj, AI_KEY_TYPE);
    if (key_type == NULL || key_type->pValue == NULL || key_type->ulValueLen != sizeof(CK_KEY_TYPE))
        return CKR_KEY_TYPE_INCONSISTENT;
    const CK_ATTRIBUTE* value = obj_attr(obj, AI_VALUE);
    const CK_ATTRIBUTE* handle = obj_attr(obj, AI_OBJECT_ID);
    const CK_ATTRIBUTE* bits = obj_attr(obj, AI_VALUE_BITS);
    if (value != NULL) {
        if (value->pValue == NULL || value->ulValueLen > VERIFY_KEY_MAX || !is_key_size(mech, value->ulValueLen))
            return CKR_KEY_SIZE_RANGE;
    } else if (handle == NULL || bits == NULL) {
        return CKR_KEY_TYPE_INCONSISTENT;
    } else if (handle->pValue == NULL || handle->ulValueLen != 8 || bits->pValue == NULL || bits->ulValueLen != 8) {
        return err2ret(ERR_MISSING, 0);
    }
    CK_KEY_TYPE type = 0;
    memcpy(&type, key_type->pValue, sizeof(type));
    if (!is_key_cons(mech, type))
        return CKR_KEY_TYPE_INCONSISTENT;
    uint8_t oid[MAC_PARAM_ROOM];
    CK_ULONG oid_length = 0;
    CK_RV rv = mac_parameter(obj, oid, &oid_length);
    if (rv != CKR_OK)
        return rv;
    const uint8_t* param = oid_length != 0 ? oid : NULL;
    if (value != NULL) {
        rv = mac_import_key(state, mech, param, oid_length, value->pValue, value->ulValueLen,
                            obj_is_true(obj, AI_HAS_RESET));
    } else {
        uint64_t key = 0;
        CK_ULONG value_bits = 0;
        memcpy(&key, handle->pValue, sizeof(key));
        memcpy(&value_bits, bits->pValue, sizeof(value_bits));
        rv = mac_copy_key(state, mech, param, oid_length, value_bits, (key_handle)key);
    }
    return rv == CKR_OK ? mac_state_init(state) : rv;
}

CK_RV mac_state_open(struct pkcs11_session* session, CK_MECHANISM_TYPE mech, CK_OBJECT_HANDLE key,
                     mac_state** slot)
{
    pkcs11_obj* obj = NULL;
    CK_RV rv = obj_get(session, key, &obj);
    if (rv != CKR_OK)
        return rv;
    if (alg2lib(mech, 0) == 0)
        return CKR_MECHANISM_INVALID;
    mac_state* state = mac_state_alloc();
    if (state == NULL)
        return CKR_HOST_MEMORY;
    rv = mac_key_bind(state, mech, obj);
    if (rv != CKR_OK) {
        mac_state_free(&state);
        return rv;
    }
    *slot = state;
    return CKR_OK;
}
