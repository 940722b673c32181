#pragma once
// Wire format of a CMS message: decides the signer identifier, the byte order of a GOST signature
// and which certificates a message built from signers carries.

#include <cstdint>

namespace pkcs7 {

// Values other than these are stored as given; encoding a signer with one of them fails.
enum Format : int32_t {
    VELMO = 0,       // issuer 30 00, GOST signature in the key stores' order
    STANDARD = 1,    // issuer from the certificate when known, GOST halves exchanged
    MESSAGE_PRO = 2, // issuer and serial from the certificate, GOST halves exchanged
};

// The format of a session: VELMO in Velmo mode, otherwise STANDARD.
constexpr Format formatOf(bool velmoMode) noexcept
{
    return velmoMode ? VELMO : STANDARD;
}

} // namespace pkcs7
