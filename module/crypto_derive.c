/* C_DeriveKey with a card private key: VKO key agreement on the card and a session key derived on
 * the host, the key transport of a new key (sender) or of a received one (recipient) under the
 * agreed key, and the session public-key object of a card key pair. */
#include <string.h>

#include "module/app.h"
#include "module/crypto.h"
#include "module/crypto/kdf.h"
#include "module/crypto/key_wrap.h"
#include "module/crypto_derive.h"
#include "module/crypto_keys.h"
#include "module/crypto_state.h"
#include "module/function.h"
#include "module/object.h"
#include "module/session.h"
#include "module/slot.h"

/* Room for the card's shared secret; transport_new_key then overwrites its first 32 bytes with
   random data and hashes all 512 bytes of it. */
#define SECRET_ROOM 512u
/* Largest peer key plus UKM that read_agreement accepts: 128 + 64 = 192 bytes, the size of
   card_agreement's input array. */
#define AGREEMENT_INPUT_MAX 192u
/* A plain VKO parameter holds the first five word-sized fields (P_KDF to P_UKM_LEN); the transport
   mechanisms need all twelve (P_FIELDS). */
#define VKO_PARAMS_LENGTH (5 * sizeof(CK_ULONG))
#define TRANSPORT_PARAMS_LENGTH (12 * sizeof(CK_ULONG))
/* The wrap blob is laid out as 8 bytes of UKM, then the 32-byte encrypted key, then the 4-byte
   MAC; transport builds and splits it in that order. */
#define ENCRYPTED_KEY_LENGTH 32u
#define MAC_LENGTH 4u
#define UKM_WRAP_LENGTH 8u
/* The KDF identifiers accepted in the parameter's first field; CKD_GOST_KDF_4357 and
   CKD_GOST_KDF_2012_256 both map to the same library KDF. */
#define CKD_GOST_KDF_4357 9UL
#define CKD_GOST_KDF_2012_256 0xD4321026UL
#define CKD_GOST_KDF_CRYPTOPRO_KEK 0xD4321025UL

/* Fields of the parameter, one CK_ULONG or pointer each. */
enum { P_KDF, P_PUBLIC, P_PUBLIC_LEN, P_UKM, P_UKM_LEN, P_WRAP_KIND, P_WRAP_OID, P_WRAP_OID_LEN, P_ENCRYPTED,
       P_ENCRYPTED_LEN, P_MAC, P_MAC_LEN, P_FIELDS };

/* Maps the parameter's KDF identifier to the library's type and parameter; any other identifier
   gives CKR_ARGUMENTS_BAD. */
static CK_RV kdf_of(CK_ULONG kdf, agreement* a)
{
    switch (kdf) {
    case CKD_NULL: a->kdf_type = KDF_NONE; a->kdf_param = 0; return CKR_OK;
    case CKD_GOST_KDF_4357:
    case CKD_GOST_KDF_2012_256: a->kdf_type = KDF_GOSTR3411_2012_256_B; a->kdf_param = 0; return CKR_OK;
    case CKD_GOST_KDF_CRYPTOPRO_KEK: a->kdf_type = KDF_CRYPTOPRO_KEK; a->kdf_param = LIB_PARAM_SBOX_GOST3411_CRYPTOPRO;
        return CKR_OK;
    default: return CKR_ARGUMENTS_BAD;
    }
}

/* Reads the parameter as an array of CK_ULONG, so each pointer and each length sits in its own
   word-sized slot and pointers are recovered through uintptr_t. */
