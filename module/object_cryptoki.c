/* The Cryptoki object functions: creating, copying, destroying, reading, changing and finding. */
#include <stdlib.h>
#include <string.h>

#include "module/function.h"
#include "module/object.h"
#include "module/session.h"
#include "module/slot.h"

/* The object search of a session. */
typedef struct obj_find_state {
    /* Iterates the token's table while phase is 0 and the session's table while phase is 1;
       find_next destroys it and opens a new one when it switches tables. */
    ht_iter* it;         /* over the table being searched; NULL once it ran out */
    pkcs11_obj* templ;   /* the search template */
    /* find_init starts at 0 when the slot has a token and at 1 when it has none; find_next moves
       from 0 to 1 once the token's iterator runs out. */
    int phase;           /* 0: the token's objects, 1: the session's own */
    /* Set only when the template pointer is NULL, so kind_of asks for all card objects; templ is
       still created, and an empty templ matches every object. */
    int match_all;       /* started without a template */
} obj_find_state;

/* Accepts a NULL session or one without a search and then does nothing. It releases the iterator
   and the template, then clears session->find so that a new C_FindObjectsInit is not refused with
   CKR_OPERATION_ACTIVE; find_init also calls it to drop a half-built search. */
void obj_find_free(pkcs11_session* session)
{
    obj_find_state* find = session != NULL ? session->find : NULL;
    if (find == NULL)
        return;
    ht_iter_destroy(find->it);
    if (find->templ != NULL)
        obj_destroy(find->templ);
    free(find);
    session->find = NULL;
}

/* The end of every object function: the slot lock goes and the status reaches the caller. */
static CK_RV leave(const pkcs11_session* session, CK_RV rv)
{
    /* Every exported function that got a session from session_enter returns through here, and the
       status goes through err2ret as an err_code first; the early returns taken when session_enter
       fails must not call it. */
    return session_leave(session, err2ret((err_code)rv, 0));
}

/* ---- C_CreateObject, C_CopyObject -------------------------------------------------------------- */

/* Attributes that a certificate type needs, and its own defaults. */
typedef struct cert_rule {
    CK_CERTIFICATE_TYPE type;
    /* Two attribute indexes that must both be present in the template, otherwise the certificate
       is CKR_TEMPLATE_INCOMPLETE. */
    uint32_t needs[2];
    const obj_defaults* defaults;
} cert_rule;

/* Looked up by CKA_CERTIFICATE_TYPE; a type not listed here gets no required attributes and only
   the general certificate defaults. */
static const cert_rule CERT_RULES[] = {
    {CKC_X_509, {AI_SUBJECT, AI_VALUE}, &default_x509_attrs},
    {CKC_X_509_ATTR_CERT, {AI_OWNER, AI_VALUE}, &default_x509_attr_attrs},
    {CKC_WTLS, {AI_SUBJECT, AI_VALUE}, &default_wtls_attrs},
};

static CK_RV add_defaults(pkcs11_obj* obj, const obj_defaults* defaults)
{
    return add_default_attributes(obj, defaults->attrs, defaults->count);
}

/* A missing CKA_CERTIFICATE_TYPE passes through as CKR_ATTRIBUTE_TYPE_INVALID, and any other read
   failure becomes CKR_ATTRIBUTE_VALUE_INVALID. Example: CKC_X_509 with CKA_VALUE but no
   CKA_SUBJECT gives CKR_TEMPLATE_INCOMPLETE before any default is added. The type's own defaults
   are added before default_certificate_attrs. */
