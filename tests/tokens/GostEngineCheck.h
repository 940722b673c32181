#pragma once
// Signature checks by OpenSSL's GOST engine, free of OpenSSL's headers.

#include <cstdint>
#include <vector>

namespace gostengine {

using Bytes = std::vector<uint8_t>;

// A GOST R 34.10-2012 512-bit signature r||s (paramset A, X||Y and r, s big-endian) of the
// message's GOST R 34.11-2012 512 digest, checked by the engine. A missing engine fails the test.
bool verifies512(const Bytes& xy, const Bytes& message, const Bytes& rs);

// Key kinds by the test core's algorithm (gtc_algorithm) and CryptoCom parameter id (gtc_curve_by_id).
struct KeyKind
{
    int algorithm;
    int paramId;
};

// The engine's digest ("md_gost94", "md_gost12_256", "md_gost12_512", "SHA256", ...) in its own order.
Bytes digest(const char* name, const Bytes& message);
// s||r over the digest (in the engine's order) by the private key d (big-endian), made by the engine.
Bytes sign(KeyKind kind, const Bytes& d, const Bytes& digest);
// The public key X||Y (big-endian) that the engine derives from d.
Bytes publicKey(KeyKind kind, const Bytes& d);
// X || Y big-endian in the X.509 order (each half least significant byte first).
Bytes x509Order(const Bytes& xy);
// Whether the engine accepts s||r over the digest under X||Y (big-endian).
bool verifies(KeyKind kind, const Bytes& xy, const Bytes& digest, const Bytes& sr);

} // namespace gostengine
