/*
 * VizizoPKCS11_CreateCSR: a PKCS#10 request for a key pair on the card, with the subject,
 * attributes and extensions the caller names as (name, value) text pairs, signed on the card.
 */
#include <ctype.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>

#include <AttributeTypeAndValue.h>
#include <DirectoryString.h>
#include <IA5String.h>
#include <NumericString.h>
#include <PrintableString.h>
#include <RelativeDistinguishedName.h>
#include <UTF8String.h>
#include <asn_SEQUENCE_OF.h>
#include <asn_SET_OF.h>

#include "module/app.h"
#include "module/certificate_request.h"
#include "module/crypto.h"
#include "module/crypto/digest.h"
#include "module/extensions_generator.h"
#include "module/function.h"
#include "module/intermediate.h"
#include "module/mutex.h"
#include "module/object.h"
#include "module/pkix_utils.h"
#include "module/session.h"
#include "module/slot.h"

/* How a subject value is written. */
enum name_string { NAME_UTF8, NAME_PRINTABLE, NAME_IA5, NAME_NUMERIC };

/* One accepted subject name: the text matched against it, how its value is encoded, and the dotted
   OID that goes into the RDN. */
typedef struct subject_name
{
    /* Compared with strcmp, so the match is exact and case-sensitive. */
    const char* name;
    enum name_string type;
    const char* oid;
} subject_name;

/* Matches the 53 initializers below; add_subject_pair walks exactly this many entries. */
#define SUPPORTED_NAMES_COUNT 53
/* Each OID is also listed under its own dotted form, so a dotted name gets the string type listed
   here; an unlisted dotted name falls back to UTF8String. */
static const subject_name SUPPORTED_NAMES[SUPPORTED_NAMES_COUNT] = {
    {"2.5.4.2", NAME_UTF8, "2.5.4.2"},
    {"KNOWLEDGEINFORMATION", NAME_UTF8, "2.5.4.2"},
    {"2.5.4.3", NAME_UTF8, "2.5.4.3"},
    {"CN", NAME_UTF8, "2.5.4.3"},
    {"COMMONNAME", NAME_UTF8, "2.5.4.3"},
    {"2.5.4.4", NAME_UTF8, "2.5.4.4"},
    {"SN", NAME_UTF8, "2.5.4.4"},
    {"SRN", NAME_UTF8, "2.5.4.4"},
    {"SURNAME", NAME_UTF8, "2.5.4.4"},
    {"2.5.4.5", NAME_PRINTABLE, "2.5.4.5"},
    {"SERIALNUMBER", NAME_PRINTABLE, "2.5.4.5"},
    {"2.5.4.6", NAME_PRINTABLE, "2.5.4.6"},
    {"C", NAME_PRINTABLE, "2.5.4.6"},
    {"COUNTRY", NAME_PRINTABLE, "2.5.4.6"},
    {"2.5.4.7", NAME_UTF8, "2.5.4.7"},
    {"L", NAME_UTF8, "2.5.4.7"},
    {"LOCALITY", NAME_UTF8, "2.5.4.7"},
    {"2.5.4.8", NAME_UTF8, "2.5.4.8"},
    {"ST", NAME_UTF8, "2.5.4.8"},
    {"STATE", NAME_UTF8, "2.5.4.8"},
    {"2.5.4.9", NAME_UTF8, "2.5.4.9"},
    {"STREET", NAME_UTF8, "2.5.4.9"},
    {"2.5.4.10", NAME_UTF8, "2.5.4.10"},
    {"ORGANIZATION", NAME_UTF8, "2.5.4.10"},
    {"2.5.4.11", NAME_UTF8, "2.5.4.11"},
    {"ORGANIZATIONUNIT", NAME_UTF8, "2.5.4.11"},
    {"2.5.4.12", NAME_UTF8, "2.5.4.12"},
    {"TITLE", NAME_UTF8, "2.5.4.12"},
    {"2.5.4.13", NAME_UTF8, "2.5.4.13"},
    {"DESCRIPTION", NAME_UTF8, "2.5.4.13"},
    {"2.5.4.15", NAME_UTF8, "2.5.4.15"},
    {"BUSINESSCATEGORY", NAME_UTF8, "2.5.4.15"},
    {"2.5.4.16", NAME_UTF8, "2.5.4.16"},
    {"POSTALADDRESS", NAME_UTF8, "2.5.4.16"},
    {"2.5.4.17", NAME_UTF8, "2.5.4.17"},
    {"POSTALCODE", NAME_UTF8, "2.5.4.17"},
    {"2.5.4.18", NAME_UTF8, "2.5.4.18"},
    {"POSTOFFICEBOX", NAME_UTF8, "2.5.4.18"},
    {"2.5.4.42", NAME_UTF8, "2.5.4.42"},
    {"GIVENNAME", NAME_UTF8, "2.5.4.42"},
    {"2.5.4.65", NAME_UTF8, "2.5.4.65"},
    {"PSEUDONYM", NAME_UTF8, "2.5.4.65"},
    {"1.2.840.113549.1.9.1", NAME_IA5, "1.2.840.113549.1.9.1"},
    {"E", NAME_IA5, "1.2.840.113549.1.9.1"},
    {"EMAIL", NAME_IA5, "1.2.840.113549.1.9.1"},
    {"1.2.840.113549.1.9.2", NAME_UTF8, "1.2.840.113549.1.9.2"},
    {"UNSTRUCTUREDNAME", NAME_UTF8, "1.2.840.113549.1.9.2"},
    /* The Russian qualified-certificate profile. */
    {"1.2.643.3.131.1.1", NAME_NUMERIC, "1.2.643.3.131.1.1"},
    {"1.2.643.3.141.1.1", NAME_UTF8, "1.2.643.3.141.1.1"},
    {"1.2.643.3.141.1.2", NAME_UTF8, "1.2.643.3.141.1.2"},
    {"1.2.643.100.1", NAME_NUMERIC, "1.2.643.100.1"},
    {"1.2.643.100.3", NAME_NUMERIC, "1.2.643.100.3"},
    {"1.2.643.100.5", NAME_UTF8, "1.2.643.100.5"},
};

