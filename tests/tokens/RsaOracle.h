#pragma once
// RSA PKCS#1 v1.5 signatures over SHA-256 digests by libcrypto, behind an interface free of
// OpenSSL's headers.

#include <cstdint>
#include <vector>

namespace rsaoracle {

using Bytes = std::vector<uint8_t>;

// True when the signature verifies under the public key (big-endian modulus and exponent).
bool verifySha256(const Bytes& modulus, const Bytes& exponent, const Bytes& digest, const Bytes& signature);

struct Signed
{
    Bytes modulus;
    Bytes exponent;
    Bytes signature;
};

// Signs the SHA-256 digest with a fresh 1024-bit key; throws std::runtime_error.
Signed signSha256(const Bytes& digest);

// DER DigestInfo prefix of a SHA-256 digest, the data a CKM_RSA_PKCS signature covers.
inline const Bytes SHA256_DIGEST_INFO{0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                      0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

} // namespace rsaoracle
