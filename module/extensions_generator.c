/* X.509 extensions from text and the generators of their values. */
#include "module/extensions_generator.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <AccessDescription.h>
#include <AuthorityInfoAccessSyntax.h>
#include <AuthorityKeyIdentifier.h>
#include <CRLDistributionPoints.h>
#include <CRLNumber.h>
#include <CRLReason.h>
#include <CertificatePolicies.h>
#include <DistributionPoint.h>
#include <DistributionPointName.h>
#include <ExtKeyUsageSyntax.h>
#include <FreshestCRL.h>
#include <GeneralName.h>
#include <GeneralNames.h>
#include <InvalidityDate.h>
#include <IssuerAltName.h>
#include <KeyUsage.h>
#include <PolicyInformation.h>
#include <PrintableString.h>
#include <PrivateKeyUsagePeriod.h>
#include <QCStatement.h>
#include <QCStatements.h>
#include <SubjectAltName.h>
#include <SubjectDirectoryAttributes.h>
#include <SubjectInfoAccessSyntax.h>
#include <SubjectKeyIdentifier.h>
#include <UTF8String.h>
#include <asn_SEQUENCE_OF.h>

#include "module/pkix_utils.h"

/* Each use defines a static int32_t array holding one OID's arcs. Because it is a true array,
   sizeof gives its arc count: ext_key_usage holds 4 arcs and ext_ocsp_nonce holds 11. The same
   array feeds the table rows, the generators and the check_oid_equal tests in ext_from_text. */
#define ARCS(name, ...) static const int32_t name[] = {__VA_ARGS__};
ARCS(ext_subject_directory_attributes, 2, 5, 29, 9)
ARCS(ext_subject_key_identifier, 2, 5, 29, 14)
ARCS(ext_key_usage, 2, 5, 29, 15)
ARCS(ext_private_key_usage_period, 2, 5, 29, 16)
ARCS(ext_subject_alt_name, 2, 5, 29, 17)
ARCS(ext_issuer_alt_name, 2, 5, 29, 18)
ARCS(ext_basic_constraints, 2, 5, 29, 19)
ARCS(ext_crl_number, 2, 5, 29, 20)
ARCS(ext_crl_reason, 2, 5, 29, 21)
ARCS(ext_hold_instruction_code, 2, 5, 29, 23)
ARCS(ext_invalidity_date, 2, 5, 29, 24)
ARCS(ext_delta_crl_indicator, 2, 5, 29, 27)
ARCS(ext_certificate_issuer, 2, 5, 29, 29)
ARCS(ext_crl_distribution_points, 2, 5, 29, 31)
ARCS(ext_certificate_policies, 2, 5, 29, 32)
ARCS(ext_authority_key_identifier, 2, 5, 29, 35)
ARCS(ext_extended_key_usage, 2, 5, 29, 37)
ARCS(ext_freshest_crl, 2, 5, 29, 46)
ARCS(ext_authority_info_access, 1, 3, 6, 1, 5, 5, 7, 1, 1)
ARCS(ext_qc_statements, 1, 3, 6, 1, 5, 5, 7, 1, 3)
ARCS(ext_subject_info_access, 1, 3, 6, 1, 5, 5, 7, 1, 11)
ARCS(ext_ocsp_nonce, 1, 3, 6, 1, 5, 5, 7, 48, 1, 2)
ARCS(ext_ocsp_crl_id, 1, 3, 6, 1, 5, 5, 7, 48, 1, 3)
ARCS(ext_ocsp_acceptable_responses, 1, 3, 6, 1, 5, 5, 7, 48, 1, 4)
ARCS(ext_ocsp_archive_cutoff, 1, 3, 6, 1, 5, 5, 7, 48, 1, 6)
ARCS(ext_ocsp_service_locator, 1, 3, 6, 1, 5, 5, 7, 48, 1, 7)
ARCS(ext_subject_sign_tool, 1, 2, 643, 100, 111)
#undef ARCS

#define ROW(text, type, arcs)                                                                                \
    {                                                                                                        \
        text, type, arcs, (int)(sizeof(arcs) / sizeof(arcs[0]))                                              \
    }