static CK_RV certificate_step(pkcs11_obj* obj)
{
    CK_ULONG type = 0;
    CK_RV rv = obj_attr_number(obj, AI_CERTIFICATE_TYPE, &type);
    if (rv != CKR_OK)
        return rv == CKR_ATTRIBUTE_TYPE_INVALID ? rv : CKR_ATTRIBUTE_VALUE_INVALID;
    for (size_t i = 0; i < sizeof(CERT_RULES) / sizeof(CERT_RULES[0]); ++i) {
        if (CERT_RULES[i].type != type)
            continue;
        if (obj_attr(obj, CERT_RULES[i].needs[0]) == NULL || obj_attr(obj, CERT_RULES[i].needs[1]) == NULL)
            return CKR_TEMPLATE_INCOMPLETE;
        rv = add_defaults(obj, CERT_RULES[i].defaults);
        if (rv != CKR_OK)
            return rv;
    }
    return add_defaults(obj, &default_certificate_attrs);
}

/* A public key with CKA_TOKEN true is refused, so only session public keys are created here. GOST
   R 34.10 needs CKA_VALUE and CKA_GOSTR3410_PARAMS; the 512-bit type needs CKA_VALUE and either of
   its two parameter attributes. */
static CK_RV public_key_step(pkcs11_obj* obj)
{
    if (obj_is_true(obj, AI_TOKEN))
        return CKR_FUNCTION_REJECTED;
    CK_ULONG type = 0;
    CK_RV rv = obj_attr_number(obj, AI_KEY_TYPE, &type);
    if (rv != CKR_OK)
        return rv == CKR_ATTRIBUTE_TYPE_INVALID ? rv : CKR_ATTRIBUTE_VALUE_INVALID;
    const bool has_value = obj_attr(obj, AI_VALUE) != NULL;
    if (type == CKK_GOSTR3410 && (!has_value || obj_attr(obj, AI_GOSTR3410_PARAMS) == NULL))
        return CKR_TEMPLATE_INCOMPLETE;
    if (type == CKK_GOSTR3410_512 && (!has_value || (obj_attr(obj, AI_GOSTR3410_PARAMS) == NULL &&
                                                     obj_attr(obj, AI_GOSTR3410_512_PARAMS) == NULL)))
        return CKR_TEMPLATE_INCOMPLETE;
    return add_defaults(obj, &default_pubkey_attrs);
}

/* The template is applied first and default_obj merged after it, so CKA_CLASS and CKA_TOKEN are
   read from the merged object. A token object needs a login, private and secret keys are refused,
   and other classes pass unchanged. */
static CK_RV create_object(pkcs11_session* session, const CK_ATTRIBUTE* templ, CK_ULONG count, pkcs11_obj* obj)
{
    CK_RV rv = obj_template(obj, templ, count);
    if (rv == CKR_OK)
        rv = obj_merge(obj, default_obj);
    if (rv != CKR_OK)
        return rv;
    CK_ULONG cls = 0;
    rv = obj_attr_number(obj, AI_CLASS, &cls);
    if (rv != CKR_OK)
        return rv;
    const bool token = obj_is_true(obj, AI_TOKEN);
    if (token && session->login_state == LOGIN_PUBLIC)
        return CKR_USER_NOT_LOGGED_IN;
    switch (cls) {
    case CKO_DATA:
        rv = add_defaults(obj, &default_data_attrs);
        break;
    case CKO_CERTIFICATE:
        rv = certificate_step(obj);
        break;
    case CKO_PUBLIC_KEY:
        rv = public_key_step(obj);
        break;
    case CKO_PRIVATE_KEY:
    case CKO_SECRET_KEY:
        rv = CKR_FUNCTION_REJECTED;
        break;
    default:
        break; /* the store refuses what it cannot keep */
    }
    if (rv != CKR_OK)
        return rv;
    /* When the template leaves CKA_PRIVATE out, it follows CKA_TOKEN: token objects become private
       and session objects public. */
    if (obj_attr(obj, AI_PRIVATE) == NULL) {
        const CK_BBOOL is_private = token ? CK_TRUE : CK_FALSE;
        rv = int_attr_set_value(obj, AI_PRIVATE, &is_private, sizeof(is_private));
        if (rv != CKR_OK)
            return rv;
    }
    /* Catches a session object that the template itself marked private while nobody is logged in;
       the token case was already refused above. */
    if (obj_is_true(obj, AI_PRIVATE) && session->login_state == LOGIN_PUBLIC)
        return CKR_USER_NOT_LOGGED_IN;
    /* A created object may not claim CKA_LOCAL. */
    if (obj_is_true(obj, AI_LOCAL))
        return CKR_TEMPLATE_INCONSISTENT;
    return CKR_OK;
}

