#pragma once
// The data inside a PKCS#1 v1.5 type-1 RSA signature, recovered by libcrypto, behind an interface
// free of OpenSSL's headers.

#include <cstdint>
#include <vector>

namespace rsarecover {

using Bytes = std::vector<uint8_t>;

// The signed bytes under the public key (big-endian modulus and exponent); empty when the
// signature does not open under it.
Bytes recover(const Bytes& modulus, const Bytes& exponent, const Bytes& signature);

} // namespace rsarecover