/* Everything the call builds, freed in one place. */
typedef struct csr_parts
{
    /* Subject, attributes and extensions are embedded by value, start zeroed from parts = {0}, and
       only have their contents freed. */
    Name_t subject;
    Attributes_t attributes;
    Extensions_t extensions;
    CertificationRequestInfo_t* info;
    CertificationRequest_t* request;
    AlgorithmIdentifier_t* algorithm;
    BIT_STRING_t* signature;
    /* The encoded request info that is digested and signed; it is kept here so that csr_parts_free
       releases it on every path. */
    uint8_t* info_der;
    /* The final encoded request that is copied to the caller, with der_length as its size. */
    uint8_t* der;
    size_t der_length;
} csr_parts;

static void csr_parts_free(csr_parts* parts)
{
    /* Contents only, because these three members are part of parts itself. */
    ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_Name, &parts->subject);
    ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_Attributes, &parts->attributes);
    ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_Extensions, &parts->extensions);
    /* Pointer members are released by replacing them with NULL. */
    replace_value(&asn_DEF_CertificationRequestInfo, (void**)&parts->info, NULL);
    creq_free(parts->request);
    replace_value(&asn_DEF_AlgorithmIdentifier, (void**)&parts->algorithm, NULL);
    replace_value(&asn_DEF_BIT_STRING, (void**)&parts->signature, NULL);
    free(parts->info_der);
    free(parts->der);
}

/* The CK_RV of a failed pair. */
static CK_RV pair_failure(err_code rc)
{
    /* Memory errors from either error family become CKR_HOST_MEMORY; every other failure, such as
       an unknown name, is blamed on the attribute value. */
    if (rc == ERR_PKIX_MEMORY || rc == ERR_NO_MEMORY)
        return CKR_HOST_MEMORY;
    return CKR_ATTRIBUTE_VALUE_INVALID;
}

/* The DER of a subject value: a DirectoryString for UTF8String and PrintableString, else the
 * string itself. Values outside the string type's alphabet are refused. */