const ext_name SUPPORTED_EXTENSIONS[SUPPORTED_EXTENSIONS_COUNT] = {
    ROW("2.5.29.9", &asn_DEF_SubjectDirectoryAttributes, ext_subject_directory_attributes),
    ROW("2.5.29.14", &asn_DEF_SubjectKeyIdentifier, ext_subject_key_identifier),
    ROW("2.5.29.15", &asn_DEF_KeyUsage, ext_key_usage),
    ROW("2.5.29.16", &asn_DEF_PrivateKeyUsagePeriod, ext_private_key_usage_period),
    ROW("2.5.29.17", &asn_DEF_SubjectAltName, ext_subject_alt_name),
    ROW("2.5.29.18", &asn_DEF_IssuerAltName, ext_issuer_alt_name),
    ROW("2.5.29.19", &asn_DEF_BasicConstraints, ext_basic_constraints),
    ROW("2.5.29.20", &asn_DEF_CRLNumber, ext_crl_number),
    ROW("2.5.29.21", &asn_DEF_CRLReason, ext_crl_reason),
    ROW("2.5.29.23", &asn_DEF_OBJECT_IDENTIFIER, ext_hold_instruction_code),
    ROW("2.5.29.24", &asn_DEF_InvalidityDate, ext_invalidity_date),
    ROW("2.5.29.27", &asn_DEF_CRLNumber, ext_delta_crl_indicator),
    ROW("2.5.29.29", &asn_DEF_GeneralNames, ext_certificate_issuer),
    ROW("2.5.29.31", &asn_DEF_CRLDistributionPoints, ext_crl_distribution_points),
    ROW("2.5.29.32", &asn_DEF_CertificatePolicies, ext_certificate_policies),
    ROW("2.5.29.35", &asn_DEF_AuthorityKeyIdentifier, ext_authority_key_identifier),
    ROW("2.5.29.37", &asn_DEF_ExtKeyUsageSyntax, ext_extended_key_usage),
    ROW("2.5.29.46", &asn_DEF_FreshestCRL, ext_freshest_crl),
    ROW("1.3.6.1.5.5.7.1.1", &asn_DEF_AuthorityInfoAccessSyntax, ext_authority_info_access),
    ROW("1.3.6.1.5.5.7.1.3", &asn_DEF_QCStatements, ext_qc_statements),
    ROW("1.3.6.1.5.5.7.1.11", &asn_DEF_SubjectInfoAccessSyntax, ext_subject_info_access),
    ROW("1.3.6.1.5.5.7.48.1.2", NULL, ext_ocsp_nonce),
    ROW("1.3.6.1.5.5.7.48.1.3", NULL, ext_ocsp_crl_id),
    ROW("1.3.6.1.5.5.7.48.1.4", NULL, ext_ocsp_acceptable_responses),
    ROW("1.3.6.1.5.5.7.48.1.6", &asn_DEF_GeneralizedTime, ext_ocsp_archive_cutoff),
    ROW("1.3.6.1.5.5.7.48.1.7", NULL, ext_ocsp_service_locator),
    ROW("1.2.643.100.111", &asn_DEF_UTF8String, ext_subject_sign_tool),
    ROW("keyUsage", &asn_DEF_KeyUsage, ext_key_usage),
    ROW("extKeyUsage", &asn_DEF_ExtKeyUsageSyntax, ext_extended_key_usage),
    ROW("extendedKeyUsage", &asn_DEF_ExtKeyUsageSyntax, ext_extended_key_usage),
    ROW("subjectKeyIdentifier", &asn_DEF_SubjectKeyIdentifier, ext_subject_key_identifier),
    ROW("subjectAltName", &asn_DEF_SubjectAltName, ext_subject_alt_name),
    ROW("certificatePolicies", &asn_DEF_CertificatePolicies, ext_certificate_policies),
};
#undef ROW

/* Each value places KeyUsage bit n at 0x80000000 >> n, so the BIT STRING's first bit is the word's
   top bit. For example, digitalSignature | keyCertSign gives 0x84000000, which egenerate_key_usage
   writes as the single byte 0x84. */
const key_usage_name key_usages[KEY_USAGES_COUNT] = {
    {"digitalSignature", 0x80000000u}, {"nonRepudiation", 0x40000000u}, {"keyEncipherment", 0x20000000u},
    {"dataEncipherment", 0x10000000u}, {"keyAgreement", 0x08000000u},   {"keyCertSign", 0x04000000u},
    {"cRLSign", 0x02000000u},          {"encipherOnly", 0x01000000u},   {"decipherOnly", 0x00800000u},
};

/* This only works on an array whose size is visible at the point of use. On a pointer parameter
   such as arcs, it would divide the pointer's size by 4 instead of counting arcs. */
#define ARC_COUNT(arcs) ((int)(sizeof(arcs) / sizeof(arcs[0])))

/* ---- The Extension itself ---------------------------------------------------------------------- */

/* An Extension with a copy of the OID's bytes and the given extnValue bytes. */
static err_code extension_of(const OBJECT_IDENTIFIER_t* id, bool critical, const uint8_t* der, size_t length,
                             Extension_t** out)
{
    /* The length is capped at INT32_MAX because OCTET_STRING_fromBuf takes an int. A NULL der is
       accepted only with length 0, which gives an empty extnValue. */
    if (id == NULL || id->buf == NULL || out == NULL || (der == NULL && length != 0) || length > INT32_MAX)
        return ERR_PKIX_ARGUMENT;
    /* calloc leaves every member zero or NULL, so ASN_STRUCT_FREE on the error path only meets
       members that were actually set. */
    Extension_t* ext = calloc(1, sizeof(*ext));
    if (ext == NULL)
        return ERR_PKIX_MEMORY;
    /* The OID bytes are copied, so the caller keeps its own id and may free it afterwards, as
       extension_from_value does. */
    ext->extnID.buf = malloc((size_t)id->size);
    err_code rc = ext->extnID.buf == NULL ? ERR_PKIX_MEMORY : ERR_OK;
    if (rc == ERR_OK) {
        memcpy(ext->extnID.buf, id->buf, (size_t)id->size);
        ext->extnID.size = id->size;
        /* When der is NULL (length 0), a non-NULL empty source is passed, so extnValue is set to
           zero bytes through the normal copy call. */
        if (OCTET_STRING_fromBuf(&ext->extnValue, (const char*)(der ? der : (const uint8_t*)""),
                                 (int)length) != 0)
            rc = ERR_PKIX_MEMORY;
    }
    /* critical is only allocated when true. A non-critical extension leaves the optional BOOLEAN
       absent, which is how DER writes the DEFAULT FALSE. */
    if (rc == ERR_OK && critical) {
        ext->critical = calloc(1, sizeof(*ext->critical));
        if (ext->critical == NULL)
            rc = ERR_PKIX_MEMORY;
        else
            *ext->critical = 1;
    }
    /* Any failure frees the half-built Extension as a whole and leaves *out untouched. */
    if (rc != ERR_OK) {
        ASN_STRUCT_FREE(asn_DEF_Extension, ext);
        return rc;
    }
    /* *out is written only here, after every member has been built. */
    replace_value(&asn_DEF_Extension, (void**)out, ext);
    return ERR_OK;
}