CK_RV read_agreement(const CK_MECHANISM* mechanism, bool transport, agreement* a)
{
    const CK_ULONG expected = transport ? TRANSPORT_PARAMS_LENGTH : VKO_PARAMS_LENGTH;
    if (mechanism->pParameter == NULL || mechanism->ulParameterLen != expected)
        return CKR_MECHANISM_PARAM_INVALID;
    CK_ULONG f[P_FIELDS] = {0};
    memcpy(f, mechanism->pParameter, expected);
    /* Zeroes the agreement first so that a plain VKO leaves every transport field null or zero. */
    memset(a, 0, sizeof(*a));
    a->kdf = f[P_KDF];
    a->public_data = (const uint8_t*)(uintptr_t)f[P_PUBLIC];
    a->public_length = f[P_PUBLIC_LEN];
    a->ukm = (uint8_t*)(uintptr_t)f[P_UKM];
    a->ukm_length = f[P_UKM_LEN];
    /* A 128-byte peer key allows up to 64 bytes of UKM and a 64-byte key up to 32; for example, 64
       bytes of key with 40 of UKM is refused. */
    const CK_ULONG ukm_max = a->public_length == 128 ? 64 : 32;
    if (a->public_data == NULL || a->ukm == NULL || (a->public_length != 64 && a->public_length != 128) ||
        a->ukm_length < 8 || a->ukm_length > ukm_max)
        return CKR_ARGUMENTS_BAD;
    if (a->public_length + a->ukm_length > AGREEMENT_INPUT_MAX)
        return err2ret(ERR_MISSING, 0);
    CK_RV rv = kdf_of(a->kdf, a);
    /* Plain VKO stops here; only the transport mechanisms have their wrap fields read. */
    if (rv != CKR_OK || !transport)
        return rv;
    a->encrypted_key = (uint8_t*)(uintptr_t)f[P_ENCRYPTED];
    a->mac = (uint8_t*)(uintptr_t)f[P_MAC];
    /* A wrap kind from 0 to 2 is added to WRAP_GOST28147, so kind 1 selects the kind just after
       it. */
    if (a->encrypted_key == NULL || a->mac == NULL || f[P_ENCRYPTED_LEN] != ENCRYPTED_KEY_LENGTH ||
        f[P_MAC_LEN] != MAC_LENGTH || f[P_WRAP_KIND] > 2)
        return CKR_ARGUMENTS_BAD;
    a->wrap_kind = WRAP_GOST28147 + (int32_t)f[P_WRAP_KIND];
    a->wrap_oid = (const uint8_t*)(uintptr_t)f[P_WRAP_OID];
    a->wrap_oid_length = f[P_WRAP_OID_LEN];
    /* A null or empty wrap OID falls back to the PRM_TK26_Z parameter set. */
    if (a->wrap_oid == NULL || a->wrap_oid_length == 0) {
        a->wrap_oid = PRM_TK26_Z;
        a->wrap_oid_length = sizeof(PRM_TK26_Z);
    }
    return CKR_OK;
}

/* The card's VKO with the container's key: the peer's X and Y and the UKM each reversed (the card
 * reads big-endian numbers); the secret lands in buffer and is put into the key list. */
static CK_RV card_agreement(pkcs11_session* session, int container, const agreement* a,
                            uint8_t buffer[SECRET_ROOM], size_t* secret_length, key_handle* secret)
{
    /* The input holds X reversed, then Y reversed, then the UKM reversed; with a 64-byte key, half
       is 32, input[0] takes public_data[31], input[32] takes public_data[63], and the UKM starts
       at input[64]. */
    uint8_t input[AGREEMENT_INPUT_MAX];
    const CK_ULONG half = a->public_length / 2;
    for (CK_ULONG i = 0; i < half; ++i) {
        input[i] = a->public_data[half - 1 - i];
        input[half + i] = a->public_data[a->public_length - 1 - i];
    }
    for (CK_ULONG i = 0; i < a->ukm_length; ++i)
        input[a->public_length + i] = a->ukm[a->ukm_length - 1 - i];
    *secret_length = SECRET_ROOM;
    const err_code rc = app_get_shared_secret(&session_token(session)->conn, container, input,
                                              a->public_length + a->ukm_length, buffer, secret_length);
    if (rc != ERR_OK)
        return err2ret(rc, 0);
    /* The secret is put into the library's key list; agree clears it with clear_secret once the
       session key or KEK is derived. */
    const uint32_t status = import_plain(buffer, (int32_t)*secret_length, LIB_KEY_SHARED_SECRET, 0, secret);
    return status == VESTRA_OK ? CKR_OK : err2ret(status, 0);
}

/* The session key kind of a key type for a shared secret of s bytes. */
static int32_t session_kind(CK_KEY_TYPE type, size_t s)
{
    /* For AES, a 32-byte secret gives AES-256, a 16-byte one gives AES-128 and any other length
       gives AES-192. */
    switch (type) {
    case CKK_GOST28147:
    case CKK_GOSTR3411: return s <= 32 ? SESSION_KEY_GOST28147 : SESSION_KEY_GENERIC;
    case CKK_AES: return s == 32 ? SESSION_KEY_AES256 : s == 16 ? SESSION_KEY_AES128 : SESSION_KEY_AES192;
    case CKK_DES3: return SESSION_KEY_DES3;
    case CKK_EC: return 22;
    case CKK_GOSTR3410: return 7;
    case CKK_GOSTR3410_512: return 8;
    case CKK_KUZNYECHIK: return SESSION_KEY_KUZNYECHIK;
    case CKK_MAGMA: return SESSION_KEY_MAGMA;
    default: return SESSION_KEY_GENERIC;
    }
}