static err_code name_value(enum name_string type, const char* text, ANY_t** out)
{
    /* string borrows the caller's text without copying it and is never freed here. */
    OCTET_STRING_t string = {.buf = (uint8_t*)text, .size = (int)strlen(text)};
    asn_TYPE_descriptor_t* def = type == NAME_UTF8        ? &asn_DEF_UTF8String
                                 : type == NAME_PRINTABLE ? &asn_DEF_PrintableString
                                 : type == NAME_IA5       ? &asn_DEF_IA5String
                                                          : &asn_DEF_NumericString;
    /* The alphabet check comes before any encoding: for example, "12a" fails as a NumericString,
       while "RU" passes as a PrintableString. */
    err_code rc = check_type(def, &string);
    if (rc != ERR_OK)
        return rc;
    /* IA5String and NumericString values are encoded bare, with no DirectoryString wrapper. */
    if (type == NAME_IA5 || type == NAME_NUMERIC)
        return create_any(def, &string, out);
    DirectoryString_t directory = {0};
    directory.present =
        type == NAME_UTF8 ? DirectoryString_PR_utf8String : DirectoryString_PR_printableString;
    if (type == NAME_UTF8)
        directory.choice.utf8String = string;
    else
        directory.choice.printableString = string;
    return create_any(&asn_DEF_DirectoryString, &directory, out);
}

/* One subject pair as an RDN appended to the subject. */
static err_code add_subject_pair(RDNSequence_t* rdns, const char* name, const char* value)
{
    const char* oid = NULL;
    enum name_string type = NAME_UTF8;
    /* The first exact match wins, and the loop stops once oid is set; "cn" in lower case matches
       nothing. */
    for (int i = 0; i < SUPPORTED_NAMES_COUNT && oid == NULL; ++i)
        if (strcmp(name, SUPPORTED_NAMES[i].name) == 0) {
            oid = SUPPORTED_NAMES[i].oid;
            type = SUPPORTED_NAMES[i].type;
        }
    /* An unlisted name that begins with a digit is taken as a dotted OID with a UTF8String value;
       parse_oid decides whether it is well formed. */
    if (oid == NULL && isdigit((unsigned char)name[0]))
        oid = name;
    if (oid == NULL)
        return ERR_PKIX_ARGUMENT;
    RelativeDistinguishedName_t* rdn = calloc(1, sizeof(*rdn));
    AttributeTypeAndValue_t* pair = calloc(1, sizeof(*pair));
    /* Both allocations are checked together, and each RDN holds exactly one pair. */
    err_code rc = rdn == NULL || pair == NULL ? ERR_PKIX_MEMORY : parse_oid(oid, &pair->type);
    ANY_t* any = NULL;
    if (rc == ERR_OK)
        rc = name_value(type, value, &any);
    if (rc == ERR_OK) {
        /* The ANY is copied by value into the pair, and then only its outer allocation is freed. */
        pair->value = *any;
        free(any);
        if (ASN_SET_ADD(&rdn->list, pair) != 0)
            rc = ERR_PKIX_MEMORY;
        else
            pair = NULL;
    }
    if (rc == ERR_OK && ASN_SEQUENCE_ADD(&rdns->list, rdn) != 0)
        rc = ERR_PKIX_MEMORY;
    /* If the pair was added but the RDN could not be appended, freeing rdn also frees the pair. */
    if (rc != ERR_OK) {
        if (pair != NULL)
            ASN_STRUCT_FREE(asn_DEF_AttributeTypeAndValue, pair);
        if (rdn != NULL)
            ASN_STRUCT_FREE(asn_DEF_RelativeDistinguishedName, rdn);
    }
    return rc;
}

