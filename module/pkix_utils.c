/* Helpers over the asn1c values of the certificate code. */
#include "module/pkix_utils.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <asn_SET_OF.h>
#include <ber_decoder.h>
#include <constraints.h>
#include <der_encoder.h>

/* Each ARCS use defines a const int32_t array of OID arcs plus a matching int count named with an
   _n suffix, so callers can pass both to the OID helpers without counting arcs by hand. */
#define ARCS(name, ...)                                                                                      \
    const int32_t name[] = {__VA_ARGS__};                                                                    \
    const int name##_n = (int)(sizeof(name) / sizeof(name[0]));
/* Arc arrays for the OID checks below; sign_bs_to_bytes tests an algorithm against
   id_tc26_signwithdigest_gost3410_12 as a prefix and against id_cp_gost_r3411_r3410el exactly. */
ARCS(id_tc26_gost3410_12_256, 1, 2, 643, 7, 1, 1, 1, 1)
ARCS(id_tc26_gost3410_12_512, 1, 2, 643, 7, 1, 1, 1, 2)
ARCS(id_tc26_gost3411_12_256, 1, 2, 643, 7, 1, 1, 2, 2)
ARCS(id_tc26_gost3411_12_512, 1, 2, 643, 7, 1, 1, 2, 3)
ARCS(id_tc26_signwithdigest_gost3410_12, 1, 2, 643, 7, 1, 1, 3)
ARCS(id_tc26_signwithdigest_gost3410_12_256, 1, 2, 643, 7, 1, 1, 3, 2)
ARCS(id_tc26_signwithdigest_gost3410_12_512, 1, 2, 643, 7, 1, 1, 3, 3)
ARCS(id_cp_gost_r3411_r3410el, 1, 2, 643, 2, 2, 3)
ARCS(id_GostR3411_94_CryptoProParamSet, 1, 2, 643, 2, 2, 30, 1)
ARCS(id_GostR3410_2001_signParamSets, 1, 2, 643, 2, 2, 35)
ARCS(id_GostR3410_2001_exchParamSets, 1, 2, 643, 2, 2, 36)
ARCS(id_tc26_gost_3410_12_256_constants, 1, 2, 643, 7, 1, 2, 1, 1)
ARCS(id_tc26_gost_3410_12_512_constants, 1, 2, 643, 7, 1, 2, 1, 2)
#undef ARCS

/* ---- Values through DER ------------------------------------------------------------------------ */

/* The DER encoder's sink: a growing buffer. */
typedef struct der_sink
{
    /* Heap buffer owned by the sink; on success encode_type hands it to the caller, on failure it
       is freed there. */
    uint8_t* data;
    /* Bytes written so far, always at most capacity. */
    size_t length;
    /* Bytes allocated for data; zero until the first write. */
    size_t capacity;
    /* Set only when growing the buffer fails, so encode_type can report a memory error instead of
       an encoding error. */
    int failed;
} der_sink;

/* Appends each chunk der_encode emits, doubling capacity from 64 until it fits; for example length
   60 plus a 10-byte chunk in a 64-byte buffer grows it to 128. */
static int sink_write(const void* bytes, size_t size, void* key)
{
    der_sink* sink = key;
    if (sink->length + size > sink->capacity) {
        size_t capacity = sink->capacity ? sink->capacity : 64;
        while (capacity < sink->length + size)
            capacity *= 2;
        uint8_t* grown = realloc(sink->data, capacity);
        if (grown == NULL) {
            sink->failed = 1;
            /* A negative return makes der_encode stop and report failure, which encode_type turns
               into ERR_PKIX_MEMORY through the failed flag. */
            return -1;
        }
        sink->data = grown;
        sink->capacity = capacity;
    }
    memcpy(sink->data + sink->length, bytes, size);
    sink->length += size;
    return 0;
}

/* Frees whatever the slot held, using the type's descriptor, before storing the new pointer; the
   create_* helpers call it only after the new value is fully built, so a failed call leaves the
   caller's old value in place. */
