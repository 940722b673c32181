#ifndef VARDO_CERTIFICATE_REQUEST_H
#define VARDO_CERTIFICATE_REQUEST_H
/* PKCS#10 certificate requests for GOST R 34.10-2012 keys. */

#include <stddef.h>
#include <stdint.h>

#include <AlgorithmIdentifier.h>
#include <Attributes.h>
#include <BIT_STRING.h>
#include <CertificationRequest.h>
#include <CertificationRequestInfo.h>
#include <Extensions.h>
#include <Name.h>

#include "module/errors.h"

#ifdef __cplusplus
extern "C" {
#endif

CertificationRequest_t* creq_alloc(void);
void creq_free(CertificationRequest_t* request);
/*
 * The request info of a key: its public key bytes (little-endian X || Y), its parameter-set OID
 * (DER), the subject, the caller's attributes and the requested extensions (both optional; the
 * extensions go into one extensionRequest attribute after the attributes). ERR_PKIX_ARGUMENT for
 * a missing argument, ERR_PKIX_DECODE for an OID that does not decode, ERR_PKIX_UNSUPPORTED for a
 * parameter set of neither size. On failure *info is untouched.
 */
err_code creq_init_info(const uint8_t* public_key, size_t key_length, const uint8_t* param_oid,
                        size_t oid_length, const Name_t* subject, const Attributes_t* attributes,
                        const Extensions_t* extensions, CertificationRequestInfo_t** info);
/* True for a 512-bit parameter set, false for a 256-bit one; ERR_PKIX_UNSUPPORTED otherwise. */
err_code creq_key_size(const OBJECT_IDENTIFIER_t* param_set, int* is_512);
/* The request receives copies of the three parts, each of which must meet its constraints. */
err_code creq_init_by_sign(CertificationRequest_t* request, const CertificationRequestInfo_t* info,
                           const AlgorithmIdentifier_t* algorithm, const BIT_STRING_t* signature);
/* DER into a fresh buffer; *der must be NULL on entry. */
err_code creq_encode(const CertificationRequest_t* request, uint8_t** der, size_t* length);
err_code creq_decode(CertificationRequest_t** request, const uint8_t* der, size_t length);

#ifdef __cplusplus
}
#endif

#endif
