/* The key material a host cipher or MAC operation takes from a secret key object. */
#include <string.h>

#include "module/crypto.h"
#include "module/crypto_state.h"
#include "module/errors.h"
#include "module/object.h"

CK_RV secret_key_material_of(const pkcs11_obj* obj, CK_MECHANISM_TYPE mech, uint32_t usage,
                             secret_key_material* out)
{
    /* Zeroed first, so a key given by value leaves handle and value_bits 0, and a library key
       leaves value null. */
    memset(out, 0, sizeof(*out));
    CK_ULONG object_class = 0;
    /* The object must be a secret key whose requested usage attribute is true. */
    if (obj_attr_number(obj, AI_CLASS, &object_class) != CKR_OK || object_class != CKO_SECRET_KEY ||
        !obj_is_true(obj, usage))
        return CKR_KEY_TYPE_INCONSISTENT;
    const CK_ATTRIBUTE* key_type = obj_attr(obj, AI_KEY_TYPE);
    if (key_type == NULL || key_type->pValue == NULL || key_type->ulValueLen != sizeof(CK_KEY_TYPE))
        return CKR_KEY_TYPE_INCONSISTENT;
    const CK_ATTRIBUTE* value = obj_attr(obj, AI_VALUE);
    const CK_ATTRIBUTE* handle = obj_attr(obj, AI_OBJECT_ID);
    const CK_ATTRIBUTE* bits = obj_attr(obj, AI_VALUE_BITS);
    /* A stored value is used before any library key; its length must fit VERIFY_KEY_MAX and the
       mechanism's key sizes. */
    if (value != NULL) {
        if (value->pValue == NULL || value->ulValueLen > VERIFY_KEY_MAX ||
            !is_key_size(mech, value->ulValueLen))
            return CKR_KEY_SIZE_RANGE;
        out->value = value->pValue;
        out->length = value->ulValueLen;
    } else if (handle == NULL || bits == NULL || !obj->library_key) {
        /* Only a key the module made holds a library key; no other object may name one. */
        return CKR_KEY_TYPE_INCONSISTENT;
    } else if (handle->pValue == NULL || handle->ulValueLen != 8 || bits->pValue == NULL ||
               bits->ulValueLen != 8) {
        /* Both the object id and the bits attributes must be exactly 8 bytes; the id is then read
           as the 64-bit library key handle. */
        return err2ret(ERR_MISSING, 0);
    } else {
        uint64_t key = 0;
        memcpy(&key, handle->pValue, sizeof(key));
        memcpy(&out->value_bits, bits->pValue, sizeof(out->value_bits));
        out->handle = (key_handle)key;
    }
    CK_KEY_TYPE type = 0;
    memcpy(&type, key_type->pValue, sizeof(type));
    /* Last, the key type must suit the mechanism. */
    return is_key_cons(mech, type) ? CKR_OK : CKR_KEY_TYPE_INCONSISTENT;
}
