/* Objects and their attributes, the attribute index, and listing objects under handles. */
#include "module/object.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto.h"
#include "module/session.h"
#include "module/slot.h"

ht_table* ck2internal = NULL;
pkcs11_obj* default_obj = NULL;

/* ---- Attribute records ---------------------------------------------------------------------- */

/* A heap record holding a copy of value; no value (NULL) for a null pointer or length 0. */
static CK_ATTRIBUTE* attr_new(CK_ATTRIBUTE_TYPE type, const void* value, CK_ULONG length)
{
    CK_ATTRIBUTE* attr = malloc(sizeof(*attr));
    if (attr == NULL)
        return NULL;
    attr->type = type;
    attr->pValue = NULL;
    attr->ulValueLen = length;
    if (value != NULL && length != 0) {
        attr->pValue = malloc(length);
        if (attr->pValue == NULL) {
            free(attr);
            return NULL;
        }
        memcpy(attr->pValue, value, length);
    }
    return attr;
}

static void attr_free(CK_ATTRIBUTE* attr)
{
    if (attr == NULL)
        return;
    if (attr->pValue != NULL)
        secure_set(attr->pValue, 0, attr->ulValueLen);
    free(attr->pValue);
    free(attr);
}

/* Puts a record at an index in place of the old one, which is freed. On failure the old stays. */
static CK_RV attr_install(pkcs11_obj* obj, uint32_t index, CK_ATTRIBUTE* attr)
{
    uint32_t rc = ht_put(obj->attrs, attr->type, attr);
    if (rc != HT_OK) {
        attr_free(attr);
        return rc;
    }
    CK_ATTRIBUTE* old = obj->slots[index];
    obj->slots[index] = attr;
    if (old != NULL && old != attr)
        attr_free(old);
    return CKR_OK;
}

static bool attr_equal(const CK_ATTRIBUTE* attr, CK_ATTRIBUTE_TYPE type, const void* value, CK_ULONG length)
{
    if (attr->type != type || attr->ulValueLen != length)
        return false;
    if (attr->pValue == NULL || value == NULL || length == 0)
        return (attr->pValue == NULL) == (value == NULL || length == 0);
    return memcmp(attr->pValue, value, length) == 0;
}

/* ---- The attribute index -------------------------------------------------------------------- */

CK_RV obj_attr_index(CK_ATTRIBUTE_TYPE type, uint32_t* index)
{
    void* cell = NULL;
    uint32_t rc = ht_get(ck2internal, type, &cell);
    if (rc != HT_OK)
        return rc;
    *index = *(const uint32_t*)cell;
    return CKR_OK;
}

static void free_index(void)
{
    if (ck2internal == NULL)
        return;
    /* Walks the chains directly: releasing must not allocate an iterator. */
    for (uint64_t b = 0; b < ck2internal->bucket_count; ++b)
        for (ht_node* node = ck2internal->buckets[b]; node != NULL; node = node->next)
            free(node->value);
    ht_destroy(&ck2internal);
}

CK_RV objs_init(void)
{
    if (ck2internal != NULL || default_obj != NULL)
        return CKR_GENERAL_ERROR;
    CK_RV rv = ht_init(&ck2internal, HT_BUCKETS_ATTR_INDEX);
    /* Built in row order: a later row of the same type replaces an earlier one (0x180 -> 62). */
    for (uint32_t i = 0; rv == CKR_OK && i < ATTR_COUNT; ++i) {
        void* old = NULL;
        uint32_t* cell = malloc(sizeof(*cell));
        if (cell == NULL) {
            rv = CKR_HOST_MEMORY;
            break;
        }
        *cell = attrib_xlate[i].index;
        if (ht_get(ck2internal, attrib_xlate[i].type, &old) != HT_OK)
            old = NULL;
        rv = ht_put(ck2internal, attrib_xlate[i].type, cell);
        if (rv != CKR_OK)
            free(cell);
        else
            free(old);
    }
    if (rv == CKR_OK)
        rv = obj_create(&default_obj);
    if (rv == CKR_OK)
        rv = obj_template(default_obj, default_attrs.attrs, default_attrs.count);
    if (rv != CKR_OK)
        objs_finalize();
    return rv;
}

void objs_finalize(void)
{
    if (default_obj != NULL)
        obj_destroy(default_obj);
    default_obj = NULL;
    free_index();
}

/* ---- Objects -------------------------------------------------------------------------------- */

