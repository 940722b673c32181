/*
 * Token objects on the card: the blob their attributes are stored in, reading the card's objects
 * into the token's table, storing new ones, deleting them and writing changes back.
 *
 * Blob: a signed 32-bit record count, then per record the low 32 bits of the type, a 32-bit value
 * length and the value; all numbers little-endian.
 */
#include "module/object.h"

#include <stdlib.h>
#include <string.h>

#include "module/app.h"
#include "module/intermediate.h"
#include "module/session.h"
#include "module/slot.h"

#define KEY_INFO_LENGTH 255
#define PUBLIC_KEY_ROOM 256
#define USAGE_SIGN 0x08
#define USAGE_DERIVE 0x60

/* ---- The card blob -------------------------------------------------------------------------- */

static uint32_t le32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void put_le32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

/* CK_ULONG types that the reader also takes in 4 bytes. */
static bool is_number_type(CK_ATTRIBUTE_TYPE type)
{
    switch (type) {
    case CKA_CLASS:
    case CKA_CERTIFICATE_TYPE:
    case CKA_CERTIFICATE_CATEGORY:
    case CKA_JAVA_MIDP_SECURITY_DOMAIN:
    case CKA_KEY_TYPE:
    case CKA_HW_FEATURE_TYPE:
        return true;
    default:
        return false;
    }
}

/* What a private key's key-information file leaves out: the card or the builder sets these. */
static const CK_ATTRIBUTE_TYPE KEY_INFO_FIXED[] = {
    CKA_CLASS,         CKA_TOKEN,           CKA_PRIVATE,      CKA_VALUE,          CKA_OBJECT_ID,
    CKA_TRUSTED,       CKA_KEY_TYPE,        CKA_SENSITIVE,    CKA_DECRYPT,        CKA_UNWRAP,
    CKA_SIGN,          CKA_SIGN_RECOVER,    CKA_VERIFY,       CKA_VERIFY_RECOVER, CKA_DERIVE,
    CKA_VALUE_BITS,    CKA_VALUE_LEN,       CKA_EXTRACTABLE,  CKA_LOCAL,          CKA_NEVER_EXTRACTABLE,
    CKA_ALWAYS_SENSITIVE, CKA_MODIFIABLE,   CKA_COPYABLE,     CKA_DESTROYABLE,    CKA_ALWAYS_AUTHENTICATE,
    CKA_WRAP_WITH_TRUSTED,
};

static bool key_info_fixed(CK_ATTRIBUTE_TYPE type)
{
    for (size_t i = 0; i < sizeof(KEY_INFO_FIXED) / sizeof(KEY_INFO_FIXED[0]); ++i)
        if (KEY_INFO_FIXED[i] == type)
            return true;
    return false;
}

/* The stored length of an attribute: one held without value is written with length 0. */
static size_t stored_length(const CK_ATTRIBUTE* attr)
{
    return attr->pValue != NULL ? (size_t)attr->ulValueLen : 0;
}

CK_RV obj2raw(const pkcs11_obj* obj, uint8_t** blob, size_t* length, bool key_info)
{
    if (obj == NULL || obj->attrs == NULL || blob == NULL || length == NULL)
        return CKR_ARGUMENTS_BAD;
    const ht_table* table = obj->attrs;
    size_t total = 4;
    uint32_t count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        uint8_t* out = NULL;
        size_t at = 4;
        if (pass == 1) {
            out = malloc(total);
            if (out == NULL)
                return CKR_HOST_MEMORY;
            put_le32(out, count);
        }
        /* The attribute table's order: ascending buckets, then the order attributes were put. */
        for (uint64_t b = 0; b < table->bucket_count; ++b) {
            for (const ht_node* node = table->buckets[b]; node != NULL; node = node->next) {
                const CK_ATTRIBUTE* attr = node->value;
                if (key_info && key_info_fixed(attr->type))
                    continue;
                const size_t n = stored_length(attr);
                if (pass == 0) {
                    if (n > UINT32_MAX - 8 || total > SIZE_MAX - 8 - n)
                        return CKR_ATTRIBUTE_VALUE_INVALID;
                    total += 8 + n;
                    ++count;
                    continue;
                }
                put_le32(out + at, (uint32_t)attr->type);
                put_le32(out + at + 4, (uint32_t)n);
                if (n > 0)
                    memcpy(out + at + 8, attr->pValue, n);
                at += 8 + n;
            }
        }
        if (pass == 1) {
            *blob = out;
            *length = total;
        }
    }
    return CKR_OK;
}