/* An Extension whose extnValue is the DER of (type, value). */
static err_code extension_from_value(const int32_t* arcs, int n, bool critical, asn_TYPE_descriptor_t* type,
                                     const void* value, Extension_t** out)
{
    /* Both id and der start empty, so the frees at the end are correct on every failure path,
       including one before anything is allocated. */
    OBJECT_IDENTIFIER_t id = {0};
    uint8_t* der = NULL;
    size_t length = 0;
    /* The arcs are read as int32_t elements, n of them. Any failure of the OID build is reported
       as ERR_PKIX_MEMORY. */
    err_code rc =
        OBJECT_IDENTIFIER_set_arcs(&id, arcs, sizeof(arcs[0]), (unsigned)n) == 0 ? ERR_OK : ERR_PKIX_MEMORY;
    /* The value's constraints are checked before encoding, so a value that fails them never
       reaches the DER encoder. Each later step runs only if every earlier one succeeded. */
    if (rc == ERR_OK)
        rc = check_type(type, value);
    if (rc == ERR_OK)
        rc = encode_type(type, value, &der, &length);
    if (rc == ERR_OK)
        rc = extension_of(&id, critical, der, length, out);
    /* extension_of keeps its own copies of both buffers, so they are freed here on success and on
       failure alike. */
    free(der);
    free(id.buf);
    return rc;
}

/* Hands a new empty Extensions list (count 0 from calloc) to replace_value for *list. A NULL list
   gives ERR_PKIX_ARGUMENT. */
err_code exts_alloc(Extensions_t** list)
{
    if (list == NULL)
        return ERR_PKIX_ARGUMENT;
    Extensions_t* fresh_list = calloc(1, sizeof(*fresh_list));
    if (fresh_list == NULL)
        return ERR_PKIX_MEMORY;
    replace_value(&asn_DEF_Extensions, (void**)list, fresh_list);
    return ERR_OK;
}

/* Either argument being NULL gives ERR_PKIX_ARGUMENT. A failed append gives ERR_PKIX_MEMORY. */
err_code egenerate_add_to_list(Extensions_t* list, Extension_t* extension)
{
    if (list == NULL || extension == NULL)
        return ERR_PKIX_ARGUMENT;
    return ASN_SEQUENCE_ADD(&list->list, extension) == 0 ? ERR_OK : ERR_PKIX_MEMORY;
}

/* ---- Structured values ------------------------------------------------------------------------- */

err_code egenerate_key_usage(Extension_t** out, bool critical, uint32_t bits)
{
    /* A usage list that names nothing is refused rather than written as an empty KeyUsage. */
    if (bits == 0)
        return ERR_PKIX_ARGUMENT;
    /* The usage word is laid out big-endian. For example, 0x84000000 becomes 84 00 00 00. */
    uint8_t bytes[4] = {(uint8_t)(bits >> 24), (uint8_t)(bits >> 16), (uint8_t)(bits >> 8), (uint8_t)bits};
    /* Trailing zero bytes are dropped. The loop always stops, because bits is non-zero, so some
       byte is non-zero. For 0x84000000, size ends at 1. */
    int size = 4;
    while (bytes[size - 1] == 0)
        --size;
    /* unused counts the trailing zero bits of the last kept byte, so the BIT STRING ends at the
       last set bit. For 0x84 (10000100), unused becomes 2. */
    int unused = 0;
    while (((bytes[size - 1] >> unused) & 1) == 0)
        ++unused;
    /* usage points at the local bytes. Nothing refers to them after extension_from_value returns,
       because the extension holds the encoded DER instead. */
    KeyUsage_t usage = {.buf = bytes, .size = size, .bits_unused = unused};
    return extension_from_value(ext_key_usage, ARC_COUNT(ext_key_usage), critical, &asn_DEF_KeyUsage, &usage,
                                out);
}

/* A SEQUENCE OF OBJECT IDENTIFIER-led elements from dotted texts; element_size bytes each, the OID
 * at their start. */
static err_code oid_list(const char* const* oids, int count, void* list, size_t element_size)
{
    /* A NULL list or a count of zero or less is refused, so these extensions never come out empty. */
    if (oids == NULL || count <= 0)
        return ERR_PKIX_ARGUMENT;
    for (int i = 0; i < count; ++i) {
        if (oids[i] == NULL)
            return ERR_PKIX_ARGUMENT;
        /* element_size bytes are zeroed and used as an OBJECT_IDENTIFIER_t, because the OID is the
           element's first member. Any later members, such as qualifiers, stay absent. */
        OBJECT_IDENTIFIER_t* element = calloc(1, element_size);
        if (element == NULL)
            return ERR_PKIX_MEMORY;
        /* Each text must be dotted OID text that parse_oid accepts. One bad text stops the whole
           list. */
        err_code rc = parse_oid(oids[i], element);
        if (rc == ERR_OK && asn_sequence_add(list, element) != 0)
            rc = ERR_PKIX_MEMORY;
        /* Only the element that failed is freed here. Elements already appended stay in the list
           for the caller to free. */
        if (rc != ERR_OK) {
            free(element->buf);
            free(element);
            return rc;
        }
    }
    return ERR_OK;
}

