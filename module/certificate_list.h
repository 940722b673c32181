#ifndef VARDO_CERTIFICATE_LIST_H
#define VARDO_CERTIFICATE_LIST_H
/* X.509 CRLs: decoding and the revocation of a certificate by its serial number. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <CertificateList.h>
#include <RevokedCertificate.h>
#include <TBSCertList.h>

#include "module/certificate.h"
#include "module/errors.h"

#ifdef __cplusplus
extern "C" {
#endif

CertificateList_t* crl_alloc(void);
void crl_free(CertificateList_t* crl);
err_code crl_decode(CertificateList_t** crl, const uint8_t* der, size_t length);
/* *revoked when an entry lists the certificate's serial number. The CRL's issuer, dates and
 * signature are not examined: a CRL can only add revocations. */
err_code crl_check_cert(const CertificateList_t* crl, const Certificate_t* cert, bool* revoked);
err_code crl_encode(const CertificateList_t* crl, uint8_t** der, size_t* length);
err_code crl_get_tbs(const CertificateList_t* crl, TBSCertList_t** tbs);
/* Copy of the entry of a certificate, or of a serial number; ERR_PKIX_NO_REVOKED for an empty list,
 * ERR_PKIX_NOT_FOUND when no entry names it. */
err_code crl_get_cert_info(const CertificateList_t* crl, const Certificate_t* cert,
                           RevokedCertificate_t** entry);
err_code crl_get_cert_info_by_sn(const CertificateList_t* crl, const CertificateSerialNumber_t* serial,
                                 RevokedCertificate_t** entry);

#ifdef __cplusplus
}
#endif

#endif
