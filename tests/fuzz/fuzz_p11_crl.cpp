// CRLs a caller hands the chain export: the first two bytes give the length of a certificate, the
// rest is the CRL. crl_decode, then crl_check_cert of the certificate (when it decodes) and the
// entry lookups. Allowed: ERR_PKIX_DECODE for bytes that hold no CRL; from the checks, only the
// certificate code's statuses (0x950000xx).
#include <cstdint>
#include <cstdlib>

#include "module/certificate_list.h"

namespace {

bool certificateStatus(err_code rc)
{
    return rc == ERR_OK || (rc >= ERR_PKIX_MEMORY && rc <= ERR_PKIX_OID_TEXT);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 2 || size > 16384)
        return 0;
    const size_t certLength = (static_cast<size_t>(data[0]) << 8 | data[1]) % (size - 1);
    const uint8_t* certData = data + 2;
    const uint8_t* crlData = certData + certLength;
    const size_t crlLength = size - 2 - certLength;
    CertificateList_t* crl = nullptr;
    const err_code rc = crl_decode(&crl, crlData, crlLength);
    if (rc != ERR_OK) {
        if (rc != ERR_PKIX_DECODE || crl != nullptr)
            std::abort();
        return 0;
    }
    Certificate_t* cert = nullptr;
    if (cert_decode(&cert, certData, certLength) == ERR_OK) {
        bool revoked = false;
        const err_code checked = crl_check_cert(crl, cert, &revoked);
        if (!certificateStatus(checked))
            std::abort();
        RevokedCertificate_t* entry = nullptr;
        const err_code found = crl_get_cert_info(crl, cert, &entry);
        // A certificate that decodes but breaks a value constraint (say a malformed UTCTime) is refused
        // by the check; the lookup by serial number still answers, so the two agree only after a check.
        // A found entry may still fail to copy when it breaks a constraint itself.
        const bool missing = found == ERR_PKIX_NOT_FOUND || found == ERR_PKIX_NO_REVOKED;
        if (!certificateStatus(found) || (checked == ERR_OK && (revoked ? missing : found == ERR_OK)))
            std::abort();
        if (entry != nullptr)
            ASN_STRUCT_FREE(asn_DEF_RevokedCertificate, entry);
        cert_free(cert);
    }
    uint8_t* der = nullptr;
    size_t length = 0;
    if (!certificateStatus(crl_encode(crl, &der, &length)))
        std::abort();
    free(der);
    crl_free(crl);
    return 0;
}