void replace_value(asn_TYPE_descriptor_t* type, void** slot, void* value)
{
    if (*slot != NULL)
        ASN_STRUCT_FREE(*type, *slot);
    *slot = value;
}

/* Serialises a value to DER in a fresh malloc'd buffer the caller must free; on success *der is
   never NULL, even when the encoding is empty. */
err_code encode_type(asn_TYPE_descriptor_t* type, const void* value, uint8_t** der, size_t* length)
{
    if (type == NULL || value == NULL || der == NULL || length == NULL)
        return ERR_PKIX_ARGUMENT;
    der_sink sink = {0};
    const asn_enc_rval_t rc = der_encode(type, (void*)value, sink_write, &sink);
    if (rc.encoded < 0) {
        free(sink.data);
        return sink.failed ? ERR_PKIX_MEMORY : ERR_PKIX_ENCODE;
    }
    /* A zero-byte encoding never calls sink_write, so a 1-byte buffer is allocated to give the
       caller a non-NULL pointer with *length 0. */
    if (sink.data == NULL) /* an empty encoding still gets a buffer */
        sink.data = malloc(1);
    if (sink.data == NULL)
        return ERR_PKIX_MEMORY;
    *der = sink.data;
    *length = sink.length;
    return ERR_OK;
}

/* Decodes into *value, first freeing any value already there, so after a failure *value is NULL
   rather than stale. */
err_code decode_type(asn_TYPE_descriptor_t* type, const uint8_t* der, size_t length, void** value)
{
    if (type == NULL || value == NULL || (der == NULL && length != 0))
        return ERR_PKIX_ARGUMENT;
    replace_value(type, value, NULL);
    void* decoded = NULL;
    const asn_dec_rval_t rc = ber_decode(NULL, type, &decoded, der, length);
    /* Trailing bytes count as failure: the input must be exactly one encoded value, and a partial
       result is freed. */
    if (rc.code != RC_OK || rc.consumed != length) {
        if (decoded != NULL)
            ASN_STRUCT_FREE(*type, decoded);
        return ERR_PKIX_DECODE;
    }
    *value = decoded;
    return ERR_OK;
}

/* Runs the type's asn1c constraint checks; a failing constraint is reported as ERR_PKIX_ARGUMENT,
   with no error text kept. */
err_code check_type(asn_TYPE_descriptor_t* type, const void* value)
{
    if (type == NULL || value == NULL)
        return ERR_PKIX_ARGUMENT;
    return asn_check_constraints(type, value, NULL, NULL) == 0 ? ERR_OK : ERR_PKIX_ARGUMENT;
}

/* Deep-copies a value by encoding it and decoding the bytes back, so the copy shares no memory
   with source; the old *destination is freed only once encoding has succeeded. */
err_code copy_type(asn_TYPE_descriptor_t* type, const void* source, void** destination)
{
    if (destination == NULL)
        return ERR_PKIX_ARGUMENT;
    uint8_t* der = NULL;
    size_t length = 0;
    err_code rc = encode_type(type, source, &der, &length);
    if (rc != ERR_OK)
        return rc;
    rc = decode_type(type, der, length, destination);
    free(der);
    return rc;
}

/* Two values are equal when their DER encodings match byte for byte; if either cannot be encoded,
   or is NULL, the result is false. */
bool equals_type(asn_TYPE_descriptor_t* type, const void* a, const void* b)
{
    uint8_t* der_a = NULL;
    uint8_t* der_b = NULL;
    size_t length_a = 0;
    size_t length_b = 0;
    bool equal = encode_type(type, a, &der_a, &length_a) == ERR_OK &&
                 encode_type(type, b, &der_b, &length_b) == ERR_OK && length_a == length_b &&
                 memcmp(der_a, der_b, length_a) == 0;
    free(der_a);
    free(der_b);
    return equal;
}