/* Stores a new object; any failure destroys it. */
static CK_RV put_new(pkcs11_session* session, pkcs11_obj* obj, CK_RV rv, CK_OBJECT_HANDLE* handle)
{
    /* Takes the building step's status, so that one path destroys the object on either a building
       failure or an obj_put failure. The handle is written only on success, and size is cleared
       before storing. */
    if (rv == CKR_OK) {
        obj->size = 0;
        CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
        rv = obj_put(session, obj, &made);
        if (rv == CKR_OK)
            *handle = made;
    }
    if (rv != CKR_OK)
        obj_destroy(obj);
    return rv;
}

/* A read-only session may store token objects too: the card applies its own access rules, and
 * the object flags CKA_MODIFIABLE, CKA_COPYABLE and CKA_DESTROYABLE are not consulted. */
VARDO_EXPORT CK_RV C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                                  CK_OBJECT_HANDLE_PTR phObject)
{
    pkcs11_session* session = NULL;
    /* The second argument of session_enter is the condition that the arguments are valid; unlike
       the copy and search functions, an empty template is not accepted here. */
    CK_RV rv = session_enter(hSession, pTemplate != NULL && ulCount != 0 && phObject != NULL, &session);
    if (rv != CKR_OK)
        return rv;
    /* The session's own object table is created on the first C_CreateObject if it does not exist
       yet. */
    if (session->objects == NULL)
        rv = ht_init(&session->objects, HT_BUCKETS);
    pkcs11_obj* obj = NULL;
    if (rv == CKR_OK)
        rv = obj_create(&obj);
    if (rv == CKR_OK)
        rv = put_new(session, obj, create_object(session, pTemplate, ulCount, obj), phObject);
    return leave(session, rv);
}

/* Whether a template entry holds the bytes the source already has (an attribute without value
 * matches an entry without value of the same length). */
static bool same_as_source(const pkcs11_obj* source, uint32_t index, const CK_ATTRIBUTE* entry)
{
    /* Example: both entries of length 0 match whatever their pointers; with length 5 and one
       pointer NULL, they match only if both are NULL; otherwise the bytes are compared. */
    const CK_ATTRIBUTE* have = obj_attr(source, index);
    if (have == NULL || have->ulValueLen != entry->ulValueLen)
        return false;
    if (entry->ulValueLen == 0)
        return true;
    if (have->pValue == NULL || entry->pValue == NULL)
        return have->pValue == entry->pValue;
    return memcmp(have->pValue, entry->pValue, entry->ulValueLen) == 0;
}

/*
 * A copy's template may change only what C_SetAttributeValue may change on the source, and where
 * the copy lives (CKA_TOKEN, CKA_PRIVATE); an entry that repeats the source's value changes nothing.
 * Class, key type and CKA_OBJECT_ID (a library key or a card reference) stay the source's.
 */
static CK_RV copy_template_check(const pkcs11_obj* source, const CK_ATTRIBUTE* templ, CK_ULONG count)
{
    /* An absent or unreadable CKA_MODIFIABLE counts as true. CKA_TOKEN and CKA_PRIVATE are always
       allowed. Any other entry must repeat the source's value when the attribute is fixed or the
       source is not modifiable. Example: a source with CKA_MODIFIABLE false and a template
       CKA_LABEL that differs gives CKR_ATTRIBUTE_READ_ONLY, and an unknown type returns
       obj_attr_index's failure. */
    CK_BBOOL modifiable = CK_TRUE;
    if (!obj_attr_bool(source, AI_MODIFIABLE, &modifiable))
        modifiable = CK_TRUE;
    for (CK_ULONG i = 0; i < count; ++i) {
        uint32_t index = 0;
        const CK_RV rv = obj_attr_index(templ[i].type, &index);
        if (rv != CKR_OK)
            return rv;
        if (index == AI_TOKEN || index == AI_PRIVATE)
            continue;
        if ((attrib_xlate[index].fixed || !modifiable) && !same_as_source(source, index, &templ[i]))
            return CKR_ATTRIBUTE_READ_ONLY;
    }
    return CKR_OK;
}

