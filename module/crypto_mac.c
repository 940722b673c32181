/* The MAC and HMAC operations of C_SignInit and C_VerifyInit: a secret key object bound to the MAC
 * front end of the cryptographic library. */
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
    secret_key_material key;
    CK_RV rv = secret_key_material_of(obj, mech, AI_ENCRYPT, &key);
    if (rv != CKR_OK)
        return rv;
    uint8_t oid[MAC_PARAM_ROOM];
    CK_ULONG oid_length = 0;
    rv = mac_parameter(obj, oid, &oid_length);
    if (rv != CKR_OK)
        return rv;
    const uint8_t* param = oid_length != 0 ? oid : NULL;
    if (key.value != NULL)
        rv = mac_import_key(state, mech, param, oid_length, key.value, key.length, obj_is_true(obj, AI_HAS_RESET));
    else
        rv = mac_copy_key(state, mech, param, oid_length, key.value_bits, key.handle);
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
