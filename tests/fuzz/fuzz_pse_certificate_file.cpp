// Contents of a certificate file in a PSE folder (PEM or DER): only X509ParseError,
// Asn1DecodingError and std::invalid_argument (a bad PEM body) may come out, and a certificate that is
// accepted carries its serial as id.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "pki/Tlv.h"
#include "pki/X509.h"
#include "provider/PseCertificateFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const X509 certificate = certificateFromFile(zs::Bytes(data, data + size));
        if (certificate.id() != certificate.serial() || certificate.id().empty()) {
            __builtin_trap();
        }
    } catch (const X509ParseError&) {
    } catch (const Asn1DecodingError&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