/* The layout every generated SEQUENCE OF type shares. */
typedef struct any_sequence
{
    /* This has the same layout as each generated SEQUENCE OF type. One local value can therefore
       be handed to ExtKeyUsageSyntax, CertificatePolicies or QCStatements through their own
       descriptors. */
    A_SEQUENCE_OF(void) list;
    asn_struct_ctx_t _asn_ctx;
} any_sequence;

/* An extension whose value is a SEQUENCE OF elements that each start with an OID from the texts. */
static err_code oid_list_extension(const int32_t* arcs, int n, bool critical, asn_TYPE_descriptor_t* type,
                                   size_t element_size, const char* const* oids, int count, Extension_t** out)
{
    /* The zeroed value lets the free at the end release every appended element, whether oid_list
       finished or stopped partway. */
    any_sequence value = {0};
    err_code rc = oid_list(oids, count, &value.list, element_size);
    if (rc == ERR_OK)
        rc = extension_from_value(arcs, n, critical, type, &value, out);
    /* Only the elements and the list array are freed, through the caller's descriptor, because
       value itself is on the stack. */
    ASN_STRUCT_FREE_CONTENTS_ONLY(*type, &value);
    return rc;
}

/* Each text becomes one KeyPurposeId. The extension is refused if any text is not a valid dotted
   OID. */
err_code egenerate_ext_key_usage(Extension_t** out, bool critical, const char* const* oids, int count)
{
    return oid_list_extension(ext_extended_key_usage, ARC_COUNT(ext_extended_key_usage), critical,
                              &asn_DEF_ExtKeyUsageSyntax, sizeof(KeyPurposeId_t), oids, count, out);
}

/* Each text becomes one PolicyInformation that holds only its identifier. */
err_code egenerate_cert_policies(Extension_t** out, bool critical, const char* const* oids, int count)
{
    /* PolicyInformation starts with its policyIdentifier; no qualifiers. */
    return oid_list_extension(ext_certificate_policies, ARC_COUNT(ext_certificate_policies), critical,
                              &asn_DEF_CertificatePolicies, sizeof(PolicyInformation_t), oids, count, out);
}

/* ---- The text form ----------------------------------------------------------------------------- */

/* The value's tokens: comma-separated, empty ones dropped; *critical when "critical" is one. */
typedef struct tokens
{
    char* text; /* the value with every comma replaced by NUL */
    /* These pointers point into text and are valid only while text is. */
    const char** items;
    int count;
} tokens;

/* Whatever was allocated stays in *out even on failure. The caller frees text and items on every
   path, which is safe for NULL. */
static err_code split(const char* value, tokens* out, bool* critical)
{
    /* value must not be NULL. */
    const size_t length = strlen(value);
    out->text = malloc(length + 1);
    /* The length / 2 + 1 slots are enough: every kept token except the last needs at least one
       character plus a comma. For example, "a,b,c" (length 5) has 3 tokens and room for 3. */
    out->items = malloc((length / 2 + 1) * sizeof(*out->items));
    out->count = 0;
    if (out->text == NULL || out->items == NULL)
        return ERR_PKIX_MEMORY;
    memcpy(out->text, value, length + 1);
    /* Each pass cuts at the next comma and moves past it. The loop stops at the original end, so a
       trailing comma, as in "a,", adds no token. */
    for (char* at = out->text; at < out->text + length;) {
        char* comma = strchr(at, ',');
        if (comma != NULL)
            *comma = '\0';
        /* Empty tokens from ",," or a leading comma are skipped. Tokens are not trimmed, so "
           critical" is kept as an ordinary token. */
        if (*at != '\0') {
            /* The comparison is exact and case-sensitive. "critical" may appear anywhere and is
               not stored as an item. */
            if (strcmp(at, "critical") == 0)
                *critical = true;
            else
                out->items[out->count++] = at;
        }
        at += strlen(at) + 1;
    }
    return ERR_OK;
}

/* The extnValue of one typed token into *der; *der stays NULL for a token that is not one. */
static err_code typed_token(const char* token, uint8_t** der, size_t* length)
{
    /* A token without a colon adds no value, and it is not an error. */
    const char* colon = strchr(token, ':');
    if (colon == NULL)
        return ERR_OK;
    /* The data runs from the first colon to the second colon, or to the end. For example,
       "DER:0500:x" yields the data "0500" and ignores ":x". */
    const char* data = colon + 1;
    const char* data_end = strchr(data, ':');
    const size_t data_length = data_end ? (size_t)(data_end - data) : strlen(data);
    char* text = malloc(data_length + 1);
    if (text == NULL)
        return ERR_PKIX_MEMORY;
    memcpy(text, data, data_length);
    text[data_length] = '\0';
    /* The type is the text before the first colon and must match one of four names exactly. Any
       other type leaves *der NULL, so the token is ignored. */
    const size_t type_length = (size_t)(colon - token);
    const bool is_der = type_length == 3 && memcmp(token, "DER", 3) == 0;
    const bool is_octets = type_length == 11 && memcmp(token, "OCTETSTRING", 11) == 0;
    const bool is_bits = type_length == 9 && memcmp(token, "BITSTRING", 9) == 0;
    const bool is_utf8 = type_length == 10 && memcmp(token, "UTF8String", 10) == 0;
    err_code rc = ERR_OK;
    /* The data is used as the UTF8String's content and encoded as DER. */
    if (is_utf8) {
        UTF8String_t utf8 = {.buf = (uint8_t*)text, .size = (int)data_length};
        rc = encode_type(&asn_DEF_UTF8String, &utf8, der, length);
    } else if (is_der || is_octets || is_bits) {
        /* Every token is read from length 0: a shorter token after a longer one is not padded. */
        uint8_t* bytes = NULL;
        size_t count = 0;
        /* The data is converted by str2bin, and any failure there is reported as
           ERR_PKIX_ARGUMENT. */
        rc = str2bin(text, &bytes, &count) == ERR_OK ? ERR_OK : ERR_PKIX_ARGUMENT;
        /* A DER token's bytes become the extnValue exactly as given. Their ownership passes to
           *der, and bytes is cleared so the free below does not release them. */
        if (rc == ERR_OK && is_der) {
            *der = bytes;
            *length = count;
            bytes = NULL;
        } else if (rc == ERR_OK) {
            /* Both wrappers share the same bytes, but only the one matching the type is encoded.
               The BIT STRING has zero unused bits. */
            OCTET_STRING_t octets = {.buf = bytes, .size = (int)count};
            BIT_STRING_t bits = {.buf = bytes, .size = (int)count};
            rc = is_octets ? encode_type(&asn_DEF_OCTET_STRING, &octets, der, length)
                           : encode_type(&asn_DEF_BIT_STRING, &bits, der, length);
        }
        free(bytes);
    }
    free(text);
    return rc;
}