err_code obj_blob_read(pkcs11_obj* obj, const uint8_t* blob, size_t length)
{
    if (length < 4)
        return ERR_OK;
    const int32_t count = (int32_t)le32(blob);
    size_t at = 4;
    /* Every bound is checked in size_t: a length near 2^32 cannot wrap past the end. */
    for (int32_t i = 0; i < count; ++i) {
        if (length - at < 8)
            return ERR_MISSING;
        const uint32_t type = le32(blob + at);
        const size_t value_length = le32(blob + at + 4);
        at += 8;
        if (value_length > length - at)
            return ERR_MISSING;
        const uint8_t* value = blob + at;
        at += value_length;
        uint32_t index = 0;
        CK_RV rv = obj_attr_index(type, &index);
        if (rv != CKR_OK)
            return (err_code)rv;
        if (is_number_type(type) && value_length != 0) {
            /* 4 or 8 bytes, the low four holding the number; any other length is malformed. */
            if (value_length != 4 && value_length != 8)
                return ERR_MISSING;
            const CK_ULONG number = le32(value);
            rv = int_attr_set_value(obj, index, &number, sizeof(number));
        } else {
            rv = int_attr_set_value(obj, index, value_length != 0 ? value : NULL, value_length);
        }
        if (rv != CKR_OK)
            return (err_code)rv;
    }
    return ERR_OK;
}

/* ---- Objects from the card ------------------------------------------------------------------ */

static CK_RV set_ulong(pkcs11_obj* obj, uint32_t index, CK_ULONG value)
{
    return int_attr_set_value(obj, index, &value, sizeof(value));
}

static CK_RV set_bool(pkcs11_obj* obj, uint32_t index, bool value)
{
    const CK_BBOOL b = value ? CK_TRUE : CK_FALSE;
    return int_attr_set_value(obj, index, &b, sizeof(b));
}

/* An unlisted object made from a blob, sized as the blob. */
static CK_RV blob_object(CK_ULONG reference, const uint8_t* blob, size_t length, bool token, pkcs11_obj** out)
{
    pkcs11_obj* obj = NULL;
    CK_RV rv = obj_create(&obj);
    if (rv != CKR_OK)
        return rv;
    rv = obj_blob_read(obj, blob, length);
    if (rv == CKR_OK)
        rv = set_bool(obj, AI_TOKEN, token);
    if (rv == CKR_OK)
        rv = set_ulong(obj, AI_OBJECT_ID, reference);
    if (rv != CKR_OK) {
        obj_destroy(obj);
        return rv;
    }
    obj->size = length;
    *out = obj;
    return CKR_OK;
}

static CK_RV placeholder(CK_ULONG reference, uint64_t size, pkcs11_obj** out)
{
    pkcs11_obj* obj = NULL;
    CK_RV rv = obj_create(&obj);
    if (rv != CKR_OK)
        return rv;
    rv = set_ulong(obj, AI_CLASS, CKO_HW_FEATURE);
    if (rv == CKR_OK)
        rv = set_bool(obj, AI_TOKEN, true);
    if (rv == CKR_OK)
        rv = set_bool(obj, AI_MODIFIABLE, false);
    if (rv == CKR_OK)
        rv = set_ulong(obj, AI_OBJECT_ID, reference);
    if (rv != CKR_OK) {
        obj_destroy(obj);
        return rv;
    }
    obj->size = size;
    *out = obj;
    return CKR_OK;
}

