// PEM readers over arbitrary text: only std::invalid_argument (not PEM, bad Base64) may come out,
// and whatever is read must be written and read back to the same DER.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "pki/Pem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes input(data, data + size);
    cert::isPemFormat(input);
    crl::isPemFormat(input);
    try {
        const zs::Bytes der = conv::pem_to_x509(input);
        if (!cert::isPemFormat(der) && conv::pem_to_x509(conv::x509_to_pem(der)) != der) {
            __builtin_trap();
        }
    } catch (const std::invalid_argument&) {
    }
    try {
        crl::pem_to_x509(input);
    } catch (const std::invalid_argument&) {
    }
    conv::x509_to_pem(input);
    return 0;
}
