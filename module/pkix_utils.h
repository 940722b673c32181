#ifndef VARDO_PKIX_UTILS_H
#define VARDO_PKIX_UTILS_H
/*
 * Helpers over the asn1c values of the certificate code: copies and comparisons through DER,
 * object identifiers as arrays of 32-bit arcs, primitive values, GOST signatures and public keys
 * in the byte forms of the cryptographic library, and hexadecimal text. Statuses are err_code
 * (ERR_PKIX_* of module/errors.h). An "out" value is built afresh and replaces what *out held
 * (freed); on failure *out is left as it was.
 */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <ANY.h>
#include <AlgorithmIdentifier.h>
#include <Attribute.h>
#include <BIT_STRING.h>
#include <INTEGER.h>
#include <OBJECT_IDENTIFIER.h>
#include <OCTET_STRING.h>

#include "module/errors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* OIDs of the certificate code, as arcs. */
#define PKIX_OID(name, ...)                                                                                  \
    extern const int32_t name[];                                                                             \
    extern const int name##_n;
PKIX_OID(id_tc26_gost3410_12_256)
PKIX_OID(id_tc26_gost3410_12_512)
PKIX_OID(id_tc26_gost3411_12_256)
PKIX_OID(id_tc26_gost3411_12_512)
PKIX_OID(id_tc26_signwithdigest_gost3410_12)
PKIX_OID(id_tc26_signwithdigest_gost3410_12_256)
PKIX_OID(id_tc26_signwithdigest_gost3410_12_512)
PKIX_OID(id_cp_gost_r3411_r3410el)
PKIX_OID(id_GostR3411_94_CryptoProParamSet)
PKIX_OID(id_GostR3410_2001_signParamSets)
PKIX_OID(id_GostR3410_2001_exchParamSets)
PKIX_OID(id_tc26_gost_3410_12_256_constants)
PKIX_OID(id_tc26_gost_3410_12_512_constants)
#undef PKIX_OID

/* An arc array with its count, for tables. */
typedef struct pkix_oid
{
    const int32_t* arcs;
    int n;
} pkix_oid;

/* Frees what *slot holds (when anything) and puts value there. */
void replace_value(asn_TYPE_descriptor_t* type, void** slot, void* value);
/* Deep copy through DER; *destination is allocated when NULL. */
err_code copy_type(asn_TYPE_descriptor_t* type, const void* source, void** destination);
/* True when both DER encodings succeed and are byte-equal. */
bool equals_type(asn_TYPE_descriptor_t* type, const void* a, const void* b);
/* DER of a value in a fresh buffer (the caller frees it). */
err_code encode_type(asn_TYPE_descriptor_t* type, const void* value, uint8_t** der, size_t* length);
/* BER bytes into a fresh value that replaces *value (freed first); every byte must belong to the
 * value. ERR_PKIX_DECODE on failure, with *value left NULL. */
err_code decode_type(asn_TYPE_descriptor_t* type, const uint8_t* der, size_t length, void** value);
/* ERR_PKIX_ARGUMENT when a value fails its constraints. */
err_code check_type(asn_TYPE_descriptor_t* type, const void* value);

/* The arcs of an OID (the caller frees *arcs). */
err_code get_oid_arcs(const OBJECT_IDENTIFIER_t* oid, int32_t** arcs, int* count);
bool check_oid_parent(const OBJECT_IDENTIFIER_t* oid, const int32_t* arcs, int n);
bool check_oid_equal(const OBJECT_IDENTIFIER_t* oid, const int32_t* arcs, int n);
/* An OID from dotted text; the whole text must be the OID. ERR_PKIX_OID_TEXT otherwise. */
err_code parse_oid(const char* text, OBJECT_IDENTIFIER_t* oid);

err_code create_oid(const int32_t* arcs, int n, OBJECT_IDENTIFIER_t** oid);
err_code create_octstring(const uint8_t* bytes, size_t length, OCTET_STRING_t** out);
err_code create_bitstring(const uint8_t* bytes, size_t length, BIT_STRING_t** out);
err_code create_integer_by_long(long number, INTEGER_t** out);
err_code create_aid_by_oid(const int32_t* arcs, int n, AlgorithmIdentifier_t** out);
/* Parameters: the DER of (type, value) as an ANY; none when either is missing. */
err_code create_aid(const OBJECT_IDENTIFIER_t* oid, asn_TYPE_descriptor_t* type, const void* value,
                    AlgorithmIdentifier_t** out);
err_code create_any(asn_TYPE_descriptor_t* type, const void* value, ANY_t** out);
/* The BIT STRING holds the whole DER of the OCTET STRING (a GOST subjectPublicKey). */
err_code create_bitstring_from_octstring(const OCTET_STRING_t* octets, BIT_STRING_t** out);

/* A GOST signature (s || r) as r || s; ERR_PKIX_UNSUPPORTED for other algorithms. */
err_code sign_bs_to_bytes(const BIT_STRING_t* signature, const OBJECT_IDENTIFIER_t* algorithm,
                          uint8_t** bytes, size_t* length);
/* A GOST subjectPublicKey (OCTET STRING of little-endian X || Y) as big-endian X || Y. */
err_code convert_pub_key_bs_to_bytes(const BIT_STRING_t* key, uint8_t** bytes, size_t* length);
/*
 * Hexadecimal text into *buffer, right-aligned in max(*length, half the text) bytes with zeros in
 * front. ERR_MISSING for an odd length or a pair that is not two hex digits; on failure the
 * buffer is freed and the length set to 0.
 */
err_code str2bin(const char* text, uint8_t** buffer, size_t* length);

/* Reached by no export. */
err_code octstring_to_type(const OCTET_STRING_t* octets, asn_TYPE_descriptor_t* type, void** out);
err_code create_integer(const uint8_t* bytes, size_t length, INTEGER_t** out);
err_code create_bitstring_from_integer(const INTEGER_t* integer, BIT_STRING_t** out);
err_code init_attr(const int32_t* arcs, int n, asn_TYPE_descriptor_t* type, const void* value,
                   Attribute_t** out);
/* Copy of the first attribute whose type is the OID; ERR_PKIX_NOT_FOUND when none. */
err_code get_attr_by_oid(const Attribute_t* const* attributes, int count, const OBJECT_IDENTIFIER_t* oid,
                         Attribute_t** out);
/* "{key=value}{key=value}..." into two arrays of texts (keys upper-cased); free with
 * free_key_values. */
err_code parse_key_value(const char* text, char*** keys, char*** values, int* count);
void free_key_values(char** keys, char** values, int count);
/* Converts nothing: always 0xFFFFFFFF. */
err_code sign_bytes_to_bs(const uint8_t* bytes, size_t length, BIT_STRING_t** out);

#ifdef __cplusplus
}
#endif

#endif