const CK_ATTRIBUTE* obj_attr(const pkcs11_obj* obj, uint32_t index)
{
    return obj != NULL && index < ATTR_COUNT ? obj->slots[index] : NULL;
}

bool obj_attr_ulong(const pkcs11_obj* obj, uint32_t index, CK_ULONG* value)
{
    const CK_ATTRIBUTE* attr = obj_attr(obj, index);
    if (attr == NULL || attr->pValue == NULL || attr->ulValueLen != sizeof(CK_ULONG))
        return false;
    memcpy(value, attr->pValue, sizeof(CK_ULONG));
    return true;
}

bool obj_attr_bool(const pkcs11_obj* obj, uint32_t index, CK_BBOOL* value)
{
    const CK_ATTRIBUTE* attr = obj_attr(obj, index);
    if (attr == NULL || attr->pValue == NULL || attr->ulValueLen != sizeof(CK_BBOOL))
        return false;
    *value = *(const CK_BBOOL*)attr->pValue;
    return true;
}

CK_RV obj_create(pkcs11_obj** obj)
{
    if (obj == NULL)
        return CKR_GENERAL_ERROR;
    *obj = NULL;
    pkcs11_obj* made = calloc(1, sizeof(*made));
    if (made == NULL)
        return CKR_HOST_MEMORY;
    uint32_t rc = ht_init(&made->attrs, HT_BUCKETS);
    if (rc != HT_OK) {
        free(made);
        return rc;
    }
    *obj = made;
    return CKR_OK;
}

CK_RV obj_destroy(pkcs11_obj* obj)
{
    if (obj == NULL || obj->attrs == NULL)
        return CKR_GENERAL_ERROR;
    for (uint32_t i = 0; i < ATTR_COUNT; ++i)
        attr_free(obj->slots[i]);
    ht_destroy(&obj->attrs);
    free(obj);
    return CKR_OK;
}

err_code int_attr_get_value(const pkcs11_obj* obj, uint32_t index, void* buffer, CK_ULONG* length)
{
    const CK_ATTRIBUTE* attr = obj_attr(obj, index);
    if (attr == NULL)
        return CKR_ATTRIBUTE_TYPE_INVALID;
    if (attr->pValue == NULL)
        return CKR_ATTRIBUTE_VALUE_INVALID;
    if (buffer == NULL && length == NULL)
        return CKR_OK;
    if (length == NULL)
        return ERR_MISSING;
    if (buffer == NULL) {
        *length = attr->ulValueLen;
        return CKR_OK;
    }
    if (*length < attr->ulValueLen) {
        *length = attr->ulValueLen;
        return CKR_BUFFER_TOO_SMALL;
    }
    memcpy(buffer, attr->pValue, attr->ulValueLen);
    *length = attr->ulValueLen;
    return CKR_OK;
}

CK_RV int_attr_set_value(pkcs11_obj* obj, uint32_t index, const void* value, CK_ULONG length)
{
    if (index >= ATTR_COUNT)
        return CKR_ATTRIBUTE_TYPE_INVALID;
    if (obj == NULL || obj->attrs == NULL)
        return CKR_GENERAL_ERROR;
    CK_ATTRIBUTE* attr = attr_new(attrib_xlate[index].type, value, length);
    if (attr == NULL)
        return CKR_HOST_MEMORY;
    return attr_install(obj, index, attr);
}

CK_RV int_attr_value_once(pkcs11_obj* obj, uint32_t index, const void* value, CK_ULONG length)
{
    if (index >= ATTR_COUNT)
        return CKR_ATTRIBUTE_TYPE_INVALID;
    const CK_ATTRIBUTE* old = obj_attr(obj, index);
    if (old != NULL && !attr_equal(old, attrib_xlate[index].type, value, length))
        return CKR_TEMPLATE_INCONSISTENT;
    return int_attr_set_value(obj, index, value, length);
}