static bool is_placeholder(const pkcs11_obj* obj)
{
    CK_ULONG cls = 0;
    return obj_attr_number(obj, AI_CLASS, &cls) == CKR_OK && cls == CKO_HW_FEATURE;
}

enum list_mode {
    KEEP_LISTED,        /* the object already listed stays */
    REPLACE_PLACEHOLDER, /* a listed placeholder gives way */
    REPLACE_LISTED,     /* whatever is listed gives way (its card object was just made anew) */
};

/*
 * Lists a token object under its handle. When the handle lists an object already, the new one
 * takes its place only as the mode allows, in the same table node, so that running searches stay
 * valid. Returns ERR_OBJ_LISTED when the new object was not taken: the caller destroys it, as on
 * any other failure.
 */
static err_code list_token(pkcs11_session* session, pkcs11_slot* slot, pkcs11_obj* obj, CK_OBJECT_HANDLE handle,
                           enum list_mode mode)
{
    CK_OBJECT_HANDLE h = handle;
    err_code rc = obj_add_to_list(session, slot, obj, &h, true);
    if (rc != ERR_OBJ_LISTED)
        return rc;
    void* old = NULL;
    if (ht_get(slot->token->objects, handle, &old) != HT_OK)
        return ERR_MISSING;
    if (mode == KEEP_LISTED || (mode == REPLACE_PLACEHOLDER && !is_placeholder(old)))
        return ERR_OBJ_LISTED;
    rc = ht_put(slot->token->objects, handle, obj);
    if (rc != HT_OK)
        return rc;
    obj->refs++;
    obj->owner = session;
    obj_release(old);
    return ERR_OK;
}

/* Lists an object read from the card; one that is not taken is destroyed. */
static void list_read(pkcs11_session* session, pkcs11_slot* slot, pkcs11_obj* obj, CK_OBJECT_HANDLE handle)
{
    /* A re-read replaces placeholders: what could not be read before (a private file before the
     * login) shows as itself once it can be. Other objects keep what was first read. */
    if (list_token(session, slot, obj, handle, REPLACE_PLACEHOLDER) != ERR_OK)
        obj_destroy(obj);
}

CK_RV err2obj(pkcs11_session* session, pkcs11_slot* slot, CK_ULONG reference, uint64_t size,
              CK_OBJECT_HANDLE handle)
{
    pkcs11_obj* obj = NULL;
    CK_RV rv = placeholder(reference, size, &obj);
    if (rv != CKR_OK)
        return rv;
    const err_code rc = list_token(session, slot, obj, handle, KEEP_LISTED);
    if (rc != ERR_OK)
        obj_destroy(obj);
    return rc == ERR_OBJ_LISTED ? CKR_OK : rc;
}

CK_RV raw2obj(pkcs11_session* session, pkcs11_slot* slot, CK_ULONG reference, const uint8_t* blob, size_t length,
              bool token, pkcs11_obj** out, CK_OBJECT_HANDLE* handle)
{
    if (session == NULL || handle == NULL || (blob == NULL && length > 0))
        return CKR_ARGUMENTS_BAD;
    pkcs11_obj* obj = NULL;
    CK_RV rv = blob_object(reference, blob, length, token, &obj);
    if (rv != CKR_OK)
        return rv;
    const err_code rc = token ? list_token(session, slot, obj, *handle, KEEP_LISTED)
                              : obj_add_to_list(session, slot, obj, handle, false);
    if (rc != ERR_OK) {
        obj_destroy(obj);
        if (rc != ERR_OBJ_LISTED)
            return rc;
        /* The handle's first object stays listed and is the one handed out. */
        void* listed = NULL;
        (void)ht_get(slot->token->objects, *handle, &listed);
        obj = listed;
    }
    if (out != NULL)
        *out = obj;
    return CKR_OK;
}