/* The extension from typed tokens: the last accepted one sets the extnValue. */
static err_code from_typed_tokens(const OBJECT_IDENTIFIER_t* id, bool critical, const tokens* items,
                                  Extension_t** out)
{
    /* If no token yields a value, value stays NULL and the extension gets an empty extnValue. */
    uint8_t* value = NULL;
    size_t value_length = 0;
    err_code rc = ERR_OK;
    for (int i = 0; i < items->count && rc == ERR_OK; ++i) {
        uint8_t* der = NULL;
        size_t length = 0;
        rc = typed_token(items->items[i], &der, &length);
        /* A later typed token replaces an earlier one, and the earlier DER is freed. For example,
           with "OCTETSTRING:…,DER:…" the DER token's bytes are used. */
        if (rc == ERR_OK && der != NULL) {
            free(value);
            value = der;
            value_length = length;
        }
    }
    if (rc == ERR_OK)
        rc = extension_of(id, critical, value, value_length, out);
    free(value);
    return rc;
}

/* name may be a table entry (dotted text or one of the short aliases) or any dotted OID. value is
   the comma-separated token text described above. */
err_code ext_from_text(const char* name, const char* value, Extension_t** out)
{
    if (name == NULL || value == NULL || out == NULL)
        return ERR_PKIX_ARGUMENT;
    OBJECT_IDENTIFIER_t id = {0};
    /* ERR_PKIX_ARGUMENT here means "not found in the table" until the search or parse_oid replaces
       it. */
    err_code rc = ERR_PKIX_ARGUMENT;
    for (int i = 0; i < SUPPORTED_EXTENSIONS_COUNT; ++i) {
        if (strcmp(name, SUPPORTED_EXTENSIONS[i].name) == 0) {
            rc = OBJECT_IDENTIFIER_set_arcs(&id, SUPPORTED_EXTENSIONS[i].arcs, sizeof(int32_t),
                                            (unsigned)SUPPORTED_EXTENSIONS[i].n) == 0
                     ? ERR_OK
                     : ERR_PKIX_MEMORY;
            break;
        }
    }
    /* Only a name that is not in the table and starts with a digit is parsed as dotted text. A
       name like "foo" stays ERR_PKIX_ARGUMENT. */
    if (rc == ERR_PKIX_ARGUMENT && isdigit((unsigned char)name[0]))
        rc = parse_oid(name, &id);
    /* Every failure other than a memory failure is reported as ERR_PKIX_ARGUMENT. */
    if (rc != ERR_OK) {
        free(id.buf);
        return rc == ERR_PKIX_MEMORY ? rc : ERR_PKIX_ARGUMENT;
    }
    bool critical = false;
    tokens items = {0};
    rc = split(value, &items, &critical);
    if (rc == ERR_OK && check_oid_equal(&id, ext_key_usage, ARC_COUNT(ext_key_usage))) {
        uint32_t bits = 0;
        /* Unknown tokens are ignored here, and typed tokens are never tried for KeyUsage. If no
           usage name matches, bits stays 0 and the request is refused. */
        for (int i = 0; i < items.count; ++i)
            for (int u = 0; u < KEY_USAGES_COUNT; ++u)
                if (strcmp(items.items[i], key_usages[u].name) == 0)
                    bits |= key_usages[u].value;
        rc = egenerate_key_usage(out, critical, bits);
    } else if (rc == ERR_OK) {
        /* The preset ERR_PKIX_ARGUMENT sends every OID other than these two straight to the
           typed-token path. */
        rc = ERR_PKIX_ARGUMENT;
        if (check_oid_equal(&id, ext_extended_key_usage, ARC_COUNT(ext_extended_key_usage)))
            rc = egenerate_ext_key_usage(out, critical, items.items, items.count);
        else if (check_oid_equal(&id, ext_certificate_policies, ARC_COUNT(ext_certificate_policies)))
            rc = egenerate_cert_policies(out, critical, items.items, items.count);
        /* If the OID list fails for any reason other than memory, such as a "DER:…" token that is
           not an OID, the same tokens are tried as typed values. */
        if (rc != ERR_OK && rc != ERR_PKIX_MEMORY)
            rc = from_typed_tokens(&id, critical, &items, out);
    }
    /* items and id are released on every path. The generators keep their own copies. */
    free(items.text);
    free(items.items);
    free(id.buf);
    return rc;
}