/* One attribute pair: a dotted OID with one UTF8String value. */
static err_code add_attribute_pair(Attributes_t* attributes, const char* name, const char* value)
{
    /* Attributes accept only dotted OIDs, since the table of names does not apply to them. */
    if (!isdigit((unsigned char)name[0]))
        return ERR_PKIX_ARGUMENT;
    Attribute_t* attr = calloc(1, sizeof(*attr));
    ANY_t* any = NULL;
    UTF8String_t text = {.buf = (uint8_t*)value, .size = (int)strlen(value)};
    err_code rc = attr == NULL ? ERR_PKIX_MEMORY : parse_oid(name, &attr->type);
    if (rc == ERR_OK)
        rc = check_type(&asn_DEF_UTF8String, &text);
    if (rc == ERR_OK)
        rc = create_any(&asn_DEF_UTF8String, &text, &any);
    if (rc == ERR_OK && ASN_SET_ADD(&attr->values.list, any) != 0) {
        /* The value is freed here because attr does not own it yet. */
        ASN_STRUCT_FREE(asn_DEF_ANY, any);
        rc = ERR_PKIX_MEMORY;
    }
    if (rc == ERR_OK && ASN_SET_ADD(&attributes->list, attr) != 0)
        rc = ERR_PKIX_MEMORY;
    /* On success attr belongs to the list, so attr is freed only when something failed. */
    if (rc != ERR_OK && attr != NULL)
        ASN_STRUCT_FREE(asn_DEF_Attribute, attr);
    return rc;
}

static err_code add_extension_pair(Extensions_t* extensions, const char* name, const char* value)
{
    Extension_t* ext = NULL;
    err_code rc = ext_from_text(name, value, &ext);
    /* Any failure to add the extension is reported as ERR_PKIX_MEMORY, and the parsed extension is
       freed. */
    if (rc == ERR_OK && egenerate_add_to_list(extensions, ext) != ERR_OK) {
        ASN_STRUCT_FREE(asn_DEF_Extension, ext);
        rc = ERR_PKIX_MEMORY;
    }
    return rc;
}

/* Lets read_pairs drive the subject, attribute and extension adders through one loop, with each
   wrapper below passing its own target type. */
typedef err_code (*pair_reader)(void* target, const char* name, const char* value);

/* Every pair of a list in order: a missing name fails, an empty name is skipped. */
static CK_RV read_pairs(char** strings, CK_ULONG count, pair_reader read, void* target)
{
    /* The caller has already made count even, so every pair is visited: a count of 4 gives i = 0
       and i = 2. */
    for (CK_ULONG i = 0; i + 1 < count; i += 2) {
        if (strings[i] == NULL)
            return CKR_ATTRIBUTE_VALUE_INVALID;
        /* A pair with an empty name is skipped together with its value. */
        if (strings[i][0] == '\0')
            continue;
        /* The first failing pair stops the loop; pairs added earlier stay in the target and are
           freed with the other parts. */
        const err_code rc = read(target, strings[i], strings[i + 1]);
        if (rc != ERR_OK)
            return pair_failure(rc);
    }
    return CKR_OK;
}

static err_code read_subject(void* target, const char* name, const char* value)
{
    return add_subject_pair(target, name, value);
}
static err_code read_attribute(void* target, const char* name, const char* value)
{
    return add_attribute_pair(target, name, value);
}
static err_code read_extension(void* target, const char* name, const char* value)
{
    return add_extension_pair(target, name, value);
}

/* The value strings of every pair are present. */
static bool values_present(char** strings, CK_ULONG count)
{
    /* Values sit at the odd indices: for a count of 4, these are 1 and 3. */
    for (CK_ULONG i = 1; i < count; i += 2)
        if (strings[i] == NULL)
            return false;
    return true;
}

/* The reversed Streebog digest of the request info, signed on the card; the signature as the
 * request carries it (the card's halves exchanged). */
