#pragma once
// Digests and signatures by libcrypto (GOST algorithms through the gost engine), behind an
// interface free of OpenSSL's headers, whose names clash with the library's own.

#include <cstdint>
#include <string>
#include <vector>

namespace libcrypto {

// mdName as libcrypto knows it: "SHA256", "md_gost12_256", ...; throws std::runtime_error.
std::vector<uint8_t> digest(const std::string& mdName, const std::vector<uint8_t>& data);

// EVP_DigestSign with the private key of a PEM file; throws std::runtime_error.
std::vector<uint8_t> sign(const std::string& keyFile, const std::string& mdName,
                          const std::vector<uint8_t>& message);

} // namespace libcrypto
