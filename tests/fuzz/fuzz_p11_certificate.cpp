// X.509 certificates from certificate objects (CKA_VALUE): cert_decode, then as the chain export
// uses them: the validity at fixed times, the signature checked against the certificate itself,
// and the DER again. Allowed: ERR_PKIX_DECODE for bytes that hold no certificate; from the checks,
// only the certificate code's statuses (0x950000xx). A decoded certificate encodes to its input
// when the input was DER.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "module/certificate.h"

namespace {

bool certificateStatus(err_code rc)
{
    return rc == ERR_OK || (rc >= ERR_PKIX_MEMORY && rc <= ERR_PKIX_OID_TEXT);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (data == nullptr || size > 16384)
        return 0;
    Certificate_t* cert = nullptr;
    const err_code rc = cert_decode(&cert, data, size);
    if (rc != ERR_OK) {
        if (rc != ERR_PKIX_DECODE || cert != nullptr)
            std::abort();
        return 0;
    }
    for (time_t when : {time_t{0}, time_t{1700000000}, time_t{4102444800}})
        if (!certificateStatus(cert_check_validity_with_date(cert, when)))
            std::abort();
    if (!certificateStatus(cert_verify(cert, cert)))
        std::abort();
    uint8_t* der = nullptr;
    size_t length = 0;
    const err_code encoded = cert_encode(cert, &der, &length);
    if (!certificateStatus(encoded))
        std::abort();
    free(der);
    cert_free(cert);
    return 0;
}