static CK_RV sign_info(dev_ctx* token, int index, int is_512, csr_parts* parts)
{
    size_t info_length = 0;
    err_code rc = encode_type(&asn_DEF_CertificationRequestInfo, parts->info, &parts->info_der, &info_length);
    /* digest_update takes an int32_t length, so a longer encoding is refused with
       ERR_PKIX_ARGUMENT even though the encode itself succeeded. */
    if (rc != ERR_OK || info_length > INT32_MAX)
        return err2ret(rc ? rc : ERR_PKIX_ARGUMENT, 0);
    ctx_handle* ctx = digest_alloc();
    if (ctx == NULL)
        return CKR_HOST_MEMORY;
    uint8_t digest[DIGEST_MAX_LENGTH];
    int32_t digest_length = 0;
    rc = digest_init(ctx, LIB_ALG_GOST3411_2012, is_512 ? LIB_PARAM_STREEBOG_512 : LIB_PARAM_STREEBOG_256,
                     NULL, 0);
    if (rc == ERR_OK)
        rc = digest_update(ctx, parts->info_der, (int32_t)info_length);
    if (rc == ERR_OK)
        rc = digest_dofinal(ctx, digest, &digest_length);
    /* The context is freed before rc is checked, so no path leaks it. */
    digest_free(ctx);
    if (rc != ERR_OK)
        return err2ret(rc, 0);
    uint8_t hash[DIGEST_MAX_LENGTH];
    /* The digest goes to the card in reversed byte order: for a 32-byte digest, hash[0] is
       digest[31] and hash[31] is digest[0]. */
    for (int32_t i = 0; i < digest_length; ++i)
        hash[i] = digest[digest_length - 1 - i];
    uint8_t card_signature[256];
    /* signature_length carries the buffer's capacity into the call and the signature's length back
       out. */
    size_t signature_length = sizeof(card_signature);
    rc = app_sign_hash(&token->conn, index, hash, (size_t)digest_length, card_signature, &signature_length);
    if (rc != ERR_OK)
        return err2ret(rc, 0);
    /* The halves must be equal, so an empty or odd-length signature is refused before they are
       exchanged. */
    if (signature_length == 0 || signature_length % 2 != 0)
        return CKR_DEVICE_ERROR;
    uint8_t exchanged[256];
    /* For a 64-byte signature, half is 32: bytes 32 to 63 come first, followed by bytes 0 to 31. */
    const size_t half = signature_length / 2;
    memcpy(exchanged, card_signature + half, half);
    memcpy(exchanged + half, card_signature, half);
    rc = create_bitstring(exchanged, signature_length, &parts->signature);
    return rc == ERR_OK ? CKR_OK : err2ret(rc, 0);
}

static CK_RV build_request(pkcs11_session* session, dev_ctx* token, CK_OBJECT_HANDLE key, char** subject,
                           CK_ULONG subject_count, char** attributes, CK_ULONG attribute_count,
                           char** extensions, CK_ULONG extension_count, csr_parts* parts)
{
    /* The tag bits of the handle are checked before any lookup, so only a handle tagged as a
       private key reaches obj_get. */
    if ((key & OBJ_TAG_MASK) != OBJ_TAG_PRIVATE_KEY)
        return CKR_KEY_HANDLE_INVALID;
    pkcs11_obj* obj = NULL;
    CK_RV rv = obj_get(session, key, &obj);
    if (rv != CKR_OK)
        return rv;
    CK_ULONG object_class = 0;
    CK_BBOOL can_sign = CK_FALSE;
    /* A missing class or sign attribute is treated the same as a wrong value. */
    if (!obj_attr_ulong(obj, AI_CLASS, &object_class) || object_class != CKO_PRIVATE_KEY ||
        !obj_attr_bool(obj, AI_SIGN, &can_sign) || !can_sign)
        return CKR_KEY_TYPE_INCONSISTENT;
    /* The reference bits of the handle give the key's index on the card, which is used for the
       parameters, the public key and the signing. */
    const int index = (int)(key & OBJ_REF_MASK);
    uint8_t param_number = 0;
    /* Only the parameter number is needed, so the other outputs are passed as NULL. */
    err_code rc = app_get_key_params(&token->conn, index, &param_number, NULL, NULL);
    if (rc != ERR_OK)
        return err2ret(rc, 0);
    uint8_t public_key[256];
    size_t key_length = sizeof(public_key);
    rc = inter_get_pub_key(&token->conn, index, public_key, &key_length);
    if (rc != ERR_OK)
        return err2ret(rc, 0);
    const uint8_t* param_oid = NULL;
    CK_ULONG oid_length = 0;
    int is_512 = 0;
    /* is_512 from dev2params selects the digest in sign_info and the signature algorithm below, so
       both follow the card's parameter set. */
    rv = dev2params(param_number, &param_oid, &oid_length, &is_512);
    if (rv != CKR_OK)
        return rv;

    /* The subject becomes an RDN sequence before any pair is read; if every subject name is empty,
       the sequence stays empty. */
    parts->subject.present = Name_PR_rdnSequence;
    rv = read_pairs(subject, subject_count, read_subject, &parts->subject.choice.rdnSequence);
    if (rv == CKR_OK)
        rv = read_pairs(attributes, attribute_count, read_attribute, &parts->attributes);
    if (rv == CKR_OK)
        rv = read_pairs(extensions, extension_count, read_extension, &parts->extensions);
    if (rv != CKR_OK)
        return rv;

    /* creq_init_info works from copies of the subject, attributes and extensions, which stay owned
       by parts and are freed with it. */
    rc = creq_init_info(public_key, key_length, param_oid, oid_length, &parts->subject, &parts->attributes,
                        &parts->extensions, &parts->info);
    if (rc != ERR_OK)
        return err2ret(rc, 0);
    rv = sign_info(token, index, is_512, parts);
    if (rv != CKR_OK)
        return rv;
    rc = is_512 ? create_aid_by_oid(id_tc26_signwithdigest_gost3410_12_512,
                                    id_tc26_signwithdigest_gost3410_12_512_n, &parts->algorithm)
                : create_aid_by_oid(id_tc26_signwithdigest_gost3410_12_256,
                                    id_tc26_signwithdigest_gost3410_12_256_n, &parts->algorithm);
    if (rc == ERR_OK) {
        /* creq_init_by_sign fills an existing request and copies its inputs, so info, algorithm
           and signature remain owned by parts. */
        parts->request = creq_alloc();
        rc = parts->request == NULL ? ERR_PKIX_MEMORY : ERR_OK;
    }
    if (rc == ERR_OK)
        rc = creq_init_by_sign(parts->request, parts->info, parts->algorithm, parts->signature);
    if (rc == ERR_OK)
        rc = creq_encode(parts->request, &parts->der, &parts->der_length);
    return rc == ERR_OK ? CKR_OK : err2ret(rc, 0);
}