/* ---- Generators no export reaches -------------------------------------------------------------- */

err_code egenerate_basic_constraints(Extension_t** out, bool critical, const BasicConstraints_t* issuer,
                                     bool ca, long path_length)
{
    /* When ca is false, both optional fields stay absent and the value encodes as an empty
       SEQUENCE. */
    BasicConstraints_t value = {0};
    BOOLEAN_t ca_true = 1;
    INTEGER_t length = {0};
    err_code rc = ERR_OK;
    if (ca) {
        value.cA = &ca_true;
        long issuer_length = 0;
        /* An issuer constraint that does not fit in a long is refused. */
        if (issuer != NULL && issuer->pathLenConstraint != NULL) {
            if (asn_INTEGER2long(issuer->pathLenConstraint, &issuer_length) != 0 || issuer_length == LONG_MAX)
                return ERR_PKIX_ARGUMENT;
            path_length = issuer_length + 1;
        }
        /* A negative path length is refused. */
        if (path_length < 0 || asn_long2INTEGER(&length, path_length) != 0)
            return ERR_PKIX_ARGUMENT;
        value.pathLenConstraint = &length;
    }
    rc = extension_from_value(ext_basic_constraints, ARC_COUNT(ext_basic_constraints), critical,
                              &asn_DEF_BasicConstraints, &value, out);
    /* This frees the INTEGER's buffer, which is still NULL when ca is false. */
    free(length.buf);
    return rc;
}

/* A GeneralName holding a text of the given IA5String kind. */
static err_code ia5_name(GeneralName_t* name, GeneralName_PR kind, const char* text)
{
    /* A NULL text gives ERR_PKIX_ARGUMENT. */
    if (text == NULL)
        return ERR_PKIX_ARGUMENT;
    name->present = kind;
    /* Any kind other than rfc822Name or dNSName writes the uniformResourceIdentifier member. */
    IA5String_t* target = kind == GeneralName_PR_rfc822Name ? &name->choice.rfc822Name
                          : kind == GeneralName_PR_dNSName  ? &name->choice.dNSName
                                                            : &name->choice.uniformResourceIdentifier;
    return OCTET_STRING_fromBuf(target, text, (int)strlen(text)) == 0 ? ERR_OK : ERR_PKIX_MEMORY;
}

/* methods and uris are parallel arrays of count entries. Both AIA and SIA are encoded with the
   AuthorityInfoAccessSyntax descriptor, because both are a SEQUENCE OF AccessDescription. */
static err_code access_syntax(const int32_t* arcs, int n, Extension_t** out, bool critical,
                              const char* const* methods, const char* const* uris, int count)
{
    if (methods == NULL || uris == NULL || count <= 0)
        return ERR_PKIX_ARGUMENT;
    AuthorityInfoAccessSyntax_t value = {0};
    err_code rc = ERR_OK;
    for (int i = 0; i < count && rc == ERR_OK; ++i) {
        /* A NULL entry in either array stops the whole list. */
        if (methods[i] == NULL || uris[i] == NULL) {
            rc = ERR_PKIX_ARGUMENT;
            break;
        }
        AccessDescription_t* description = calloc(1, sizeof(*description));
        /* The description is appended before it is filled, so the free after the loop also
           releases a partly parsed one. */
        if (description == NULL || ASN_SEQUENCE_ADD(&value.list, description) != 0) {
            free(description);
            rc = ERR_PKIX_MEMORY;
            break;
        }
        /* accessMethod comes from dotted OID text, and the location is always a URI GeneralName. */
        rc = parse_oid(methods[i], &description->accessMethod);
        if (rc == ERR_OK)
            rc = ia5_name(&description->accessLocation, GeneralName_PR_uniformResourceIdentifier, uris[i]);
    }
    if (rc == ERR_OK)
        rc = extension_from_value(arcs, n, critical, &asn_DEF_AuthorityInfoAccessSyntax, &value, out);
    /* This frees every description and its contents on success and on failure alike. */
    ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_AuthorityInfoAccessSyntax, &value);
    return rc;
}

err_code egenerate_auth_info_access(Extension_t** out, bool critical, const char* const* methods,
                                    const char* const* uris, int count)
{
    return access_syntax(ext_authority_info_access, ARC_COUNT(ext_authority_info_access), out, critical,
                         methods, uris, count);
}

err_code egenerate_subj_info_access(Extension_t** out, bool critical, const char* const* methods,
                                    const char* const* uris, int count)
{
    return access_syntax(ext_subject_info_access, ARC_COUNT(ext_subject_info_access), out, critical, methods,
                         uris, count);
}

/* Each URI becomes one DistributionPoint whose fullName holds that single URI. reasons and
   cRLIssuer stay absent. CRL DP and FreshestCRL share this builder and its descriptor. */