/* ---- Enumeration ---------------------------------------------------------------------------- */

/* One key pair as the card gives it. */
typedef struct key_pair {
    int index;
    bool is_protected;
    uint8_t info[KEY_INFO_LENGTH];
    size_t info_length; /* 255 when the key information was read, else 0 */
    bool have_params;
    uint8_t param_set;
    int usage;
    int size;
} key_pair;

static void list_private_key(pkcs11_session* session, pkcs11_slot* slot, const key_pair* kp)
{
    const CK_ULONG ref = (CK_ULONG)kp->index;
    const CK_OBJECT_HANDLE handle = ref | OBJ_TAG_PRIVATE_KEY;
    if (!kp->have_params) {
        (void)err2obj(session, slot, ref, 0, handle);
        return;
    }
    pkcs11_obj* obj = NULL;
    CK_RV rv = blob_object(ref, kp->info, kp->info_length, true, &obj);
    if (rv == CKR_OK) {
        rv = obj_private_key_set(obj, ref, kp->param_set, (kp->usage & USAGE_SIGN) != 0,
                                 (kp->usage & USAGE_DERIVE) != 0, CK_TRUE);
        if (rv != CKR_OK)
            obj_destroy(obj);
    }
    if (rv != CKR_OK) {
        (void)err2obj(session, slot, ref, (uint64_t)kp->size, handle);
        return;
    }
    obj->size = (uint64_t)kp->size + kp->info_length;
    list_read(session, slot, obj, handle);
}

static void list_public_key(pkcs11_session* session, pkcs11_slot* slot, const key_pair* kp)
{
    const CK_ULONG ref = (CK_ULONG)kp->index;
    const CK_OBJECT_HANDLE handle = ref | OBJ_TAG_PUBLIC_KEY;
    uint8_t pub[PUBLIC_KEY_ROOM];
    size_t pub_length = sizeof(pub);
    if (!kp->have_params || inter_get_pub_key(&slot->token->conn, kp->index, pub, &pub_length) != 0) {
        (void)err2obj(session, slot, ref, 0, handle);
        return;
    }
    pkcs11_obj* obj = NULL;
    CK_RV rv = blob_object(ref, kp->info, kp->info_length, true, &obj);
    if (rv == CKR_OK) {
        rv = obj_public_key_set(obj, ref, kp->param_set, pub, pub_length, CK_TRUE,
                                kp->is_protected ? CK_TRUE : CK_FALSE);
        if (rv != CKR_OK)
            obj_destroy(obj);
    }
    if (rv != CKR_OK) {
        (void)err2obj(session, slot, ref, kp->info_length, handle);
        return;
    }
    obj->size = kp->info_length;
    list_read(session, slot, obj, handle);
}

static CK_RV enum_key_pairs(pkcs11_session* session, pkcs11_slot* slot)
{
    dev_ctx* token = slot->token;
    app_container_record* records = malloc(APP_KEY_ENTRIES * sizeof(*records));
    key_pair* kp = malloc(sizeof(*kp));
    if (records == NULL || kp == NULL) {
        free(records);
        free(kp);
        return CKR_HOST_MEMORY;
    }
    size_t count = APP_KEY_ENTRIES;
    const err_code rc = app_enum_keypairs(&token->conn, records, &count);
    /* The card's list from its last entry to its first, private key before public key. */
    for (size_t k = count; rc == ERR_OK && k-- > 0;) {
        memset(kp, 0, sizeof(*kp));
        kp->index = records[k].index;
        kp->is_protected = records[k].is_protected != 0;
        if (app_get_key_info(&token->conn, &token->config, kp->index, kp->info, sizeof(kp->info)) == ERR_OK)
            kp->info_length = sizeof(kp->info);
        kp->have_params = app_get_key_params(&token->conn, kp->index, &kp->param_set, &kp->usage, &kp->size) == 0;
        if (token->login_state == LOGIN_USER)
            list_private_key(session, slot, kp);
        list_public_key(session, slot, kp);
    }
    free(records);
    free(kp);
    return rc;
}