CK_RV VizizoPKCS11_CreateCSR(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE key, char** subject,
                             CK_ULONG subject_count, char** attributes, CK_ULONG attribute_count,
                             char** extensions, CK_ULONG extension_count, CK_BYTE_PTR out,
                             CK_ULONG_PTR out_length)
{
    CK_RV rv = is_cryptoki_inited();
    if (rv != CKR_OK)
        return rv;
    /* The subject list is mandatory; attributes and extensions may be NULL only with a count of
       zero, and every count must be even so that the lists hold whole pairs. */
    if (subject == NULL || subject_count == 0 || (attributes == NULL && attribute_count != 0) ||
        (extensions == NULL && extension_count != 0) || subject_count % 2 != 0 || attribute_count % 2 != 0 ||
        extension_count % 2 != 0)
        return CKR_ARGUMENTS_BAD;
    /* Without the length or a value string there is nothing sound to do: refused before any work. */
    if (out_length == NULL || !values_present(subject, subject_count) ||
        !values_present(attributes, attribute_count) || !values_present(extensions, extension_count))
        return CKR_ARGUMENTS_BAD;
    pkcs11_session* session = NULL;
    /* Every return after a successful session_enter goes through slot_unlock below. */
    rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK)
        return rv;
    dev_ctx* token = session_token(session);
    csr_parts parts = {0};
    /* Every call, a length query included, builds and signs the whole request. */
    rv = token == NULL ? CKR_TOKEN_NOT_PRESENT
                       : build_request(session, token, key, subject, subject_count, attributes,
                                       attribute_count, extensions, extension_count, &parts);
    if (rv == CKR_OK) {
        /* A NULL out is a length query; a buffer that is too small gives CKR_BUFFER_TOO_SMALL but
           still receives the needed length in *out_length. */
        if (out != NULL && *out_length < parts.der_length)
            rv = CKR_BUFFER_TOO_SMALL;
        else if (out != NULL)
            memcpy(out, parts.der, parts.der_length);
        *out_length = parts.der_length;
    }
    /* The parts are freed on every outcome, whichever stage build_request reached. */
    csr_parts_free(&parts);
    slot_unlock(session->slot_id);
    return rv;
}