static err_code distribution_points(const int32_t* arcs, int n, Extension_t** out, bool critical,
                                    const char* const* uris, int count)
{
    if (uris == NULL || count <= 0)
        return ERR_PKIX_ARGUMENT;
    CRLDistributionPoints_t value = {0};
    err_code rc = ERR_OK;
    for (int i = 0; i < count && rc == ERR_OK; ++i) {
        DistributionPoint_t* point = calloc(1, sizeof(*point));
        if (point == NULL || ASN_SEQUENCE_ADD(&value.list, point) != 0) {
            free(point);
            rc = ERR_PKIX_MEMORY;
            break;
        }
        /* distributionPoint is already attached to point, so the final free releases it. name is
           not yet in any list, so it is freed here. */
        point->distributionPoint = calloc(1, sizeof(*point->distributionPoint));
        GeneralName_t* name = calloc(1, sizeof(*name));
        if (point->distributionPoint == NULL || name == NULL) {
            free(name);
            rc = ERR_PKIX_MEMORY;
            break;
        }
        point->distributionPoint->present = DistributionPointName_PR_fullName;
        /* A name that cannot be appended is freed here, because nothing else holds it. */
        if (ASN_SEQUENCE_ADD(&point->distributionPoint->choice.fullName.list, name) != 0) {
            free(name);
            rc = ERR_PKIX_MEMORY;
            break;
        }
        /* A NULL URI entry stops the loop with ERR_PKIX_ARGUMENT. */
        rc = ia5_name(name, GeneralName_PR_uniformResourceIdentifier, uris[i]);
    }
    if (rc == ERR_OK)
        rc = extension_from_value(arcs, n, critical, &asn_DEF_CRLDistributionPoints, &value, out);
    ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_CRLDistributionPoints, &value);
    return rc;
}

err_code egenerate_crl_distr_points(Extension_t** out, bool critical, const char* const* uris, int count)
{
    return distribution_points(ext_crl_distribution_points, ARC_COUNT(ext_crl_distribution_points), out,
                               critical, uris, count);
}

err_code egenerate_freshest_crl(Extension_t** out, bool critical, const char* const* uris, int count)
{
    return distribution_points(ext_freshest_crl, ARC_COUNT(ext_freshest_crl), out, critical, uris, count);
}

err_code egenerate_crl_reason(Extension_t** out, bool critical, long reason)
{
    /* The reason is stored as an INTEGER-form value. Whether it is an allowed reason is decided by
       check_type inside extension_from_value. */
    CRLReason_t value = {0};
    if (asn_long2INTEGER(&value, reason) != 0)
        return ERR_PKIX_MEMORY;
    err_code rc = extension_from_value(ext_crl_reason, ARC_COUNT(ext_crl_reason), critical,
                                       &asn_DEF_CRLReason, &value, out);
    free(value.buf);
    return rc;
}

err_code egenerate_invalidity_date(Extension_t** out, bool critical, const GeneralizedTime_t* date)
{
    /* date is encoded as given and stays owned by the caller. */
    if (date == NULL)
        return ERR_PKIX_ARGUMENT;
    return extension_from_value(ext_invalidity_date, ARC_COUNT(ext_invalidity_date), critical,
                                &asn_DEF_InvalidityDate, date, out);
}

/* A Time as a GeneralizedTime through local time. */
static err_code time_to_gt(const Time_t* time, GeneralizedTime_t** out)
{
    /* The UTCTime or GeneralizedTime is read with local-time interpretation. The result is written
       back from the same local struct tm, so the clock time round-trips. */
    struct tm local;
    time_t seconds = -1;
    if (time->present == Time_PR_utcTime)
        seconds = asn_UT2time(&time->choice.utcTime, &local, 0);
    else if (time->present == Time_PR_generalTime)
        seconds = asn_GT2time(&time->choice.generalTime, &local, 0);
    /* A Time with no alternative set, or one that fails to convert, gives ERR_PKIX_DECODE. */
    if (seconds == -1)
        return ERR_PKIX_DECODE;
    *out = asn_time2GT(NULL, &local, 0);
    return *out == NULL ? ERR_PKIX_MEMORY : ERR_OK;
}

/* A Validity takes precedence. Without one, both tm values are needed, and if neither is given the
   result is ERR_PKIX_ARGUMENT. Both optional fields are always filled. */
err_code egenerate_private_key_usage(Extension_t** out, bool critical, const Validity_t* validity,
                                     const struct tm* not_before, const struct tm* not_after)
{
    PrivateKeyUsagePeriod_t value = {0};
    err_code rc = ERR_OK;
    if (validity != NULL) {
        /* If notBefore converts but notAfter fails, the free at the end still releases notBefore. */
        rc = time_to_gt(&validity->notBefore, &value.notBefore);
        if (rc == ERR_OK)
            rc = time_to_gt(&validity->notAfter, &value.notAfter);
    } else if (not_before != NULL && not_after != NULL) {
        /* Both conversions are attempted before the NULL check. Either one failing gives
           ERR_PKIX_MEMORY, and the free below releases the other. */
        value.notBefore = asn_time2GT(NULL, not_before, 0);
        value.notAfter = asn_time2GT(NULL, not_after, 0);
        if (value.notBefore == NULL || value.notAfter == NULL)
            rc = ERR_PKIX_MEMORY;
    } else {
        rc = ERR_PKIX_ARGUMENT;
    }
    if (rc == ERR_OK)
        rc = extension_from_value(ext_private_key_usage_period, ARC_COUNT(ext_private_key_usage_period),
                                  critical, &asn_DEF_PrivateKeyUsagePeriod, &value, out);
    ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_PrivateKeyUsagePeriod, &value);
    return rc;
}

/* Each id becomes one QCStatement with only its statementId. Any text that is not a dotted OID
   refuses the whole extension. */
err_code egenerate_qc_statements(Extension_t** out, bool critical, const char* const* ids, int count)
{
    /* Each statement carries its statementId only. */
    return oid_list_extension(ext_qc_statements, ARC_COUNT(ext_qc_statements), critical,
                              &asn_DEF_QCStatements, sizeof(QCStatement_t), ids, count, out);
}