/* ---- Object identifiers ------------------------------------------------------------------------ */

err_code get_oid_arcs(const OBJECT_IDENTIFIER_t* oid, int32_t** arcs, int* count)
{
    /* On success *arcs is a malloc'd array the caller frees and *count its length. */
    if (oid == NULL || arcs == NULL || count == NULL)
        return ERR_PKIX_ARGUMENT;
    uint32_t probe[1];
    /* The first call has room for only one arc; its return value is used as the total arc count to
       size the real buffer. */
    const int n = OBJECT_IDENTIFIER_get_arcs(oid, probe, sizeof(probe[0]), 1);
    if (n < 0)
        return ERR_PKIX_DECODE;
    uint32_t* out = malloc(((size_t)n + 1) * sizeof(*out));
    if (out == NULL)
        return ERR_PKIX_MEMORY;
    /* The second read must return the same count, otherwise the OID is reported as unreadable. */
    if (OBJECT_IDENTIFIER_get_arcs(oid, out, sizeof(out[0]), (unsigned)n) != n) {
        free(out);
        return ERR_PKIX_READ;
    }
    *arcs = (int32_t*)out;
    *count = n;
    return ERR_OK;
}

/* The first n arcs agree (prefix) or all arcs agree (exact). */
static bool oid_matches(const OBJECT_IDENTIFIER_t* oid, const int32_t* arcs, int n, bool exact)
{
    /* A prefix of zero arcs matches any OID without decoding it. */
    if (!exact && n <= 0)
        return true;
    int32_t* got = NULL;
    int count = 0;
    if (arcs == NULL || get_oid_arcs(oid, &got, &count) != ERR_OK)
        return false;
    /* Exact mode needs the same arc count; prefix mode needs at least n arcs. For example
       1.2.643.7.1.1.3.2 has 8 arcs and matches the 7-arc prefix 1.2.643.7.1.1.3 because its first
       seven agree. */
    bool match = exact ? count == n : count >= n;
    for (int i = 0; match && i < n; ++i)
        match = got[i] == arcs[i];
    free(got);
    return match;
}

bool check_oid_parent(const OBJECT_IDENTIFIER_t* oid, const int32_t* arcs, int n)
{
    return oid_matches(oid, arcs, n, false);
}

bool check_oid_equal(const OBJECT_IDENTIFIER_t* oid, const int32_t* arcs, int n)
{
    return oid_matches(oid, arcs, n, true);
}

/* Parses dotted text such as "1.2.643" into oid; the first pass with no buffer only counts the
   arcs (3 here) so the array can be sized. */
err_code parse_oid(const char* text, OBJECT_IDENTIFIER_t* oid)
{
    if (text == NULL || oid == NULL)
        return ERR_PKIX_ARGUMENT;
    const ssize_t length = (ssize_t)strlen(text);
    const char* end = NULL;
    const int n = OBJECT_IDENTIFIER_parse_arcs(text, length, NULL, 0, &end);
    /* The whole string must be consumed and give at least two arcs, so trailing text or a single
       number is rejected. */
    if (n < 2 || end != text + length)
        return ERR_PKIX_OID_TEXT;
    long* arcs = malloc((size_t)n * sizeof(*arcs));
    if (arcs == NULL)
        return ERR_PKIX_MEMORY;
    err_code rc = ERR_OK;
    if (OBJECT_IDENTIFIER_parse_arcs(text, length, arcs, (unsigned)n, NULL) != n ||
        OBJECT_IDENTIFIER_set_arcs(oid, arcs, sizeof(arcs[0]), (unsigned)n) != 0)
        rc = ERR_PKIX_OID_TEXT;
    free(arcs);
    return rc;
}

/* ---- Primitive values -------------------------------------------------------------------------- */