static CK_RV enum_data_files(pkcs11_session* session, pkcs11_slot* slot)
{
    dev_ctx* token = slot->token;
    app_data_record* records = malloc(APP_DATA_ENTRIES * sizeof(*records));
    if (records == NULL)
        return CKR_HOST_MEMORY;
    size_t count = APP_DATA_ENTRIES;
    const err_code rc = app_enum_data_files(&token->conn, &token->config, records, &count);
    for (size_t k = count; rc == ERR_OK && k-- > 0;) {
        const CK_ULONG n = records[k].number;
        const CK_OBJECT_HANDLE handle = n | OBJ_TAG_DATA;
        uint8_t* content = NULL;
        size_t length = 0;
        const err_code read = app_read_data_file(&token->conn, &token->config, (int)n, &content, &length);
        /* A file gone meanwhile is skipped, whichever way the layer below says "not found". */
        if (read == ERR_APP_NO_KEY_INFO || read == ERR_SW_FILE_NOT_FOUND) {
            free(content);
            continue;
        }
        pkcs11_obj* obj = NULL;
        if (read != ERR_OK)
            (void)err2obj(session, slot, n, 0, handle);
        else if (blob_object(n, content, length, true, &obj) != CKR_OK)
            (void)err2obj(session, slot, n, length, handle);
        else
            list_read(session, slot, obj, handle);
        free(content);
    }
    free(records);
    return rc;
}

CK_RV obj_enum(pkcs11_session* session, int kind)
{
    if (session == NULL)
        return CKR_ARGUMENTS_BAD;
    pkcs11_slot* slot = get_slot(session->slot_id);
    if (slot == NULL)
        return CKR_SLOT_ID_INVALID;
    if (kind == OBJS_NONE)
        return CKR_OK;
    dev_ctx* token = slot->token;
    if (token == NULL)
        return CKR_TOKEN_NOT_PRESENT;
    if (token->login_state == LOGIN_SO)
        return CKR_OK;
    if (token->objects == NULL) {
        const uint32_t rc = ht_init(&token->objects, HT_BUCKETS);
        if (rc != HT_OK)
            return rc;
    }
    CK_RV rv = CKR_OK;
    if (kind == OBJS_ALL || kind == OBJS_KEY_PAIRS)
        rv = enum_key_pairs(session, slot);
    if (rv == CKR_OK && (kind == OBJS_ALL || kind == OBJS_DATA_FILES))
        rv = enum_data_files(session, slot);
    return rv;
}

/* ---- Storing, deleting, writing back -------------------------------------------------------- */

/* The reference under a tagged CKA_OBJECT_ID; false without one of that tag. */
static bool tagged_reference(const pkcs11_obj* obj, CK_ULONG tag, CK_OBJECT_HANDLE* handle)
{
    CK_ULONG value = 0;
    if (!obj_attr_ulong(obj, AI_OBJECT_ID, &value) || (value & OBJ_TAG_MASK) != tag)
        return false;
    *handle = value;
    return true;
}