/* What the template of a derived key says. */
typedef struct derived_template {
    /* The template's CKA_KEY_TYPE, its CKA_VALUE_BITS (256 when absent) and its secret-key
       parameters. */
    CK_KEY_TYPE key_type;
    CK_ULONG bits;
    secret_params params;
} derived_template;

static CK_RV read_template(const pkcs11_obj* obj, derived_template* t)
{
    const CK_ATTRIBUTE* type = obj_attr(obj, AI_KEY_TYPE);
    /* A missing or overlong key type yields CKR_TEMPLATE_INCOMPLETE, while a null or shorter value
       yields CKR_KEY_TYPE_INCONSISTENT. */
    if (type == NULL || type->ulValueLen > sizeof(CK_KEY_TYPE))
        return CKR_TEMPLATE_INCOMPLETE;
    if (type->pValue == NULL || type->ulValueLen < sizeof(CK_KEY_TYPE))
        return CKR_KEY_TYPE_INCONSISTENT;
    memcpy(&t->key_type, type->pValue, sizeof(t->key_type));
    t->bits = 256;
    /* A CKA_VALUE_BITS that is present but cannot be read as a CK_ULONG is refused, while an
       absent one keeps the 256. */
    if (obj_attr(obj, AI_VALUE_BITS) != NULL && !obj_attr_ulong(obj, AI_VALUE_BITS, &t->bits))
        return CKR_KEY_SIZE_RANGE;
    return secret_params_of(obj, &t->params);
}

/* The seed of the kdf: none for CKD_NULL, else the UKM. */
static CK_RV derive_session_key(key_handle secret, const agreement* a, int32_t kind, key_handle* out)
{
    const bool seeded = a->kdf_type != KDF_NONE;
    /* The UKM length fits int32_t because read_agreement caps it at 64. */
    const uint32_t status = ka_session_key(secret, a->kdf_type, a->kdf_param, seeded ? a->ukm : NULL,
                                           seeded ? (int32_t)a->ukm_length : 0, kind, out);
    return status == VESTRA_OK ? CKR_OK : err2ret(status, 0);
}

/* The sender's new key: 32 card-seeded bytes over the start of the secret's buffer, mixed with
 * the session's identity by GOST R 34.11-2012 (256). */
static CK_RV transport_new_key(pkcs11_session* session, const derived_template* t, uint8_t buffer[SECRET_ROOM],
                               key_handle* out)
{
    /* A key type the library cannot generate is refused before any random bytes are drawn. */
    if (keytype_keygen(t->key_type) == 0)
        return CKR_TEMPLATE_INCONSISTENT;
    CK_RV rv = prng_state_challenge(&session->keygen_random, &session_token(session)->conn, 32, buffer);
    if (rv != CKR_OK)
        return rv;
    uint8_t value[32];
    CK_ULONG length = sizeof(value);
    digest_state* digest = digest_state_alloc();
    rv = digest != NULL ? digest_state_init(digest, CKM_GOSTR3411_12_256, NULL, 0) : CKR_HOST_MEMORY;
    if (rv == CKR_OK)
        rv = digest_state_update(digest, (const uint8_t*)&session->handle, sizeof(session->handle));
    /* The digest covers the whole SECRET_ROOM buffer, not only the 32 random bytes, and each step
       runs only when the one before it succeeded. */
    if (rv == CKR_OK)
        rv = digest_state_update(digest, buffer, SECRET_ROOM);
    if (rv == CKR_OK)
        rv = digest_state_dofinal(digest, value, &length);
    /* The digest is freed on every path, and value is wiped after the import. */
    digest_state_free(&digest);
    secret_params plain = t->params;
    /* The key is imported without meshing; agree applies key_meshing_secret afterwards when the
       template asks for it. */
    plain.meshing = false;
    if (rv == CKR_OK)
        rv = secret_import(t->key_type, &plain, value, sizeof(value), out);
    secure_set(value, 0, sizeof(value));
    return rv;
}

/* Key transport under the KEK: the sender wraps a new key into pEncryptedKey and pMac, the
 * recipient unwraps the key they hold. */