/* A raw primitive (OID, INTEGER) with a copy of bytes. */
static err_code set_primitive(ASN__PRIMITIVE_TYPE_t* value, const uint8_t* bytes, size_t length)
{
    /* At least one byte is allocated so buf is non-NULL even for empty contents; the old buffer is
       freed only after the copy succeeds, so a failure leaves value unchanged. */
    uint8_t* copy = malloc(length ? length : 1);
    if (copy == NULL)
        return ERR_PKIX_MEMORY;
    if (length)
        memcpy(copy, bytes, length);
    free(value->buf);
    value->buf = copy;
    value->size = (int)length;
    return ERR_OK;
}

/* On success *oid is replaced by a new OID built from the arcs; fewer than two arcs, or arcs
   set_arcs rejects, give ERR_PKIX_ARGUMENT. */
err_code create_oid(const int32_t* arcs, int n, OBJECT_IDENTIFIER_t** oid)
{
    if (arcs == NULL || oid == NULL || n < 2)
        return ERR_PKIX_ARGUMENT;
    OBJECT_IDENTIFIER_t* value = calloc(1, sizeof(*value));
    if (value == NULL)
        return ERR_PKIX_MEMORY;
    if (OBJECT_IDENTIFIER_set_arcs(value, arcs, sizeof(arcs[0]), (unsigned)n) != 0) {
        ASN_STRUCT_FREE(asn_DEF_OBJECT_IDENTIFIER, value);
        return ERR_PKIX_ARGUMENT;
    }
    replace_value(&asn_DEF_OBJECT_IDENTIFIER, (void**)oid, value);
    return ERR_OK;
}

err_code create_octstring(const uint8_t* bytes, size_t length, OCTET_STRING_t** out)
{
    /* The size limit exists because asn1c sizes are int; a NULL source is allowed only with zero
       length. */
    if (out == NULL || (bytes == NULL && length != 0) || length > INT32_MAX)
        return ERR_PKIX_ARGUMENT;
    OCTET_STRING_t* value = calloc(1, sizeof(*value));
    if (value == NULL)
        return ERR_PKIX_MEMORY;
    /* An empty literal stands in for a NULL source so fromBuf always gets a valid pointer when
       length is 0. */
    if (OCTET_STRING_fromBuf(value, (const char*)(bytes ? bytes : (const uint8_t*)""), (int)length) != 0) {
        ASN_STRUCT_FREE(asn_DEF_OCTET_STRING, value);
        return ERR_PKIX_MEMORY;
    }
    replace_value(&asn_DEF_OCTET_STRING, (void**)out, value);
    return ERR_OK;
}

/* Wraps raw bytes as a BIT_STRING of whole bytes: calloc leaves the unused-bits count at zero, so
   the string holds 8 * length bits. */
err_code create_bitstring(const uint8_t* bytes, size_t length, BIT_STRING_t** out)
{
    if (out == NULL || (bytes == NULL && length != 0) || length > INT32_MAX)
        return ERR_PKIX_ARGUMENT;
    BIT_STRING_t* value = calloc(1, sizeof(*value));
    if (value == NULL)
        return ERR_PKIX_MEMORY;
    value->buf = malloc(length ? length : 1);
    if (value->buf == NULL) {
        free(value);
        return ERR_PKIX_MEMORY;
    }
    if (length)
        memcpy(value->buf, bytes, length);
    value->size = (int)length;
    replace_value(&asn_DEF_BIT_STRING, (void**)out, value);
    return ERR_OK;
}

/* Builds an INTEGER from a long; any failure of asn_long2INTEGER is reported as a memory error. */
err_code create_integer_by_long(long number, INTEGER_t** out)
{
    if (out == NULL)
        return ERR_PKIX_ARGUMENT;
    INTEGER_t* value = calloc(1, sizeof(*value));
    if (value == NULL)
        return ERR_PKIX_MEMORY;
    if (asn_long2INTEGER(value, number) != 0) {
        ASN_STRUCT_FREE(asn_DEF_INTEGER, value);
        return ERR_PKIX_MEMORY;
    }
    replace_value(&asn_DEF_INTEGER, (void**)out, value);
    return ERR_OK;
}