CK_RV obj_put_token(pkcs11_session* session, pkcs11_slot* slot, pkcs11_obj* obj, CK_OBJECT_HANDLE* handle)
{
    dev_ctx* token = slot->token;
    if (token == NULL)
        return ERR_MISSING;
    const bool is_private = obj_is_true(obj, AI_PRIVATE);
    if (is_private && session->login_state != LOGIN_USER)
        return CKR_USER_NOT_LOGGED_IN;
    CK_ULONG cls = 0;
    CK_RV rv = obj_attr_number(obj, AI_CLASS, &cls);
    if (rv != CKR_OK)
        return rv;
    if (cls > CKO_SECRET_KEY)
        return CKR_FUNCTION_REJECTED;
    CK_OBJECT_HANDLE listed = 0;
    uint8_t* blob = NULL;
    size_t length = 0;
    err_code rc = ERR_OK;
    switch (cls) {
    case CKO_PUBLIC_KEY:
        /* A card key pair's public key: nothing of its own on the card. */
        if (!tagged_reference(obj, OBJ_TAG_PUBLIC_KEY, &listed))
            return ERR_MISSING;
        break;
    case CKO_PRIVATE_KEY:
        if (session->login_state != LOGIN_USER)
            return CKR_USER_NOT_LOGGED_IN;
        rv = set_bool(obj, AI_PRIVATE, true);
        if (rv != CKR_OK)
            return rv;
        if (!tagged_reference(obj, OBJ_TAG_PRIVATE_KEY, &listed))
            return ERR_MISSING;
        rv = obj2raw(obj, &blob, &length, true);
        if (rv != CKR_OK)
            return rv;
        rc = app_set_key_info(&token->conn, &token->config, (int)(listed & OBJ_REF_MASK), blob, length,
                              is_private);
        break;
    default: {
        rv = obj2raw(obj, &blob, &length, false);
        if (rv != CKR_OK)
            return rv;
        int n = 0;
        rc = app_create_data_file(&token->conn, &token->config, blob, length, &n, is_private);
        listed = (CK_ULONG)n | OBJ_TAG_DATA;
        break;
    }
    }
    free(blob);
    if (rc != ERR_OK)
        return rc;
    rv = set_ulong(obj, AI_OBJECT_ID, listed & OBJ_REF_MASK);
    if (rv != CKR_OK)
        return rv;
    /* The card object was just made: an object the table still lists under its handle is stale. */
    rc = list_token(session, slot, obj, listed, REPLACE_LISTED);
    if (rc != ERR_OK)
        return rc;
    *handle = listed;
    return CKR_OK;
}

/* The class whose card action applies to a listed token object: a placeholder takes that of its
 * handle's kind; a class stored under a handle of another kind has none (-1). */
static CK_ULONG card_class(const pkcs11_obj* obj, CK_OBJECT_HANDLE handle, CK_RV* rv)
{
    CK_ULONG cls = 0;
    *rv = obj_attr_number(obj, AI_CLASS, &cls);
    const CK_ULONG tag = handle & OBJ_TAG_MASK;
    switch (cls) {
    case CKO_HW_FEATURE:
        return tag == OBJ_TAG_DATA ? CKO_DATA : tag == OBJ_TAG_PRIVATE_KEY ? CKO_PRIVATE_KEY : (CK_ULONG)-1;
    case CKO_DATA:
    case CKO_CERTIFICATE:
    case CKO_SECRET_KEY:
        return tag == OBJ_TAG_DATA ? CKO_DATA : (CK_ULONG)-1;
    case CKO_PRIVATE_KEY:
        return tag == OBJ_TAG_PRIVATE_KEY ? cls : (CK_ULONG)-1;
    case CKO_PUBLIC_KEY:
        return cls;
    default:
        return (CK_ULONG)-1;
    }
}

CK_RV token_del_obj(pkcs11_session* session, dev_ctx* token, CK_OBJECT_HANDLE handle)
{
    if (token == NULL)
        return CKR_TOKEN_NOT_PRESENT;
    pkcs11_obj* obj = NULL;
    CK_RV rv = obj_get(session, handle, &obj);
    if (rv != CKR_OK)
        return rv;
    if (!obj_is_true(obj, AI_TOKEN))
        return CKR_OK;
    const CK_ULONG cls = card_class(obj, handle, &rv);
    if (rv != CKR_OK)
        return rv;
    const int ref = (int)(handle & OBJ_REF_MASK);
    switch (cls) {
    case CKO_DATA:
        return app_remove_data_file(&token->conn, &token->config, ref);
    case CKO_PRIVATE_KEY:
        return app_deactivate_keypair(&token->conn, &token->config, ref);
    case CKO_PUBLIC_KEY:
        return CKR_OK; /* built from the key pair: nothing of its own on the card */
    default:
        return CKR_FUNCTION_REJECTED;
    }
}