/* Private and secret keys, and public keys on the token, are never copied. The template is applied
   to the copy first and the source merged in after it, and put_new then stores or destroys the
   copy. */
static CK_RV copy_object(pkcs11_session* session, CK_OBJECT_HANDLE source_handle, const CK_ATTRIBUTE* templ,
                         CK_ULONG count, pkcs11_obj* copy)
{
    pkcs11_obj* source = NULL;
    CK_RV rv = obj_get(session, source_handle, &source);
    if (rv != CKR_OK)
        return rv;
    CK_ULONG cls = 0;
    rv = obj_attr_number(source, AI_CLASS, &cls);
    if (rv != CKR_OK)
        return rv;
    if (cls == CKO_PRIVATE_KEY || cls == CKO_SECRET_KEY || (cls == CKO_PUBLIC_KEY && obj_is_true(source, AI_TOKEN)))
        return CKR_ACTION_PROHIBITED;
    rv = copy_template_check(source, templ, count);
    if (rv != CKR_OK)
        return rv;
    rv = obj_template(copy, templ, count);
    return rv != CKR_OK ? rv : obj_merge(copy, source);
}

VARDO_EXPORT CK_RV C_CopyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                                CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phNewObject)
{
    pkcs11_session* session = NULL;
    /* Unlike C_CreateObject, an empty template may come with a NULL pointer, which gives a plain
       copy of the source. */
    CK_RV rv = session_enter(hSession, (pTemplate != NULL || ulCount == 0) && phNewObject != NULL, &session);
    if (rv != CKR_OK)
        return rv;
    pkcs11_obj* copy = NULL;
    rv = obj_create(&copy);
    if (rv == CKR_OK)
        rv = put_new(session, copy, copy_object(session, hObject, pTemplate, ulCount, copy), phNewObject);
    return leave(session, rv);
}

/* ---- C_DestroyObject, C_GetObjectSize ---------------------------------------------------------- */

/* CKA_DESTROYABLE, a read-only session and the login state are not consulted: the card applies
 * its own access conditions to what it deletes. */
VARDO_EXPORT CK_RV C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK)
        return rv;
    /* Beyond entering the session there is no check here; obj_remove decides everything. */
    return leave(session, obj_remove(session, hObject, true));
}

VARDO_EXPORT CK_RV C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, pulSize != NULL, &session);
    if (rv != CKR_OK)
        return rv;
    pkcs11_obj* obj = NULL;
    rv = obj_get(session, hObject, &obj);
    /* A handle that is not in the table reports CKR_OBJECT_HANDLE_INVALID; other failures pass to
       leave unchanged. */
    if (rv == HT_NOT_FOUND)
        rv = CKR_OBJECT_HANDLE_INVALID;
    if (rv == CKR_OK)
        *pulSize = obj->size;
    return leave(session, rv);
}

/* ---- C_GetAttributeValue, C_SetAttributeValue -------------------------------------------------- */

