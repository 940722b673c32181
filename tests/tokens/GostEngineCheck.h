#pragma once
// Signature checks by OpenSSL's GOST engine, free of OpenSSL's headers.

#include <cstdint>
#include <vector>

namespace gostengine {

using Bytes = std::vector<uint8_t>;

// A GOST R 34.10-2012 512-bit signature r||s (paramset A, X||Y and r, s big-endian) of the
// message's GOST R 34.11-2012 512 digest, checked by the engine. A missing engine fails the test.
bool verifies512(const Bytes& xy, const Bytes& message, const Bytes& rs);

} // namespace gostengine
