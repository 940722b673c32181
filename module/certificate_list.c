/* X.509 CRLs. */
#include "module/certificate_list.h"

#include <stdlib.h>

#include "module/pkix_utils.h"

/* Zeroed, so the optional revokedCertificates list starts as NULL and a structure freed before it
   is filled holds no stray pointers. */
CertificateList_t* crl_alloc(void)
{
    return calloc(1, sizeof(CertificateList_t));
}

void crl_free(CertificateList_t* crl)
{
    /* NULL is accepted, so callers can free without checking first. */
    if (crl != NULL)
        ASN_STRUCT_FREE(asn_DEF_CertificateList, crl);
}

err_code crl_decode(CertificateList_t** crl, const uint8_t* der, size_t length)
{
    if (crl == NULL || der == NULL)
        return ERR_PKIX_ARGUMENT;
    /* The result goes to *crl through decode_type, and the other functions here read only what it
       leaves there. */
    return decode_type(&asn_DEF_CertificateList, der, length, (void**)crl);
}

/* The first entry whose userCertificate equals the serial number (by DER), or NULL. */
static const RevokedCertificate_t* find_entry(const CertificateList_t* crl,
                                              const CertificateSerialNumber_t* serial)
{
    /* The revokedCertificates list is optional in a CRL, so a NULL list matches nothing and the
       loop never runs. */
    const struct TBSCertList__revokedCertificates* revoked = crl->tbsCertList.revokedCertificates;
    for (int i = 0; revoked != NULL && i < revoked->list.count; ++i) {
        const RevokedCertificate_t* entry = revoked->list.array[i];
        /* Entries left NULL in the array are skipped rather than dereferenced. */
        if (entry != NULL && equals_type(&asn_DEF_CertificateSerialNumber, &entry->userCertificate, serial))
            return entry;
    }
    return NULL;
}

err_code crl_check_cert(const CertificateList_t* crl, const Certificate_t* cert, bool* revoked)
{
    /* Only the certificate goes through the full constraint check, because its serialNumber is
       read next; the CRL is only tested for NULL. */
    if (crl == NULL || revoked == NULL || check_type(&asn_DEF_Certificate, cert) != ERR_OK)
        return ERR_PKIX_ARGUMENT;
    *revoked = find_entry(crl, &cert->tbsCertificate.serialNumber) != NULL;
    /* False both when no entry matches and when the CRL has no list at all. */
    return ERR_OK;
}

err_code crl_encode(const CertificateList_t* crl, uint8_t** der, size_t* length)
{
    if (check_type(&asn_DEF_CertificateList, crl) != ERR_OK)
        return ERR_PKIX_ARGUMENT;
    return encode_type(&asn_DEF_CertificateList, crl, der, length);
}

err_code crl_get_tbs(const CertificateList_t* crl, TBSCertList_t** tbs)
{
    if (crl == NULL || tbs == NULL)
        return ERR_PKIX_ARGUMENT;
    /* The caller receives a separate structure from copy_type, not a pointer into crl. */
    return copy_type(&asn_DEF_TBSCertList, &crl->tbsCertList, (void**)tbs);
}

err_code crl_get_cert_info_by_sn(const CertificateList_t* crl, const CertificateSerialNumber_t* serial,
                                 RevokedCertificate_t** entry)
{
    if (crl == NULL || serial == NULL || entry == NULL)
        return ERR_PKIX_ARGUMENT;
    const struct TBSCertList__revokedCertificates* revoked = crl->tbsCertList.revokedCertificates;
    /* An absent list and a list with a count of 0 both give ERR_PKIX_NO_REVOKED, so callers can
       tell an empty CRL from a serial number that is not in it. */
    if (revoked == NULL || revoked->list.count == 0)
        return ERR_PKIX_NO_REVOKED;
    const RevokedCertificate_t* found = find_entry(crl, serial);
    if (found == NULL)
        return ERR_PKIX_NOT_FOUND;
    /* The found entry stays in crl, and the caller gets its own copy to free. */
    return copy_type(&asn_DEF_RevokedCertificate, found, (void**)entry);
}

err_code crl_get_cert_info(const CertificateList_t* crl, const Certificate_t* cert,
                           RevokedCertificate_t** entry)
{
    if (cert == NULL)
        return ERR_PKIX_ARGUMENT;
    /* The certificate is only tested for NULL here, unlike crl_check_cert, which checks its
       constraints. */
    return crl_get_cert_info_by_sn(crl, &cert->tbsCertificate.serialNumber, entry);
}