/* Builds an AlgorithmIdentifier from arcs with parameters left NULL, that is absent. */
err_code create_aid_by_oid(const int32_t* arcs, int n, AlgorithmIdentifier_t** out)
{
    if (arcs == NULL || out == NULL || n < 2)
        return ERR_PKIX_ARGUMENT;
    AlgorithmIdentifier_t* aid = calloc(1, sizeof(*aid));
    if (aid == NULL)
        return ERR_PKIX_MEMORY;
    if (OBJECT_IDENTIFIER_set_arcs(&aid->algorithm, arcs, sizeof(arcs[0]), (unsigned)n) != 0) {
        ASN_STRUCT_FREE(asn_DEF_AlgorithmIdentifier, aid);
        return ERR_PKIX_ARGUMENT;
    }
    replace_value(&asn_DEF_AlgorithmIdentifier, (void**)out, aid);
    return ERR_OK;
}

/* Stores the DER encoding of value in an ANY; the ANY takes over the encoded buffer, so it is not
   freed here on success. */
err_code create_any(asn_TYPE_descriptor_t* type, const void* value, ANY_t** out)
{
    if (type == NULL || value == NULL || out == NULL)
        return ERR_PKIX_ARGUMENT;
    uint8_t* der = NULL;
    size_t length = 0;
    err_code rc = encode_type(type, value, &der, &length);
    if (rc != ERR_OK)
        return rc;
    ANY_t* any = calloc(1, sizeof(*any));
    if (any == NULL) {
        free(der);
        return ERR_PKIX_MEMORY;
    }
    any->buf = der;
    any->size = (int)length;
    replace_value(&asn_DEF_ANY, (void**)out, any);
    return ERR_OK;
}

/* Copies the OID's raw content bytes instead of re-encoding arcs; parameters are filled only when
   both type and value are given, otherwise they stay absent. */
err_code create_aid(const OBJECT_IDENTIFIER_t* oid, asn_TYPE_descriptor_t* type, const void* value,
                    AlgorithmIdentifier_t** out)
{
    if (oid == NULL || out == NULL)
        return ERR_PKIX_ARGUMENT;
    AlgorithmIdentifier_t* aid = calloc(1, sizeof(*aid));
    if (aid == NULL)
        return ERR_PKIX_MEMORY;
    err_code rc = set_primitive(&aid->algorithm, oid->buf, oid->buf ? (size_t)oid->size : 0);
    if (rc == ERR_OK && type != NULL && value != NULL)
        rc = create_any(type, value, &aid->parameters);
    if (rc != ERR_OK) {
        ASN_STRUCT_FREE(asn_DEF_AlgorithmIdentifier, aid);
        return rc;
    }
    replace_value(&asn_DEF_AlgorithmIdentifier, (void**)out, aid);
    return ERR_OK;
}

/* Makes a BIT_STRING whose bytes are the complete DER of the OCTET STRING, tag and length
   included, not just its contents. */
err_code create_bitstring_from_octstring(const OCTET_STRING_t* octets, BIT_STRING_t** out)
{
    if (octets == NULL || out == NULL || octets->size < 0)
        return ERR_PKIX_ARGUMENT;
    /* Tag, at most five length bytes and the contents. */
    const size_t capacity = (size_t)octets->size + 6;
    uint8_t* der = malloc(capacity);
    if (der == NULL)
        return ERR_PKIX_MEMORY;
    const asn_enc_rval_t rc = der_encode_to_buffer(&asn_DEF_OCTET_STRING, (void*)octets, der, capacity);
    err_code status = rc.encoded < 0 ? ERR_PKIX_ENCODE : create_bitstring(der, (size_t)rc.encoded, out);
    free(der);
    return status;
}

/* ---- GOST byte forms --------------------------------------------------------------------------- */