CK_RV obj_template(pkcs11_obj* obj, const CK_ATTRIBUTE* templ, CK_ULONG count)
{
    if (count == 0)
        return CKR_OK;
    if (obj == NULL || obj->attrs == NULL || templ == NULL)
        return CKR_GENERAL_ERROR;
    for (CK_ULONG i = 0; i < count; ++i) {
        const CK_ATTRIBUTE* entry = &templ[i];
        if (entry->type == CKA_CLASS && entry->ulValueLen == sizeof(CK_ULONG)) {
            CK_ULONG cls = 0;
            if (entry->pValue != NULL)
                memcpy(&cls, entry->pValue, sizeof(cls));
            if (entry->pValue == NULL || (cls & 0x80000000UL) != 0)
                return CKR_ATTRIBUTE_VALUE_INVALID;
        }
        uint32_t index = 0;
        CK_RV rv = obj_attr_index(entry->type, &index);
        if (rv != CKR_OK)
            return rv;
        CK_ATTRIBUTE* attr = attr_new(entry->type, entry->pValue, entry->ulValueLen);
        if (attr == NULL)
            return CKR_HOST_MEMORY;
        rv = attr_install(obj, index, attr);
        if (rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

CK_RV obj_merge(pkcs11_obj* target, const pkcs11_obj* source)
{
    if (target == NULL || source == NULL || target->attrs == NULL)
        return CKR_GENERAL_ERROR;
    for (uint32_t i = 0; i < ATTR_COUNT; ++i) {
        const CK_ATTRIBUTE* from = source->slots[i];
        if (from == NULL || target->slots[i] != NULL)
            continue;
        CK_ATTRIBUTE* attr = attr_new(from->type, from->pValue, from->ulValueLen);
        if (attr == NULL)
            return CKR_HOST_MEMORY;
        CK_RV rv = attr_install(target, i, attr);
        if (rv != CKR_OK)
            return rv;
    }
    return CKR_OK;
}

CK_RV add_default_attributes(pkcs11_obj* obj, const CK_ATTRIBUTE* templ, CK_ULONG count)
{
    pkcs11_obj* defaults = NULL;
    CK_RV rv = obj_create(&defaults);
    if (rv == CKR_OK)
        rv = obj_template(defaults, templ, count);
    if (rv == CKR_OK)
        rv = obj_merge(obj, defaults);
    if (defaults != NULL)
        obj_destroy(defaults);
    return rv;
}

/* ---- Builders ------------------------------------------------------------------------------- */

/* One attribute a builder sets: the bytes at value, of length bytes. */
typedef struct attr_step {
    uint32_t index;
    const void* value;
    CK_ULONG length;
} attr_step;

/* Steps of CK_ULONG (8 bytes) and CK_BBOOL (1 byte) values; the literals live in the caller's block. */
#define ULONG_STEP(index, v) {index, &(CK_ULONG){(CK_ULONG)(v)}, sizeof(CK_ULONG)}
#define BOOL_STEP(index, v) {index, &(CK_BBOOL){(CK_BBOOL)(v)}, sizeof(CK_BBOOL)}
#define STEP_COUNT(steps) (sizeof(steps) / sizeof((steps)[0]))

/*
 * Sets the steps in order with int_attr_value_once, so a value the object already holds from a
 * template or the card that differs fails the build; then adds default_attrs and the class's own
 * defaults where attributes are still absent. The first failure ends the build.
 */
static CK_RV build(pkcs11_obj* obj, const attr_step* steps, size_t count, const obj_defaults* own)
{
    for (size_t i = 0; i < count; ++i) {
        CK_RV rv = int_attr_value_once(obj, steps[i].index, steps[i].value, steps[i].length);
        if (rv != CKR_OK)
            return rv;
    }
    if (own == NULL)
        return CKR_OK;
    CK_RV rv = add_default_attributes(obj, default_attrs.attrs, default_attrs.count);
    if (rv == CKR_OK)
        rv = add_default_attributes(obj, own->attrs, own->count);
    return rv;
}

/* The GOST R 34.10 key facts of a card parameter-set number. */
typedef struct gost_key_params {
    const uint8_t* oid;
    CK_ULONG oid_length;
    int is_512;
    CK_KEY_TYPE key_type;
    uint32_t params_index; /* CKA_GOSTR3410_PARAMS, or the 512-bit attribute */
    CK_ULONG bits;
} gost_key_params;

static CK_RV gost_params(uint8_t card_param, gost_key_params* p)
{
    if (dev2params(card_param, &p->oid, &p->oid_length, &p->is_512) != CKR_OK)
        return CKR_KEY_TYPE_INCONSISTENT;
    p->key_type = p->is_512 ? CKK_GOSTR3410_512 : CKK_GOSTR3410;
    p->params_index = p->is_512 ? AI_GOSTR3410_512_PARAMS : AI_GOSTR3410_PARAMS;
    p->bits = p->is_512 ? 512 : 256;
    return CKR_OK;
}

CK_RV obj_private_key_set(pkcs11_obj* obj, CK_ULONG reference, uint8_t card_param, CK_BBOOL sign,
                          CK_BBOOL derive, CK_BBOOL is_private)
{
    gost_key_params p;
    if (gost_params(card_param, &p) != CKR_OK)
        return CKR_KEY_TYPE_INCONSISTENT;
    const attr_step steps[] = {
        ULONG_STEP(AI_CLASS, CKO_PRIVATE_KEY),
        BOOL_STEP(AI_TOKEN, CK_TRUE),
        BOOL_STEP(AI_PRIVATE, is_private),
        BOOL_STEP(AI_LOCAL, CK_TRUE),
        BOOL_STEP(AI_MODIFIABLE, CK_TRUE),
        BOOL_STEP(AI_NEVER_EXTRACTABLE, CK_TRUE),
        BOOL_STEP(AI_EXTRACTABLE, CK_FALSE),
        BOOL_STEP(AI_ALWAYS_SENSITIVE, CK_TRUE),
        ULONG_STEP(AI_KEY_TYPE, p.key_type),
        BOOL_STEP(AI_SIGN, sign),
        BOOL_STEP(AI_DERIVE, derive),
        {p.params_index, p.oid, p.oid_length},
        ULONG_STEP(AI_VALUE_BITS, p.bits),
        ULONG_STEP(AI_VALUE_LEN, p.bits / 8),
        ULONG_STEP(AI_OBJECT_ID, reference),
        BOOL_STEP(AI_COPYABLE, CK_FALSE),
        BOOL_STEP(AI_DESTROYABLE, CK_TRUE),
    };
    return build(obj, steps, STEP_COUNT(steps), &default_privkey_attrs);
}

CK_RV obj_public_key_set(pkcs11_obj* obj, CK_ULONG reference, uint8_t card_param, const uint8_t* public_key,
                         CK_ULONG public_key_length, CK_BBOOL token, CK_BBOOL is_private)
{
    gost_key_params p;
    if (gost_params(card_param, &p) != CKR_OK)
        return CKR_KEY_TYPE_INCONSISTENT;
    /* X and Y of the parameter set's size: checked before anything is set. */
    if (public_key == NULL || public_key_length != p.bits / 4)
        return CKR_KEY_TYPE_INCONSISTENT;
    const attr_step steps[] = {
        ULONG_STEP(AI_CLASS, CKO_PUBLIC_KEY),
        BOOL_STEP(AI_TOKEN, token),
        BOOL_STEP(AI_PRIVATE, is_private),
        BOOL_STEP(AI_LOCAL, token),
        BOOL_STEP(AI_MODIFIABLE, CK_TRUE),
        ULONG_STEP(AI_KEY_TYPE, p.key_type),
        BOOL_STEP(AI_VERIFY, CK_TRUE),
        {p.params_index, p.oid, p.oid_length},
        ULONG_STEP(AI_VALUE_BITS, p.bits),
        ULONG_STEP(AI_VALUE_LEN, public_key_length),
        {AI_VALUE, public_key, public_key_length},
        ULONG_STEP(AI_OBJECT_ID, reference),
        BOOL_STEP(AI_VERIFY_RECOVER, CK_FALSE),
        BOOL_STEP(AI_COPYABLE, CK_FALSE),
        BOOL_STEP(AI_DESTROYABLE, CK_TRUE),
    };
    return build(obj, steps, STEP_COUNT(steps), &default_pubkey_attrs);
}

CK_RV obj_session_key_set(pkcs11_obj* obj, CK_KEY_TYPE key_type, CK_ULONG value_bits, key_handle key,
                          CK_BBOOL local)
{
    const attr_step steps[] = {
        ULONG_STEP(AI_CLASS, CKO_SECRET_KEY),
        BOOL_STEP(AI_TOKEN, CK_FALSE),
        BOOL_STEP(AI_PRIVATE, CK_TRUE),
        BOOL_STEP(AI_MODIFIABLE, CK_FALSE),
        BOOL_STEP(AI_SENSITIVE, CK_TRUE),
        ULONG_STEP(AI_KEY_TYPE, key_type),
        BOOL_STEP(AI_LOCAL, local),
        BOOL_STEP(AI_ENCRYPT, CK_TRUE),
        BOOL_STEP(AI_DECRYPT, CK_TRUE),
        ULONG_STEP(AI_VALUE_BITS, value_bits),
        ULONG_STEP(AI_OBJECT_ID, key),
        BOOL_STEP(AI_COPYABLE, CK_FALSE),
        BOOL_STEP(AI_DESTROYABLE, CK_TRUE),
        BOOL_STEP(AI_ALWAYS_SENSITIVE, CK_TRUE),
    };
    const CK_RV rv = build(obj, steps, STEP_COUNT(steps), &default_secret_key_attrs);
    if (obj != NULL)
        obj->library_key = rv == CKR_OK;
    return rv;
}

bool obj_library_key(const pkcs11_obj* obj, key_handle* key)
{
    CK_ULONG handle = 0;
    if (obj == NULL || !obj->library_key || !obj_attr_ulong(obj, AI_OBJECT_ID, &handle))
        return false;
    *key = (key_handle)handle;
    return true;
}

CK_RV obj_domain_set(pkcs11_obj* obj, CK_KEY_TYPE key_type, const uint8_t* value, CK_ULONG length)
{
    /* An RSA object holds a public exponent; the others the DER of their parameter set's OID. */
    const attr_step steps[] = {
        ULONG_STEP(AI_CLASS, CKO_DOMAIN_PARAMETERS),
        BOOL_STEP(AI_MODIFIABLE, CK_FALSE),
        ULONG_STEP(AI_KEY_TYPE, key_type),
        {key_type == CKK_RSA ? AI_PUBLIC_EXPONENT : AI_OBJECT_ID, value, length},
    };
    return build(obj, steps, STEP_COUNT(steps), NULL);
}

/* ---- Handles -------------------------------------------------------------------------------- */

CK_RV obj_get(const pkcs11_session* session, CK_OBJECT_HANDLE handle, pkcs11_obj** obj)
{
    if (session == NULL || obj == NULL)
        return CKR_ARGUMENTS_BAD;
    const pkcs11_slot* slot = get_slot(session->slot_id);
    if (slot == NULL)
        return CKR_SLOT_ID_INVALID;
    void* found = NULL;
    if (slot->token != NULL) {
        if (slot->token->objects == NULL)
            return CKR_OBJECT_HANDLE_INVALID;
        if (ht_get(slot->token->objects, handle, &found) == HT_OK) {
            *obj = found;
            return CKR_OK;
        }
    }
    uint32_t rc = ht_get(session->objects, handle, &found);
    if (rc != HT_OK)
        return rc;
    *obj = found;
    return CKR_OK;
}

/* Session-object handles are tried at most this often (every value below 2^30). */
#define HANDLE_TRIES 0x40000000UL

err_code obj_add_to_list(pkcs11_session* session, pkcs11_slot* slot, pkcs11_obj* obj, CK_OBJECT_HANDLE* handle,
                         bool token)
{
    if (session == NULL || obj == NULL || handle == NULL)
        return ERR_MISSING;
    ht_table* table;
    if (token) {
        if (slot == NULL || slot->token == NULL)
            return ERR_MISSING;
        if (slot->token->objects == NULL) {
            uint32_t rc = ht_init(&slot->token->objects, HT_BUCKETS);
            if (rc != HT_OK)
                return rc;
        }
        table = slot->token->objects;
        /* The object already listed stays; the caller keeps and destroys the new one. */
        if (ht_exists(table, *handle) == HT_OK)
            return ERR_OBJ_LISTED;
    } else {
        table = session->objects;
        CK_OBJECT_HANDLE drawn = 0;
        CK_ULONG tries = 0;
        /* 0 is CK_INVALID_HANDLE: the counter passes through it but no object gets it. */
        do {
            if (tries++ == HANDLE_TRIES)
                return (err_code)CKR_VENDOR_NO_FREE_HANDLE;
            drawn = ht_next_handle();
        } while (drawn == CK_INVALID_HANDLE || ht_exists(table, drawn) == HT_OK);
        *handle = drawn;
    }
    uint32_t rc = ht_put(table, *handle, obj);
    if (rc != HT_OK)
        return rc;
    obj->refs++;
    obj->owner = session;
    return ERR_OK;
}

CK_RV obj_put(pkcs11_session* session, pkcs11_obj* obj, CK_OBJECT_HANDLE* handle)
{
    if (session == NULL || obj == NULL || handle == NULL)
        return CKR_ARGUMENTS_BAD;
    pkcs11_slot* slot = get_slot(session->slot_id);
    if (slot == NULL)
        return CKR_SLOT_ID_INVALID;
    if (obj_is_true(obj, AI_TOKEN))
        return obj_put_token(session, slot, obj, handle);
    return err2ret(obj_add_to_list(session, slot, obj, handle, false), 0);
}

void obj_release(pkcs11_obj* obj)
{
    if (obj->refs > 0)
        obj->refs--;
    if (obj->refs == 0)
        obj_destroy(obj);
}

void obj_swap_attributes(pkcs11_obj* a, pkcs11_obj* b)
{
    ht_table* attrs = a->attrs;
    a->attrs = b->attrs;
    b->attrs = attrs;
    for (uint32_t i = 0; i < ATTR_COUNT; ++i) {
        CK_ATTRIBUTE* slot = a->slots[i];
        a->slots[i] = b->slots[i];
        b->slots[i] = slot;
    }
}

CK_RV obj_attr_number(const pkcs11_obj* obj, uint32_t index, CK_ULONG* value)
{
    const CK_ATTRIBUTE* attr = obj_attr(obj, index);
    if (attr == NULL)
        return CKR_ATTRIBUTE_TYPE_INVALID;
    if (attr->ulValueLen > sizeof(CK_ULONG))
        return CKR_BUFFER_TOO_SMALL;
    if (attr->pValue == NULL || (attr->ulValueLen != 4 && attr->ulValueLen != 8))
        return CKR_ATTRIBUTE_VALUE_INVALID;
    if (attr->ulValueLen == 4) {
        uint32_t narrow = 0;
        memcpy(&narrow, attr->pValue, sizeof(narrow));
        *value = narrow;
    } else {
        memcpy(value, attr->pValue, sizeof(*value));
    }
    return CKR_OK;
}

bool obj_is_true(const pkcs11_obj* obj, uint32_t index)
{
    CK_BBOOL value = CK_FALSE;
    return obj_attr_bool(obj, index, &value) && value != CK_FALSE;
}

/* A session secret key's library key goes with its listing, whatever the library answers. Any other
 * object's CKA_OBJECT_ID (a token secret key's file number, a value from a template) names no
 * library key. */
static void clear_secret_of(const pkcs11_obj* obj)
{
    key_handle key = 0;
    if (obj_library_key(obj, &key))
        clear_secret(key);
}

void obj_table_release(ht_table** table)
{
    if (table == NULL || *table == NULL)
        return;
    /* The nodes are walked in place, without an iterator to allocate; the table goes after. */
    for (uint64_t b = 0; b < (*table)->bucket_count; ++b) {
        for (ht_node* node = (*table)->buckets[b]; node != NULL; node = node->next) {
            if (node->value != NULL) {
                clear_secret_of(node->value);
                obj_release(node->value);
                node->value = NULL;
            }
        }
    }
    ht_destroy(table);
}

static CK_RV end_search(pkcs11_session* session, void* arg)
{
    (void)arg;
    obj_find_free(session);
    return CKR_OK;
}

void obj_find_end_slot(CK_SLOT_ID slot_id)
{
    (void)for_slot_sessions(slot_id, end_search, NULL);
}

CK_RV obj_remove(pkcs11_session* session, CK_OBJECT_HANDLE handle, bool delete_on_card)
{
    if (session == NULL)
        return CKR_ARGUMENTS_BAD;
    pkcs11_slot* slot = get_slot(session->slot_id);
    if (slot == NULL)
        return CKR_SLOT_ID_INVALID;
    pkcs11_obj* obj = NULL;
    CK_RV rv = obj_get(session, handle, &obj);
    if (rv != CKR_OK)
        return rv;
    const bool token = obj_is_true(obj, AI_TOKEN);
    ht_table* table = session->objects;
    if (token) {
        if (slot->token == NULL)
            return err2ret(ERR_MISSING, 0);
        if (delete_on_card) {
            rv = token_del_obj(session, slot->token, handle);
            if (rv != CKR_OK)
                return rv;
        }
        table = slot->token->objects;
    }
    clear_secret_of(obj);
    rv = ht_remove(table, handle);
    if (rv != CKR_OK)
        return rv;
    obj_release(obj);
    /* Searches over the slot's tables end; those of other slots run under other locks and see
     * neither table. */
    if (delete_on_card || !token) {
        obj_find_free(session);
        obj_find_end_slot(session->slot_id);
    }
    return CKR_OK;
}
