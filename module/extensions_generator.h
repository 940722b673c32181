#ifndef VARDO_EXTENSIONS_GENERATOR_H
#define VARDO_EXTENSIONS_GENERATOR_H
/*
 * X.509 extensions from their names and text values, and the generators of structured values.
 * Every generator builds one Extension (extnID, critical only when set, extnValue = DER of the
 * value) into *out, replacing what it held; on failure *out is left as it was.
 */

#include <stdbool.h>
#include <stdint.h>
#include <time.h>

#include <BasicConstraints.h>
#include <Extension.h>
#include <Extensions.h>
#include <GeneralizedTime.h>
#include <Validity.h>

#include "module/errors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A name the text form accepts: the OID and the type of its value (NULL: no type of ours). */
typedef struct ext_name
{
    const char* name;
    asn_TYPE_descriptor_t* value_type;
    const int32_t* arcs;
    int n;
} ext_name;

#define SUPPORTED_EXTENSIONS_COUNT 33
extern const ext_name SUPPORTED_EXTENSIONS[SUPPORTED_EXTENSIONS_COUNT];

/* A key usage by name; bit 31 is KeyUsage bit 0. */
typedef struct key_usage_name
{
    const char* name;
    uint32_t value;
} key_usage_name;

#define KEY_USAGES_COUNT 9
extern const key_usage_name key_usages[KEY_USAGES_COUNT];

/*
 * One extension from its name (a name of SUPPORTED_EXTENSIONS or a dotted OID) and its text:
 * comma-separated tokens, "critical" anywhere, key-usage names, OIDs for the extended key usage
 * and the certificate policies, else typed tokens TYPE:DATA (DER, OCTETSTRING, BITSTRING with
 * hexadecimal data, UTF8String with text). ERR_PKIX_ARGUMENT for a name or value it refuses.
 */
err_code ext_from_text(const char* name, const char* value, Extension_t** out);

/* A KeyUsage from its 32-bit value; a value naming no usage is refused (ERR_PKIX_ARGUMENT). */
err_code egenerate_key_usage(Extension_t** out, bool critical, uint32_t bits);
err_code egenerate_ext_key_usage(Extension_t** out, bool critical, const char* const* oids, int count);
err_code egenerate_cert_policies(Extension_t** out, bool critical, const char* const* oids, int count);
err_code exts_alloc(Extensions_t** list);
/* The list takes the extension. */
err_code egenerate_add_to_list(Extensions_t* list, Extension_t* extension);

/* Reached by no export. */
err_code egenerate_basic_constraints(Extension_t** out, bool critical, const BasicConstraints_t* issuer,
                                     bool ca, long path_length);
/* Each method is a dotted OID; each location a URI. */
err_code egenerate_auth_info_access(Extension_t** out, bool critical, const char* const* methods,
                                    const char* const* uris, int count);
err_code egenerate_subj_info_access(Extension_t** out, bool critical, const char* const* methods,
                                    const char* const* uris, int count);
err_code egenerate_crl_distr_points(Extension_t** out, bool critical, const char* const* uris, int count);
err_code egenerate_freshest_crl(Extension_t** out, bool critical, const char* const* uris, int count);
err_code egenerate_crl_reason(Extension_t** out, bool critical, long reason);
err_code egenerate_invalidity_date(Extension_t** out, bool critical, const GeneralizedTime_t* date);
/* From the validity when given, else from the two local calendar times. */
err_code egenerate_private_key_usage(Extension_t** out, bool critical, const Validity_t* validity,
                                     const struct tm* not_before, const struct tm* not_after);
/* Each statement carries its id only. */
err_code egenerate_qc_statements(Extension_t** out, bool critical, const char* const* ids, int count);
/* Kind 2 rfc822Name, 3 dNSName; others ERR_PKIX_NAME_KIND. */
err_code egenerate_subj_alt_name_directly(Extension_t** out, bool critical, const int* kinds,
                                          const char* const* values, int count);
/* "{OID=value}..." with PrintableString values of at most 1024 bytes of DER. */
err_code egenerate_subj_dir_attr_directly(Extension_t** out, bool critical, const char* text);
err_code egenerate_nonce(Extension_t** out, bool critical, const uint8_t* bytes, size_t length);
/* Replaces the extnValue of an existing extension; on failure the extension is freed. */
err_code egenerate_direct(Extension_t** extension, const uint8_t* bytes, size_t length);

#ifdef __cplusplus
}
#endif

#endif