/* Two halves of a buffer exchanged, or each reversed. */
static err_code halves(const uint8_t* bytes, int size, bool reverse_each, uint8_t** out, size_t* length)
{
    /* Only a non-empty, even-sized buffer can be split into two equal halves. */
    if (bytes == NULL || size <= 0 || size % 2 != 0)
        return ERR_PKIX_ARGUMENT;
    const size_t half = (size_t)size / 2;
    uint8_t* result = malloc((size_t)size);
    if (result == NULL)
        return ERR_PKIX_MEMORY;
    /* Swap mode turns bytes a b c d into c d a b; reverse mode keeps the halves in place but
       reverses each, turning a b c d into b a d c. */
    for (size_t i = 0; i < half; ++i) {
        if (reverse_each) {
            result[i] = bytes[half - 1 - i];
            result[half + i] = bytes[2 * half - 1 - i];
        } else {
            result[i] = bytes[half + i];
            result[half + i] = bytes[i];
        }
    }
    *out = result;
    *length = (size_t)size;
    return ERR_OK;
}

/* Accepts any algorithm under the tc26 sign-with-digest arc or exactly the CryptoPro one, and
   returns the signature bytes with their two halves exchanged; the caller frees *bytes. */
err_code sign_bs_to_bytes(const BIT_STRING_t* signature, const OBJECT_IDENTIFIER_t* algorithm,
                          uint8_t** bytes, size_t* length)
{
    if (signature == NULL || algorithm == NULL || bytes == NULL || length == NULL)
        return ERR_PKIX_ARGUMENT;
    if (!check_oid_parent(algorithm, id_tc26_signwithdigest_gost3410_12,
                          id_tc26_signwithdigest_gost3410_12_n) &&
        !check_oid_equal(algorithm, id_cp_gost_r3411_r3410el, id_cp_gost_r3411_r3410el_n))
        return ERR_PKIX_UNSUPPORTED;
    /* The BIT_STRING's unused-bit count is not looked at; buf and size are taken as they are. */
    return halves(signature->buf, signature->size, false, bytes, length);
}

/* The key BIT_STRING must hold one complete DER OCTET STRING; its contents are split in two and
   each half byte-reversed, and the caller frees *bytes. */
err_code convert_pub_key_bs_to_bytes(const BIT_STRING_t* key, uint8_t** bytes, size_t* length)
{
    if (key == NULL || bytes == NULL || length == NULL)
        return ERR_PKIX_ARGUMENT;
    OCTET_STRING_t* octets = NULL;
    err_code rc =
        decode_type(&asn_DEF_OCTET_STRING, key->buf, key->buf ? (size_t)key->size : 0, (void**)&octets);
    if (rc != ERR_OK)
        return rc;
    rc = halves(octets->buf, octets->size, true, bytes, length);
    ASN_STRUCT_FREE(asn_DEF_OCTET_STRING, octets);
    return rc;
}

/* ---- Text -------------------------------------------------------------------------------------- */

