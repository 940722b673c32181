// PKCS#10 requests: creq_decode and the DER again. Allowed: ERR_PKIX_DECODE for bytes that hold no
// request; the encoder may refuse a decoded value only with a certificate-code status.
#include <cstdint>
#include <cstdlib>

#include "module/certificate_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (data == nullptr || size > 16384)
        return 0;
    CertificationRequest_t* request = nullptr;
    const err_code rc = creq_decode(&request, data, size);
    if (rc != ERR_OK) {
        if (rc != ERR_PKIX_DECODE || request != nullptr)
            std::abort();
        return 0;
    }
    uint8_t* der = nullptr;
    size_t length = 0;
    const err_code encoded = creq_encode(request, &der, &length);
    if (encoded != ERR_OK && (encoded < ERR_PKIX_MEMORY || encoded > ERR_PKIX_OID_TEXT))
        std::abort();
    free(der);
    creq_free(request);
    return 0;
}