/* One entry of C_GetAttributeValue: CKR_OK or the failure the entry counts as. */
static CK_RV get_entry(const pkcs11_obj* obj, CK_ATTRIBUTE* entry)
{
    uint32_t index = 0;
    /* An unknown type and a known but absent attribute end alike: CK_UNAVAILABLE_INFORMATION and
       CKR_ATTRIBUTE_TYPE_INVALID. */
    const CK_ATTRIBUTE* attr = obj_attr_index(entry->type, &index) == CKR_OK ? obj_attr(obj, index) : NULL;
    if (attr == NULL) {
        entry->ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return CKR_ATTRIBUTE_TYPE_INVALID;
    }
    if (entry->pValue == NULL) {
        entry->ulValueLen = attr->ulValueLen;
        return CKR_OK;
    }
    /* An attribute held without value reads as empty. */
    const CK_ULONG length = attr->pValue != NULL ? attr->ulValueLen : 0;
    /* Example: a buffer of 4 bytes for an 8-byte value gives CKR_BUFFER_TOO_SMALL with ulValueLen
       set to CK_UNAVAILABLE_INFORMATION; a buffer of 16 takes 8 bytes and ulValueLen becomes 8. */
    if (entry->ulValueLen < length) {
        entry->ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return CKR_BUFFER_TOO_SMALL;
    }
    if (length > 0)
        memcpy(entry->pValue, attr->pValue, length);
    entry->ulValueLen = length;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                       CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, pTemplate != NULL || ulCount == 0, &session);
    /* With ulCount 0 the call succeeds before the object is looked up, so a bad handle goes
       unreported. */
    if (rv != CKR_OK || ulCount == 0)
        return rv == CKR_OK ? leave(session, CKR_OK) : rv;
    pkcs11_obj* obj = NULL;
    rv = obj_get(session, hObject, &obj);
    if (rv != CKR_OK)
        return leave(session, rv);
    /* Every entry is processed; an unknown or absent type outranks a short buffer. */
    CK_RV type_rv = CKR_OK;
    CK_RV size_rv = CKR_OK;
    /* Example: entries that give [type invalid, buffer too small] return
       CKR_ATTRIBUTE_TYPE_INVALID; [OK, buffer too small] returns CKR_BUFFER_TOO_SMALL; the other
       entries are still filled either way. */
    for (CK_ULONG i = 0; i < ulCount; ++i) {
        const CK_RV entry = get_entry(obj, &pTemplate[i]);
        if (entry == CKR_ATTRIBUTE_TYPE_INVALID)
            type_rv = entry;
        else if (entry != CKR_OK)
            size_rv = entry;
    }
    return leave(session, type_rv != CKR_OK ? type_rv : size_rv);
}

/*
 * The changed object as a copy: every entry is checked before any is applied, fixed attributes
 * are skipped. The caller commits the copy only once the card has taken it.
 */
static CK_RV changed_copy(const pkcs11_obj* obj, const CK_ATTRIBUTE* templ, CK_ULONG count, pkcs11_obj** out)
{
    /* Checks every type before anything is allocated, so an unknown type fails with no copy made
       and nothing changed; the second loop can then ignore obj_attr_index's result. */
    for (CK_ULONG i = 0; i < count; ++i) {
        uint32_t index = 0;
        const CK_RV rv = obj_attr_index(templ[i].type, &index);
        if (rv != CKR_OK)
            return rv;
    }
    pkcs11_obj* copy = NULL;
    CK_RV rv = obj_create(&copy);
    if (rv == CKR_OK)
        rv = obj_merge(copy, obj);
    for (CK_ULONG i = 0; rv == CKR_OK && i < count; ++i) {
        uint32_t index = 0;
        (void)obj_attr_index(templ[i].type, &index);
        /* Fixed attributes are skipped without error here, while C_CopyObject refuses a changed
           fixed attribute. */
        if (!attrib_xlate[index].fixed)
            rv = int_attr_set_value(copy, index, templ[i].pValue, templ[i].ulValueLen);
    }
    /* On failure the partial copy is destroyed and *out is left untouched. */
    if (rv != CKR_OK) {
        if (copy != NULL)
            obj_destroy(copy);
        return rv;
    }
    *out = copy;
    return CKR_OK;
}

