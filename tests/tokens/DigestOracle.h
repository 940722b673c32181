#pragma once
// Digests by OpenSSL (GOST ones by its GOST engine), free of OpenSSL's headers.

#include <cstdint>
#include <vector>

namespace digestoracle {

using Bytes = std::vector<uint8_t>;

// The digest as OpenSSL prints it, by OpenSSL's digest name ("SHA256", "md_gost94",
// "md_gost12_256", ...). A missing engine or digest fails the test and gives an empty result.
Bytes digest(const char* name, const Bytes& data);

} // namespace digestoracle