static int hex_digit(char c)
{
    /* Returns the value of one hex digit in either case, or -1 for any other character. */
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Every str2bin failure frees the caller's buffer and zeroes the length so no partial output
   survives. */
static err_code str2bin_fail(uint8_t** buffer, size_t* length)
{
    free(*buffer);
    *buffer = NULL;
    *length = 0;
    return ERR_MISSING;
}

/* Converts hex text into *buffer; an odd number of characters or a non-hex character fails with
   ERR_MISSING. */
err_code str2bin(const char* text, uint8_t** buffer, size_t* length)
{
    if (buffer == NULL || length == NULL)
        return ERR_MISSING;
    if (text == NULL)
        return str2bin_fail(buffer, length);
    const size_t chars = strlen(text);
    if (chars % 2 != 0)
        return str2bin_fail(buffer, length);
    const size_t half = chars / 2;
    /* The output is at least as long as the caller's current *length; the decoded bytes are
       right-aligned and left-padded with zeros, so "0A0B" with *length 4 gives 00 00 0A 0B. */
    const size_t size = *length > half ? *length : half;
    /* Reallocates the caller's own buffer, so *buffer must be NULL or heap memory; an empty result
       still gets one byte. */
    uint8_t* out = realloc(*buffer, size ? size : 1);
    if (out == NULL)
        return str2bin_fail(buffer, length);
    *buffer = out;
    memset(out, 0, size);
    uint8_t* at = out + (size - half);
    for (size_t i = 0; i < half; ++i) {
        const int high = hex_digit(text[2 * i]);
        const int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return str2bin_fail(buffer, length);
        at[i] = (uint8_t)(high * 16 + low);
    }
    *length = size;
    return ERR_OK;
}

/* ---- Reached by no export ---------------------------------------------------------------------- */

err_code octstring_to_type(const OCTET_STRING_t* octets, asn_TYPE_descriptor_t* type, void** out)
{
    /* Decodes the octet contents as one value of type; the whole content must be consumed. */
    if (octets == NULL)
        return ERR_PKIX_ARGUMENT;
    return decode_type(type, octets->buf, octets->buf ? (size_t)octets->size : 0, out);
}

/* Uses the bytes as the INTEGER's raw content octets without checking them; empty input is
   rejected because an INTEGER needs at least one content byte. */
err_code create_integer(const uint8_t* bytes, size_t length, INTEGER_t** out)
{
    if (bytes == NULL || length == 0 || out == NULL || length > INT32_MAX)
        return ERR_PKIX_ARGUMENT;
    INTEGER_t* value = calloc(1, sizeof(*value));
    if (value == NULL)
        return ERR_PKIX_MEMORY;
    if (set_primitive(value, bytes, length) != ERR_OK) {
        free(value);
        return ERR_PKIX_MEMORY;
    }
    replace_value(&asn_DEF_INTEGER, (void**)out, value);
    return ERR_OK;
}

/* As with the OCTET STRING form, the bit string holds the INTEGER's complete DER, tag and length
   included. */
err_code create_bitstring_from_integer(const INTEGER_t* integer, BIT_STRING_t** out)
{
    uint8_t* der = NULL;
    size_t length = 0;
    err_code rc = encode_type(&asn_DEF_INTEGER, integer, &der, &length);
    if (rc != ERR_OK)
        return rc;
    rc = create_bitstring(der, length, out);
    free(der);
    return rc;
}

/* Builds an Attribute with the given type OID and exactly one value, the DER of value wrapped in
   an ANY. */
err_code init_attr(const int32_t* arcs, int n, asn_TYPE_descriptor_t* type, const void* value,
                   Attribute_t** out)
{
    if (arcs == NULL || n < 2 || type == NULL || value == NULL || out == NULL)
        return ERR_PKIX_ARGUMENT;
    Attribute_t* attr = calloc(1, sizeof(*attr));
    if (attr == NULL)
        return ERR_PKIX_MEMORY;
    ANY_t* any = NULL;
    err_code rc = OBJECT_IDENTIFIER_set_arcs(&attr->type, arcs, sizeof(arcs[0]), (unsigned)n) == 0
                      ? create_any(type, value, &any)
                      : ERR_PKIX_ARGUMENT;
    /* If the SET OF add fails the ANY is not owned by attr yet, so it is freed on its own before
       attr. */
    if (rc == ERR_OK && ASN_SET_ADD(&attr->values.list, any) != 0) {
        ASN_STRUCT_FREE(asn_DEF_ANY, any);
        rc = ERR_PKIX_MEMORY;
    }
    if (rc != ERR_OK) {
        ASN_STRUCT_FREE(asn_DEF_Attribute, attr);
        return rc;
    }
    replace_value(&asn_DEF_Attribute, (void**)out, attr);
    return ERR_OK;
}

/* Returns a deep copy of the first attribute whose type encodes the same as oid, skipping NULL
   entries; otherwise ERR_PKIX_NOT_FOUND. */
err_code get_attr_by_oid(const Attribute_t* const* attributes, int count, const OBJECT_IDENTIFIER_t* oid,
                         Attribute_t** out)
{
    if ((attributes == NULL && count > 0) || oid == NULL || out == NULL)
        return ERR_PKIX_ARGUMENT;
    for (int i = 0; i < count; ++i) {
        if (attributes[i] != NULL && equals_type(&asn_DEF_OBJECT_IDENTIFIER, &attributes[i]->type, oid))
            return copy_type(&asn_DEF_Attribute, attributes[i], (void**)out);
    }
    return ERR_PKIX_NOT_FOUND;
}

/* Frees count entries from each array and then the arrays; either array may be NULL. */
void free_key_values(char** keys, char** values, int count)
{
    for (int i = 0; i < count; ++i) {
        free(keys ? keys[i] : NULL);
        free(values ? values[i] : NULL);
    }
    free(keys);
    free(values);
}

/* The cast to unsigned char keeps toupper defined for bytes above 127. */
static char* copy_text(const char* from, size_t length, bool upper)
{
    char* text = malloc(length + 1);
    if (text == NULL)
        return NULL;
    for (size_t i = 0; i < length; ++i)
        text[i] = upper ? (char)toupper((unsigned char)from[i]) : from[i];
    text[length] = '\0';
    return text;
}

/* Parses text of the form "{cn=abc}{o=x}" into keys CN and O and values abc and x; keys are
   upper-cased and the caller frees everything with free_key_values. */
err_code parse_key_value(const char* text, char*** keys, char*** values, int* count)
{
    if (text == NULL || keys == NULL || values == NULL || count == NULL)
        return ERR_PKIX_ARGUMENT;
    char** k = NULL;
    char** v = NULL;
    int n = 0;
    err_code rc = ERR_OK;
    for (const char* at = text; *at != '\0' && rc == ERR_OK;) {
        const char* open = at;
        /* The key ends at the first '=' and the value at the first '}' after it, so a key holds no
           '=' while a value may hold '{' or '='. */
        const char* equals = strchr(open, '=');
        const char* close = equals ? strchr(equals, '}') : NULL;
        /* Each entry must start right where the last ended with '{', and key and value must both
           be non-empty; any gap or leftover text rejects the whole input. */
        if (*open != '{' || equals == NULL || close == NULL || equals == open + 1 || close == equals + 1 ||
            memchr(open + 1, '}', (size_t)(equals - open - 1)) != NULL) {
            rc = ERR_PKIX_ARGUMENT;
            break;
        }
        char** grown_k = realloc(k, (size_t)(n + 1) * sizeof(*k));
        if (grown_k != NULL)
            k = grown_k;
        /* The values array is grown only after the keys array; if either step fails, n is
           unchanged and only the n complete pairs are freed. */
        char** grown_v = grown_k ? realloc(v, (size_t)(n + 1) * sizeof(*v)) : NULL;
        if (grown_v != NULL)
            v = grown_v;
        if (grown_k == NULL || grown_v == NULL) {
            rc = ERR_PKIX_MEMORY;
            break;
        }
        k[n] = copy_text(open + 1, (size_t)(equals - open - 1), true);
        v[n] = copy_text(equals + 1, (size_t)(close - equals - 1), false);
        /* n is raised before the NULL check so a pair whose copy failed is still released by
           free_key_values, which ignores NULL entries. */
        ++n;
        if (k[n - 1] == NULL || v[n - 1] == NULL)
            rc = ERR_PKIX_MEMORY;
        at = close + 1;
    }
    if (rc != ERR_OK) {
        free_key_values(k, v, n);
        return rc;
    }
    *keys = k;
    *values = v;
    *count = n;
    return ERR_OK;
}

err_code sign_bytes_to_bs(const uint8_t* bytes, size_t length, BIT_STRING_t** out)
{
    (void)bytes;
    (void)length;
    (void)out;
    return 0xFFFFFFFFu;
}
