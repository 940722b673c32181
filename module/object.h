#ifndef VARDO_OBJECT_H
#define VARDO_OBJECT_H
/*
 * PKCS#11 objects in memory: a set of attributes reachable both by CKA type (a hash table) and by
 * the module's internal attribute index (slots). Session objects carry handles from
 * ht_next_handle (below 2^30); token objects carry their card reference with a kind tag in bits
 * 63-62. Statuses are CKR_ values unless noted (err_code of module/errors.h).
 */

#include <stdbool.h>
#include <stdint.h>

#include "module/crypto/vestra_api.h"
#include "module/cryptoki.h"
#include "module/errors.h"
#include "module/ht.h"

#ifdef __cplusplus
extern "C" {
#endif

struct pkcs11_session;
struct pkcs11_slot;
struct dev_ctx;

/* The internal attribute index: row i of attrib_xlate. */
enum attr_index {
    AI_CLASS = 0,
    AI_TOKEN = 1,
    AI_PRIVATE = 2,
    AI_LABEL = 3,
    AI_APPLICATION = 4,
    AI_VALUE = 5,
    AI_OBJECT_ID = 6,
    AI_CERTIFICATE_TYPE = 7,
    AI_ISSUER = 8,
    AI_SERIAL_NUMBER = 9,
    AI_AC_ISSUER = 10,
    AI_OWNER = 11,
    AI_ATTR_TYPES = 12,
    AI_TRUSTED = 13,
    AI_CERTIFICATE_CATEGORY = 14,
    AI_JAVA_MIDP_SECURITY_DOMAIN = 15,
    AI_URL = 16,
    AI_HASH_OF_SUBJECT_PUBLIC_KEY = 17,
    AI_HASH_OF_ISSUER_PUBLIC_KEY = 18,
    AI_NAME_HASH_ALGORITHM = 19,
    AI_CHECK_VALUE = 20,
    AI_KEY_TYPE = 21,
    AI_SUBJECT = 22,
    AI_ID = 23,
    AI_SENSITIVE = 24,
    AI_ENCRYPT = 25,
    AI_DECRYPT = 26,
    AI_WRAP = 27,
    AI_UNWRAP = 28,
    AI_SIGN = 29,
    AI_SIGN_RECOVER = 30,
    AI_VERIFY = 31,
    AI_VERIFY_RECOVER = 32,
    AI_DERIVE = 33,
    AI_START_DATE = 34,
    AI_END_DATE = 35,
    AI_MODULUS = 36,
    AI_MODULUS_BITS = 37,
    AI_PUBLIC_EXPONENT = 38,
    AI_PRIVATE_EXPONENT = 39,
    AI_PRIME_1 = 40,
    AI_PRIME_2 = 41,
    AI_EXPONENT_1 = 42,
    AI_EXPONENT_2 = 43,
    AI_COEFFICIENT = 44,
    AI_PUBLIC_KEY_INFO = 45,
    AI_PRIME = 46,
    AI_SUBPRIME = 47,
    AI_BASE = 48,
    AI_PRIME_BITS = 49,
    AI_SUBPRIME_BITS = 50,
    AI_VALUE_BITS = 51,
    AI_VALUE_LEN = 52,
    AI_EXTRACTABLE = 53,
    AI_LOCAL = 54,
    AI_NEVER_EXTRACTABLE = 55,
    AI_ALWAYS_SENSITIVE = 56,
    AI_KEY_GEN_MECHANISM = 57,
    AI_MODIFIABLE = 58,
    AI_COPYABLE = 59,
    AI_DESTROYABLE = 60,
    AI_EC_PARAMS_UNUSED = 61,
    AI_EC_PARAMS = 62,
    AI_EC_POINT = 63,
    AI_SECONDARY_AUTH = 64,
    AI_AUTH_PIN_FLAGS = 65,
    AI_ALWAYS_AUTHENTICATE = 66,
    AI_WRAP_WITH_TRUSTED = 67,
    AI_WRAP_TEMPLATE = 68,
    AI_UNWRAP_TEMPLATE = 69,
    AI_DERIVE_TEMPLATE = 70,
    AI_OTP_FORMAT = 71,
    AI_OTP_LENGTH = 72,
    AI_OTP_TIME_INTERVAL = 73,
    AI_OTP_USER_FRIENDLY_MODE = 74,
    AI_OTP_CHALLENGE_REQUIREMENT = 75,
    AI_OTP_TIME_REQUIREMENT = 76,
    AI_OTP_COUNTER_REQUIREMENT = 77,
    AI_OTP_PIN_REQUIREMENT = 78,
    AI_OTP_COUNTER = 79,
    AI_OTP_TIME = 80,
    AI_OTP_USER_IDENTIFIER = 81,
    AI_OTP_SERVICE_IDENTIFIER = 82,
    AI_OTP_SERVICE_LOGO = 83,
    AI_OTP_SERVICE_LOGO_TYPE = 84,
    AI_GOSTR3410_PARAMS = 85,
    AI_GOSTR3411_PARAMS = 86,
    AI_GOST28147_PARAMS = 87,
    AI_HW_FEATURE_TYPE = 88,
    AI_RESET_ON_INIT = 89,
    AI_HAS_RESET = 90,
    AI_PIXEL_X = 91,
    AI_PIXEL_Y = 92,
    AI_RESOLUTION = 93,
    AI_CHAR_ROWS = 94,
    AI_CHAR_COLUMNS = 95,
    AI_COLOR = 96,
    AI_BITS_PER_PIXEL = 97,
    AI_CHAR_SETS = 98,
    AI_ENCODING_METHODS = 99,
    AI_MIME_TYPES = 100,
    AI_MECHANISM_TYPE = 101,
    AI_REQUIRED_CMS_ATTRIBUTES = 102,
    AI_DEFAULT_CMS_ATTRIBUTES = 103,
    AI_SUPPORTED_CMS_ATTRIBUTES = 104,
    AI_ALLOWED_MECHANISMS = 105,
    AI_VENDOR_DEFINED = 106,
    AI_GOSTR3410_512_PARAMS = 107,
};
#define ATTR_COUNT 108

/* One row of the attribute index; a fixed attribute is left alone by C_SetAttributeValue. */
typedef struct attr_xlate {
    uint32_t index;
    uint32_t type;
    uint32_t fixed;
} attr_xlate;

extern const attr_xlate attrib_xlate[ATTR_COUNT];

/* Token-object handle tags (bits 63-62) and the reference below them. */
#define OBJ_TAG_MASK 0xC000000000000000ULL
#define OBJ_TAG_DATA 0x4000000000000000ULL
#define OBJ_TAG_PRIVATE_KEY 0x8000000000000000ULL
#define OBJ_TAG_PUBLIC_KEY 0xC000000000000000ULL
#define OBJ_REF_MASK 0x3FFFFFFFFFFFFFFFULL

typedef struct pkcs11_obj {
    ht_table* attrs;                   /* CKA type -> CK_ATTRIBUTE*, 20 buckets */
    CK_ATTRIBUTE* slots[ATTR_COUNT];   /* the same records by internal index */
    struct pkcs11_session* owner;      /* the session that listed the object */
    uint64_t refs;                     /* object tables that list it */
    uint64_t size;                     /* what C_GetObjectSize reports */
    bool library_key;                  /* a session secret key made by the module: its CKA_OBJECT_ID is
                                          the library key it owns (obj_session_key_set only) */
} pkcs11_obj;

/* Default templates. */
typedef struct obj_defaults {
    const CK_ATTRIBUTE* attrs;
    CK_ULONG count;
} obj_defaults;

extern const obj_defaults default_attrs;
extern const obj_defaults default_privkey_attrs;
extern const obj_defaults default_pubkey_attrs;
extern const obj_defaults default_secret_key_attrs;
extern const obj_defaults default_data_attrs;
extern const obj_defaults default_certificate_attrs;
extern const obj_defaults default_x509_attrs;
extern const obj_defaults default_x509_attr_attrs;
extern const obj_defaults default_wtls_attrs;

/* CKA type -> heap cell with the internal index (108 buckets), and the object made from
   default_attrs; both live from objs_init to objs_finalize. */
extern ht_table* ck2internal;
extern pkcs11_obj* default_obj;

CK_RV objs_init(void);
void objs_finalize(void);

/* The internal index of a CKA type: 0, or HT_NOT_FOUND (CKR_ARGUMENTS_BAD) for an unknown type. */
CK_RV obj_attr_index(CK_ATTRIBUTE_TYPE type, uint32_t* index);
/* The attribute record at an index, or NULL when absent. */
const CK_ATTRIBUTE* obj_attr(const pkcs11_obj* obj, uint32_t index);
/* A CK_ULONG attribute of 8 bytes; false when absent or of another length. */
bool obj_attr_ulong(const pkcs11_obj* obj, uint32_t index, CK_ULONG* value);
/* A one-byte CK_BBOOL attribute; false when absent or of another length. */
bool obj_attr_bool(const pkcs11_obj* obj, uint32_t index, CK_BBOOL* value);

CK_RV obj_create(pkcs11_obj** obj);
CK_RV obj_destroy(pkcs11_obj* obj);

/* Returns an err_code: ERR_MISSING for a buffer without a length. */
err_code int_attr_get_value(const pkcs11_obj* obj, uint32_t index, void* buffer, CK_ULONG* length);
CK_RV int_attr_set_value(pkcs11_obj* obj, uint32_t index, const void* value, CK_ULONG length);
/* As int_attr_set_value, but another value already present fails with CKR_TEMPLATE_INCONSISTENT. */
CK_RV int_attr_value_once(pkcs11_obj* obj, uint32_t index, const void* value, CK_ULONG length);

CK_RV obj_template(pkcs11_obj* obj, const CK_ATTRIBUTE* templ, CK_ULONG count);
CK_RV obj_merge(pkcs11_obj* target, const pkcs11_obj* source);
CK_RV add_default_attributes(pkcs11_obj* obj, const CK_ATTRIBUTE* templ, CK_ULONG count);

CK_RV obj_private_key_set(pkcs11_obj* obj, CK_ULONG reference, uint8_t card_param, CK_BBOOL sign,
                          CK_BBOOL derive, CK_BBOOL is_private);
CK_RV obj_public_key_set(pkcs11_obj* obj, CK_ULONG reference, uint8_t card_param, const uint8_t* public_key,
                         CK_ULONG public_key_length, CK_BBOOL token, CK_BBOOL is_private);
CK_RV obj_session_key_set(pkcs11_obj* obj, CK_KEY_TYPE key_type, CK_ULONG value_bits, key_handle key,
                          CK_BBOOL local);
CK_RV obj_domain_set(pkcs11_obj* obj, CK_KEY_TYPE key_type, const uint8_t* value, CK_ULONG length);

/* The library key a session secret key made by the module owns; false for every other object, whatever
 * its attributes say. */
bool obj_library_key(const pkcs11_obj* obj, key_handle* key);

/* The object a session sees under a handle: the token's objects first, then its own. */
CK_RV obj_get(const struct pkcs11_session* session, CK_OBJECT_HANDLE handle, pkcs11_obj** obj);
/*
 * Lists an object under a handle and makes the session its owner. A token object keeps the
 * handle given; a session object draws a new one into *handle. When the token table already
 * lists the handle, the object is not taken and ERR_OBJ_LISTED is returned: the caller still owns
 * it and destroys it.
 */
err_code obj_add_to_list(struct pkcs11_session* session, struct pkcs11_slot* slot, pkcs11_obj* obj,
                         CK_OBJECT_HANDLE* handle, bool token);
/* Stores a newly built object and lists it; the tables own it from then on. */
CK_RV obj_put(struct pkcs11_session* session, pkcs11_obj* obj, CK_OBJECT_HANDLE* handle);
/* Takes an object out of its table; destroys it when no table lists it any more. */
CK_RV obj_remove(struct pkcs11_session* session, CK_OBJECT_HANDLE handle, bool delete_on_card);
/* Takes every object out of a table as obj_remove does, without card work, and destroys the
 * table; works without the slot, which may be gone. */
void obj_table_release(ht_table** table);
/* Drops one listing of an object; the last one destroys it. */
void obj_release(pkcs11_obj* obj);
/* Exchanges the attributes of two objects; listings, owner and size stay. */
void obj_swap_attributes(pkcs11_obj* a, pkcs11_obj* b);
/*
 * A CK_ULONG attribute stored in 4 or 8 bytes: CKR_ATTRIBUTE_TYPE_INVALID when absent,
 * CKR_BUFFER_TOO_SMALL when longer than 8 bytes, CKR_ATTRIBUTE_VALUE_INVALID for other lengths.
 */
CK_RV obj_attr_number(const pkcs11_obj* obj, uint32_t index, CK_ULONG* value);
/* A one-byte CK_BBOOL attribute that is present and true. */
bool obj_is_true(const pkcs11_obj* obj, uint32_t index);

/* ---- Token objects on the card ---- */

/* The blob of an object; with key_info the attributes the card or the builder fixes are left out.
 * The caller frees *blob. */
CK_RV obj2raw(const pkcs11_obj* obj, uint8_t** blob, size_t* length, bool key_info);
/* Adds the records of a blob to an object: 0, or ERR_MISSING for a malformed blob, or
 * CKR_ARGUMENTS_BAD for a type outside the attribute index. Never reads outside the blob. */
err_code obj_blob_read(pkcs11_obj* obj, const uint8_t* blob, size_t length);
/* An object from a blob with CKA_TOKEN and CKA_OBJECT_ID set, listed under *handle (token) or a
 * new session handle; *out (optional) receives it. Any failure destroys it. */
CK_RV raw2obj(struct pkcs11_session* session, struct pkcs11_slot* slot, CK_ULONG reference, const uint8_t* blob,
              size_t length, bool token, pkcs11_obj** out, CK_OBJECT_HANDLE* handle);
/* A placeholder for a card object that cannot be read, listed as a token object under handle. */
CK_RV err2obj(struct pkcs11_session* session, struct pkcs11_slot* slot, CK_ULONG reference, uint64_t size,
              CK_OBJECT_HANDLE handle);
/* Reads the token's objects of a kind (OBJS_* of module/slot.h) into its object table. */
CK_RV obj_enum(struct pkcs11_session* session, int kind);
/* Deletes the card data of a listed token object. */
CK_RV token_del_obj(struct pkcs11_session* session, struct dev_ctx* token, CK_OBJECT_HANDLE handle);
/* The token path of obj_put: stores the object on the card and lists it in the token's table. */
CK_RV obj_put_token(struct pkcs11_session* session, struct pkcs11_slot* slot, pkcs11_obj* obj,
                    CK_OBJECT_HANDLE* handle);
/* Writes changed attributes of the token object under handle to the card. */
CK_RV obj_write_back(struct pkcs11_session* session, CK_OBJECT_HANDLE handle, const pkcs11_obj* changed);
/* A session public-key object for the key pair in container slot i. */
CK_RV obj_derive_priv_pub(struct pkcs11_session* session, int container, CK_OBJECT_HANDLE* handle,
                          pkcs11_obj** out);

/* ---- Object searches ---- */

/* Ends the session's search, if any. */
void obj_find_free(struct pkcs11_session* session);
/* Ends the search of every session of the slot; the caller holds the slot's lock. */
void obj_find_end_slot(CK_SLOT_ID slot_id);

#ifdef __cplusplus
}
#endif

#endif
