#ifndef VARDO_CERTIFICATE_H
#define VARDO_CERTIFICATE_H
/* X.509 certificates: decoding, validity, GOST signature verification against an issuer. */

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <Certificate.h>
#include <TBSCertificate.h>

#include "module/errors.h"

#ifdef __cplusplus
extern "C" {
#endif

Certificate_t* cert_alloc(void);
void cert_free(Certificate_t* cert);
/* Replaces *cert by the certificate the bytes hold; ERR_PKIX_DECODE (and *cert NULL) when they
 * hold none. */
err_code cert_decode(Certificate_t** cert, const uint8_t* der, size_t length);
/* Valid at the current time (ERR_PKIX_READ without a clock). */
err_code cert_check_validity(const Certificate_t* cert);
/* notBefore <= when <= notAfter, a bound of 0 not limiting; ERR_PKIX_VALIDITY otherwise,
 * ERR_PKIX_DECODE for a time that does not convert. */
err_code cert_check_validity_with_date(const Certificate_t* cert, time_t when);
/* The certificate's GOST signature under the issuer's public key. */
err_code cert_verify(const Certificate_t* cert, const Certificate_t* issuer);
err_code cert_encode(const Certificate_t* cert, uint8_t** der, size_t* length);
err_code cert_get_tbs_cert(const Certificate_t* cert, TBSCertificate_t** tbs);
/* Seconds since 1970 (UTC) of a Time; ERR_PKIX_DECODE when it does not convert. */
err_code pkix_time_seconds(const Time_t* time, time_t* seconds);

#ifdef __cplusplus
}
#endif

#endif