static CK_RV transport(pkcs11_session* session, bool sender, const agreement* a, const derived_template* t,
                       key_handle kek, uint8_t buffer[SECRET_ROOM], key_handle* out)
{
    const int lib_param = cprm2lib(CKM_GOST28147, a->wrap_oid, a->wrap_oid_length);
    uint8_t blob[KEY_WRAP_BLOB_LEN];
    if (!sender) {
        /* Only the first 8 bytes of the UKM go into the blob, even when the UKM is longer. */
        memcpy(blob, a->ukm, UKM_WRAP_LENGTH);
        memcpy(blob + UKM_WRAP_LENGTH, a->encrypted_key, ENCRYPTED_KEY_LENGTH);
        memcpy(blob + UKM_WRAP_LENGTH + ENCRYPTED_KEY_LENGTH, a->mac, MAC_LENGTH);
        const uint32_t status =
            key_unwrap(a->wrap_kind, lib_param, kek, blob, KEY_WRAP_BLOB_LEN, ktype2lib(t->key_type), out);
        /* An unwrap failure with no specific mapping is reported as CKR_WRAPPED_KEY_INVALID. */
        return status == VESTRA_OK ? CKR_OK : err2ret(status, CKR_WRAPPED_KEY_INVALID);
    }
    CK_RV rv = transport_new_key(session, t, buffer, out);
    if (rv != CKR_OK)
        return rv;
    int32_t blob_length = KEY_WRAP_BLOB_LEN;
    /* The wrap uses the first 8 UKM bytes, which agree drew for the sender, so the caller already
       holds the UKM and only the key and MAC are copied back. */
    const uint32_t status = key_wrap(a->wrap_kind, lib_param, kek, *out, a->ukm, UKM_WRAP_LENGTH, blob, &blob_length);
    /* The new key is cleared when wrapping fails, so *out is left live only on success. */
    if (status != VESTRA_OK) {
        (void)clear_secret(*out);
        return err2ret(status, 0);
    }
    /* The encrypted key and MAC are written through the caller's parameter pointers; these are the
       sender's outputs. */
    memcpy(a->encrypted_key, blob + UKM_WRAP_LENGTH, ENCRYPTED_KEY_LENGTH);
    memcpy(a->mac, blob + UKM_WRAP_LENGTH + ENCRYPTED_KEY_LENGTH, MAC_LENGTH);
    return CKR_OK;
}

/* VKO and key transport: the new session key object from the template in obj. */
static CK_RV agree(pkcs11_session* session, const CK_MECHANISM* mechanism, int container, pkcs11_obj* obj,
                   CK_OBJECT_HANDLE* handle)
{
    derived_template t;
    CK_RV rv = read_template(obj, &t);
    /* derive_key has already narrowed the mechanism, so anything other than
       CKM_GOSTR3410_12_DERIVE here is send or receive. */
    const bool is_transport = mechanism->mechanism != CKM_GOSTR3410_12_DERIVE;
    agreement a;
    if (rv == CKR_OK)
        rv = read_agreement(mechanism, is_transport, &a);
    if (rv != CKR_OK)
        return rv;
    const bool sender = mechanism->mechanism == CKM_KEY_TRANSPORT_SEND;
    /* The sender draws a fresh UKM into the caller's buffer before the card's VKO runs, so the
       agreement and the wrap share the same UKM and the caller gets it back. */
    if (sender && (rv = prng_state_challenge(&session->iv_random, &session_token(session)->conn, a.ukm_length,
                                             a.ukm)) != CKR_OK)
        return rv;
    uint8_t buffer[SECRET_ROOM];
    size_t secret_length = 0;
    key_handle secret = 0;
    key_handle kek = 0;
    key_handle made = 0;
    rv = card_agreement(session, container, &a, buffer, &secret_length, &secret);
    /* For VKO, the key kind comes from the template and the secret's size, so an AES template with
       a 32-byte secret gives AES-256. */
    if (rv == CKR_OK && !is_transport)
        rv = derive_session_key(secret, &a, session_kind(t.key_type, secret_length), &made);
    if (rv == CKR_OK && is_transport) {
        /* The KEK is always derived as a GOST 28147 key, whatever the template's type. */
        rv = derive_session_key(secret, &a, SESSION_KEY_GOST28147, &kek);
        if (rv == CKR_OK)
            rv = transport(session, sender, &a, &t, kek, buffer, &made);
    }
    /* The buffer, the shared secret and the KEK are cleared on every path; only made can survive. */
    secure_set(buffer, 0, sizeof(buffer));
    if (secret != 0)
        (void)clear_secret(secret);
    if (kek != 0)
        (void)clear_secret(kek);
    if (rv == CKR_OK && t.params.meshing) {
        const uint32_t status = key_meshing_secret(made);
        rv = status == VESTRA_OK ? CKR_OK : err2ret(status, 0);
    }
    /* On any failure, including meshing, the derived key is cleared before returning. */
    if (rv != CKR_OK) {
        if (made != 0)
            (void)clear_secret(made);
        return rv;
    }
    return secret_object_put(session, obj, t.key_type, t.bits, made, CK_FALSE, handle);
}