CK_RV obj_write_back(pkcs11_session* session, CK_OBJECT_HANDLE handle, const pkcs11_obj* changed)
{
    pkcs11_slot* slot = get_slot(session->slot_id);
    if (slot == NULL || slot->token == NULL)
        return CKR_SLOT_ID_INVALID;
    dev_ctx* token = slot->token;
    pkcs11_obj* listed = NULL;
    CK_RV rv = obj_get(session, handle, &listed);
    if (rv != CKR_OK)
        return rv;
    const bool is_private = obj_is_true(changed, AI_PRIVATE);
    if (is_private && session->login_state != LOGIN_USER)
        return CKR_USER_NOT_LOGGED_IN;
    const CK_ULONG cls = card_class(changed, handle, &rv);
    if (rv != CKR_OK)
        return rv;
    if (cls == CKO_PUBLIC_KEY)
        return (handle & OBJ_TAG_MASK) == OBJ_TAG_PUBLIC_KEY ? CKR_FUNCTION_REJECTED : CKR_OK;
    if (cls != CKO_DATA && cls != CKO_PRIVATE_KEY)
        return CKR_FUNCTION_REJECTED;
    uint8_t* blob = NULL;
    size_t length = 0;
    rv = obj2raw(changed, &blob, &length, cls == CKO_PRIVATE_KEY);
    if (rv != CKR_OK)
        return rv;
    const int ref = (int)(handle & OBJ_REF_MASK);
    const err_code rc = cls == CKO_DATA
                            ? app_write_data_file(&token->conn, &token->config, ref, blob, length, is_private)
                            : app_update_key_info(&token->conn, &token->config, ref, blob, length);
    free(blob);
    return rc;
}

CK_RV obj_derive_priv_pub(pkcs11_session* session, int container, CK_OBJECT_HANDLE* handle, pkcs11_obj** out)
{
    if (session == NULL || handle == NULL)
        return CKR_ARGUMENTS_BAD;
    pkcs11_slot* slot = get_slot(session->slot_id);
    if (slot == NULL)
        return CKR_SLOT_ID_INVALID;
    dev_ctx* token = slot->token;
    if (token == NULL)
        return CKR_TOKEN_NOT_PRESENT;
    if (session->login_state != LOGIN_USER)
        return CKR_USER_NOT_LOGGED_IN;
    uint8_t info[KEY_INFO_LENGTH];
    if (app_get_key_info(&token->conn, &token->config, container, info, sizeof(info)) != ERR_OK)
        memset(info, 0, sizeof(info));
    uint8_t param_set = 0;
    err_code rc = app_get_key_params(&token->conn, container, &param_set, NULL, NULL);
    if (rc != ERR_OK)
        return rc;
    uint8_t pub[PUBLIC_KEY_ROOM];
    size_t pub_length = sizeof(pub);
    rc = inter_get_pub_key(&token->conn, container, pub, &pub_length);
    if (rc != ERR_OK)
        return rc;
    pkcs11_obj* obj = NULL;
    CK_RV rv = blob_object((CK_ULONG)container, info, sizeof(info), false, &obj);
    if (rv != CKR_OK)
        return rv;
    rv = obj_public_key_set(obj, (CK_ULONG)container, param_set, pub, pub_length, CK_FALSE, CK_TRUE);
    if (rv == CKR_OK)
        rv = obj_add_to_list(session, slot, obj, handle, false);
    if (rv != CKR_OK) {
        obj_destroy(obj);
        return rv;
    }
    obj->size = sizeof(info);
    if (out != NULL)
        *out = obj;
    return CKR_OK;
}