static CK_RV set_attributes(pkcs11_session* session, CK_OBJECT_HANDLE handle, const CK_ATTRIBUTE* templ,
                            CK_ULONG count)
{
    pkcs11_obj* obj = NULL;
    CK_RV rv = obj_get(session, handle, &obj);
    if (rv != CKR_OK)
        return rv;
    CK_BBOOL modifiable = CK_TRUE;
    /* Only an explicit CKA_MODIFIABLE of false refuses; an absent one counts as modifiable. */
    if (obj_attr_bool(obj, AI_MODIFIABLE, &modifiable) && !modifiable)
        return CKR_FUNCTION_REJECTED;
    const bool token = obj_is_true(obj, AI_TOKEN);
    if (token && !session->read_write)
        return CKR_SESSION_READ_ONLY;
    /* A token object with an empty template still goes through the copy and the write-back, and
       the card receives its current attributes. */
    if (!token && count == 0)
        return CKR_OK;
    pkcs11_obj* copy = NULL;
    rv = changed_copy(obj, templ, count, &copy);
    if (rv != CKR_OK)
        return rv;
    /* The card is written first, and the listed object takes the new attributes only when that
       succeeds, so a failure on the card leaves the table as it was; after the swap the copy holds
       the old attributes and is destroyed with them. */
    if (token)
        rv = obj_write_back(session, handle, copy);
    if (rv == CKR_OK)
        obj_swap_attributes(obj, copy);
    obj_destroy(copy);
    return rv;
}

VARDO_EXPORT CK_RV C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                       CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, pTemplate != NULL || ulCount == 0, &session);
    if (rv != CKR_OK)
        return rv;
    return leave(session, set_attributes(session, hObject, pTemplate, ulCount));
}

/* ---- C_FindObjectsInit, C_FindObjects, C_FindObjectsFinal -------------------------------------- */

/* The kind of card objects a template asks for. */
static int kind_of(const obj_find_state* find)
{
    /* Example: CKA_TOKEN false, or one that cannot be read as a boolean, gives OBJS_NONE and no
       card read. With no CKA_CLASS, cls stays CKO_VENDOR_DEFINED and gives OBJS_ALL; data and
       certificates map to data files, and public and private keys to key pairs. */
    if (find->match_all)
        return OBJS_ALL;
    CK_BBOOL token = CK_TRUE;
    const CK_ATTRIBUTE* attr = obj_attr(find->templ, AI_TOKEN);
    if (attr != NULL && (!obj_attr_bool(find->templ, AI_TOKEN, &token) || !token))
        return OBJS_NONE;
    CK_ULONG cls = CKO_VENDOR_DEFINED;
    if (obj_attr(find->templ, AI_CLASS) != NULL && obj_attr_number(find->templ, AI_CLASS, &cls) != CKR_OK)
        return OBJS_ALL;
    switch (cls) {
    case CKO_DATA:
    case CKO_CERTIFICATE:
        return OBJS_DATA_FILES;
    case CKO_PUBLIC_KEY:
    case CKO_PRIVATE_KEY:
        return OBJS_KEY_PAIRS;
    default:
        return OBJS_ALL;
    }
}

/* Reads the token's objects the search needs, unless the table holds them for this login state. */
static CK_RV load_token_objects(pkcs11_session* session, dev_ctx* token, int kind)
{
    /* Key pairs loaded while logged out are read again once the login state changes, since
       enum_key_pairs lists private keys only under a user login. An OBJS_NONE load records
       nothing. */
    const bool loaded = token->objects_loaded == OBJS_ALL || token->objects_loaded == kind;
    if (loaded && token->login_state == token->objects_login)
        return CKR_OK;
    const CK_RV rv = obj_enum(session, kind);
    if (rv == CKR_OK && kind != OBJS_NONE) {
        token->objects_loaded = kind;
        token->objects_login = token->login_state;
    }
    return rv;
}