/* The session public-key object of the base key's pair, with the template's attributes it lacks. */
static CK_RV public_object(pkcs11_session* session, const pkcs11_obj* base, int container, pkcs11_obj* templ_obj,
                           CK_OBJECT_HANDLE* handle)
{
    /* Deriving the public key needs a base key that can sign or derive. */
    if (!obj_is_true(base, AI_SIGN) && !obj_is_true(base, AI_DERIVE))
        return CKR_KEY_TYPE_INCONSISTENT;
    CK_RV rv = session_objects_ready(session);
    pkcs11_obj* made = NULL;
    if (rv == CKR_OK)
        rv = obj_derive_priv_pub(session, container, handle, &made);
    if (rv == CKR_OK)
        rv = obj_merge(made, templ_obj);
    return err2ret((err_code)rv, 0);
}

static CK_RV derive_key(pkcs11_session* session, const CK_MECHANISM* mechanism, CK_OBJECT_HANDLE base_handle,
                        const CK_ATTRIBUTE* templ, CK_ULONG count, CK_OBJECT_HANDLE* out, pkcs11_obj* obj)
{
    pkcs11_obj* base = NULL;
    CK_RV rv = obj_get(session, base_handle, &base);
    if (rv != CKR_OK)
        return err2ret((err_code)rv, 0);
    /* The handle's tag must mark a private key, and its low 32 bits give the card container. */
    if ((base_handle & OBJ_TAG_MASK) != OBJ_TAG_PRIVATE_KEY)
        return CKR_KEY_HANDLE_INVALID;
    CK_ULONG cls = 0;
    if (!obj_attr_ulong(base, AI_CLASS, &cls) || cls != CKO_PRIVATE_KEY)
        return CKR_KEY_TYPE_INCONSISTENT;
    const int container = (int)(base_handle & 0xFFFFFFFFULL);
    /* A null output is reported only after the base key checks pass. */
    if (out == NULL)
        return CKR_ARGUMENTS_BAD;
    const CK_MECHANISM_TYPE m = mechanism->mechanism;
    if (m != CKM_GOSTR3410_12_DERIVE && m != CKM_KEY_TRANSPORT_SEND && m != CKM_KEY_TRANSPORT_RECEIVE &&
        m != CKM_GOSTR3410_PUBLIC_KEY_DERIVE)
        return CKR_MECHANISM_INVALID;
    /* Every mechanism except public-key derivation needs CKA_DERIVE on the base key. */
    if (m != CKM_GOSTR3410_PUBLIC_KEY_DERIVE && !obj_is_true(base, AI_DERIVE))
        return CKR_KEY_TYPE_INCONSISTENT;
    /* The template is loaded into obj before dispatch, so both paths read the key type and
       attributes from it. */
    rv = obj_template(obj, templ, count);
    if (rv != CKR_OK)
        return rv;
    if (m == CKM_GOSTR3410_PUBLIC_KEY_DERIVE)
        return public_object(session, base, container, obj, out);
    return agree(session, mechanism, container, obj, out);
}

VARDO_EXPORT CK_RV C_DeriveKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hBaseKey,
                               CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey)
{
    pkcs11_session* session = NULL;
    /* The call requires a mechanism, and a template that is null exactly when the count is zero. */
    CK_RV rv = key_call_enter(hSession, pMechanism != NULL && (pTemplate == NULL) == (ulAttributeCount == 0),
                              pMechanism, CKF_DERIVE, true, &session);
    if (rv != CKR_OK)
        return rv;
    pkcs11_obj* obj = NULL;
    rv = obj_create(&obj);
    CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
    if (rv == CKR_OK) {
        const bool public_key = pMechanism->mechanism == CKM_GOSTR3410_PUBLIC_KEY_DERIVE;
        /* A null phKey is passed down as a null output, which derive_key turns into
           CKR_ARGUMENTS_BAD. */
        rv = derive_key(session, pMechanism, hBaseKey, pTemplate, ulAttributeCount, phKey != NULL ? &made : NULL,
                        obj);
        /* A stored key belongs to the tables; the template object of a public key is merged and dropped. */
        if (rv == CKR_OK && !public_key)
            obj = NULL;
    }
    /* *phKey is written only on success. */
    if (rv == CKR_OK)
        *phKey = made;
    if (obj != NULL)
        obj_destroy(obj);
    return session_leave(session, rv);
}