err_code egenerate_subj_alt_name_directly(Extension_t** out, bool critical, const int* kinds,
                                          const char* const* values, int count)
{
    if (kinds == NULL || values == NULL || count <= 0)
        return ERR_PKIX_ARGUMENT;
    GeneralNames_t names = {0};
    err_code rc = ERR_OK;
    for (int i = 0; i < count && rc == ERR_OK; ++i) {
        /* Kind 2 becomes rfc822Name and kind 3 becomes dNSName. Any other kind stops the list with
           ERR_PKIX_NAME_KIND. For example, kinds {2, 3} give an email name followed by a DNS name. */
        if (kinds[i] != 2 && kinds[i] != 3) {
            rc = ERR_PKIX_NAME_KIND;
            break;
        }
        GeneralName_t* name = calloc(1, sizeof(*name));
        /* The name is appended before it is filled, so the final free also covers a name whose
           text failed. */
        if (name == NULL || ASN_SEQUENCE_ADD(&names.list, name) != 0) {
            free(name);
            rc = ERR_PKIX_MEMORY;
            break;
        }
        rc = ia5_name(name, kinds[i] == 2 ? GeneralName_PR_rfc822Name : GeneralName_PR_dNSName, values[i]);
    }
    if (rc == ERR_OK)
        rc = extension_from_value(ext_subject_alt_name, ARC_COUNT(ext_subject_alt_name), critical,
                                  &asn_DEF_GeneralNames, &names, out);
    ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_GeneralNames, &names);
    return rc;
}

/* The largest DER of one PrintableString value of a subject directory attribute. */
#define DIR_ATTR_VALUE_MAX 1024

err_code egenerate_subj_dir_attr_directly(Extension_t** out, bool critical, const char* text)
{
    char** keys = NULL;
    char** values = NULL;
    int count = 0;
    /* text is split by parse_key_value into parallel keys and values. Each pair becomes one
       Attribute: its type is the OID from the key, and its value is a single PrintableString. */
    err_code rc = parse_key_value(text, &keys, &values, &count);
    if (rc != ERR_OK)
        return rc;
    SubjectDirectoryAttributes_t attributes = {0};
    for (int i = 0; i < count && rc == ERR_OK; ++i) {
        Attribute_t* attr = calloc(1, sizeof(*attr));
        if (attr == NULL || ASN_SEQUENCE_ADD(&attributes.list, attr) != 0) {
            free(attr);
            rc = ERR_PKIX_MEMORY;
            break;
        }
        rc = parse_oid(keys[i], &attr->type);
        /* printable borrows the value text and is used only when the key parsed. */
        PrintableString_t printable = {.buf = (uint8_t*)values[i], .size = (int)strlen(values[i])};
        ANY_t* any = NULL;
        if (rc == ERR_OK)
            rc = check_type(&asn_DEF_PrintableString, &printable);
        if (rc == ERR_OK)
            rc = create_any(&asn_DEF_PrintableString, &printable, &any);
        /* A value whose encoded DER is over DIR_ATTR_VALUE_MAX bytes (1024) is refused. */
        if (rc == ERR_OK && any->size > DIR_ATTR_VALUE_MAX)
            rc = ERR_PKIX_ARGUMENT;
        if (rc == ERR_OK && ASN_SET_ADD(&attr->values.list, any) != 0)
            rc = ERR_PKIX_MEMORY;
        /* Only an ANY that was never added to the set is freed here. Added ones go with the
           attributes below. */
        if (rc != ERR_OK && any != NULL)
            ASN_STRUCT_FREE(asn_DEF_ANY, any);
    }
    if (rc == ERR_OK)
        rc = extension_from_value(ext_subject_directory_attributes,
                                  ARC_COUNT(ext_subject_directory_attributes), critical,
                                  &asn_DEF_SubjectDirectoryAttributes, &attributes, out);
    ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_SubjectDirectoryAttributes, &attributes);
    /* keys and values are freed only after encoding, because printable borrowed their text. */
    free_key_values(keys, values, count);
    return rc;
}

err_code egenerate_nonce(Extension_t** out, bool critical, const uint8_t* bytes, size_t length)
{
    OBJECT_IDENTIFIER_t id = {0};
    if (OBJECT_IDENTIFIER_set_arcs(&id, ext_ocsp_nonce, sizeof(int32_t),
                                   (unsigned)ARC_COUNT(ext_ocsp_nonce)) != 0)
        return ERR_PKIX_MEMORY;
    /* The bytes become extnValue exactly as given, with no OCTET STRING wrapper. NULL bytes with
       length 0 gives an empty value. */
    err_code rc = extension_of(&id, critical, bytes, length, out);
    free(id.buf);
    return rc;
}

err_code egenerate_direct(Extension_t** extension, const uint8_t* bytes, size_t length)
{
    if (extension == NULL || *extension == NULL)
        return ERR_PKIX_ARGUMENT;
    /* This applies the same length rules as extension_of: NULL bytes only with length 0, and at
       most INT32_MAX. */
    err_code rc = (bytes == NULL && length != 0) || length > INT32_MAX ? ERR_PKIX_ARGUMENT : ERR_OK;
    if (rc == ERR_OK &&
        OCTET_STRING_fromBuf(&(*extension)->extnValue, (const char*)(bytes ? bytes : (const uint8_t*)""),
                             (int)length) != 0)
        rc = ERR_PKIX_MEMORY;
    /* Any failure, including a bad length, passes *extension to replace_value with NULL instead of
       leaving it as it was. */
    if (rc != ERR_OK)
        replace_value(&asn_DEF_Extension, (void**)extension, NULL);
    return rc;
}