static CK_RV find_init(pkcs11_session* session, const CK_ATTRIBUTE* templ, CK_ULONG count)
{
    /* A session runs at most one search; C_FindObjectsFinal must end it first. */
    if (session->find != NULL)
        return CKR_OPERATION_ACTIVE;
    pkcs11_slot* slot = get_slot(session->slot_id);
    if (slot == NULL)
        return CKR_SLOT_ID_INVALID;
    dev_ctx* token = slot->token;
    if ((token != NULL && token->objects == NULL) || session->objects == NULL)
        return CKR_GENERAL_ERROR;
    if (templ == NULL && count > 0)
        return CKR_ARGUMENTS_BAD;
    obj_find_state* find = calloc(1, sizeof(*find));
    if (find == NULL)
        return CKR_HOST_MEMORY;
    /* The state is attached before it is built, so that obj_find_free can release a partly built
       search; calloc leaves it, phase and templ zero. */
    session->find = find;
    /* A non-NULL template with count 0 is not match_all, but its empty templ still gives OBJS_ALL
       in kind_of and matches every object. */
    find->match_all = templ == NULL;
    CK_RV rv = obj_create(&find->templ);
    if (rv == CKR_OK)
        rv = obj_template(find->templ, templ, count);
    if (rv == CKR_OK && token != NULL)
        rv = load_token_objects(session, token, kind_of(find));
    if (rv == CKR_OK) {
        find->phase = token != NULL ? 0 : 1;
        rv = ht_iter_init(token != NULL ? token->objects : session->objects, &find->it);
    }
    if (rv != CKR_OK)
        obj_find_free(session);
    return rv;
}

VARDO_EXPORT CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK)
        return rv;
    return leave(session, find_init(session, pTemplate, ulCount));
}

/* Whether the object holds every attribute of the template with the same length and bytes. */
static bool matches(const pkcs11_obj* templ, const pkcs11_obj* obj)
{
    /* Each attribute of the template must be present with the same length, the same presence of a
       value and the same bytes. An empty template matches every object. */
    for (uint32_t i = 0; i < ATTR_COUNT; ++i) {
        const CK_ATTRIBUTE* want = templ->slots[i];
        if (want == NULL)
            continue;
        const CK_ATTRIBUTE* have = obj->slots[i];
        if (have == NULL || have->ulValueLen != want->ulValueLen || (have->pValue == NULL) != (want->pValue == NULL))
            return false;
        if (want->pValue != NULL && memcmp(have->pValue, want->pValue, want->ulValueLen) != 0)
            return false;
    }
    return true;
}

static CK_RV find_next(pkcs11_session* session, CK_OBJECT_HANDLE* out, CK_ULONG max, CK_ULONG* count)
{
    obj_find_state* find = session->find;
    if (find == NULL)
        return CKR_OPERATION_NOT_INITIALIZED;
    if (count == NULL || (out == NULL && max > 0))
        return CKR_ARGUMENTS_BAD;
    CK_ULONG found = 0;
    /* Stops once max handles are found or both tables are exhausted; the iterator stays in
       find->it, so the next C_FindObjects resumes where this one stopped. With max 0 it returns a
       count of 0 and does not advance. */
    while (found < max) {
        if (!ht_iter_valid(find->it)) {
            if (find->phase != 0)
                break;
            /* The token's objects are done: the session's own follow in the same call. */
            ht_iter_destroy(find->it);
            find->it = NULL;
            find->phase = 1;
            const CK_RV rv = ht_iter_init(session->objects, &find->it);
            if (rv != CKR_OK)
                return rv;
            continue;
        }
        uint64_t handle = 0;
        void* obj = NULL;
        ht_iter_deref(find->it, &handle, &obj);
        if (matches(find->templ, obj))
            out[found++] = handle;
        ht_iter_inc(find->it);
    }
    *count = found;
    return CKR_OK;
}

VARDO_EXPORT CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                                 CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK)
        return rv;
    return leave(session, find_next(session, phObject, ulMaxObjectCount, pulObjectCount));
}

VARDO_EXPORT CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession)
{
    pkcs11_session* session = NULL;
    CK_RV rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK)
        return rv;
    /* Calling it without an active search gives CKR_OPERATION_NOT_INITIALIZED, and obj_find_free
       then does nothing. */
    rv = session->find != NULL ? CKR_OK : CKR_OPERATION_NOT_INITIALIZED;
    obj_find_free(session);
    return leave(session, rv);
}
