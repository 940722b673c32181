#pragma once
// GOST R 34.10-2001/2012 signatures made by independent signers, in the module's conventions:
// public key x and y, hash value and r || s, all big-endian.

#include <memory>
#include <string>
#include <vector>

#include "tests/module/oracle/Oracle.h"

namespace oracle {

struct GostSigned
{
    Bytes x;
    Bytes y;
    Bytes hash;
    Bytes signature; // r || s
};

// A key pair of OpenSSL's GOST engine: algorithm "gost2001", "gost2012_256" or "gost2012_512",
// paramset as the engine names it ("A", "B", "C", "XA", "XB", "TCA").
class EngineGostKey
{
public:
    EngineGostKey(const std::string& algorithm, const std::string& paramset);
    ~EngineGostKey();
    EngineGostKey(const EngineGostKey&) = delete;
    EngineGostKey& operator=(const EngineGostKey&) = delete;

    Bytes x() const;
    Bytes y() const;
    // Private scalar, big-endian.
    Bytes d() const;
    // The engine's key agreement (VKO) with a peer key of the same kind; ukm as the engine takes it.
    Bytes derive(const EngineGostKey& peer, const Bytes& ukm) const;
    // Signs a hash given in the module's order; the result converted to it as well.
    GostSigned sign(const Bytes& hash) const;
    // The engine's own verification of a signature in the engine's order (s || r, hash little-endian).
    bool engineVerify(const Bytes& engineHash, const Bytes& engineSignature) const;
    // For benchmarks: EVP_PKEY* and ENGINE* of the key.
    void* pkey() const { return pkey_; }
    void* engine() const;

    // Conversions between the engine's order and the module's.
    static Bytes toEngineHash(const Bytes& hash) { return reversed(hash); }
    static Bytes toEngineSignature(const Bytes& rs);

private:
    void* pkey_ = nullptr;
    size_t length_ = 0;
};

// libgcrypt ECC with the gost flag on a libgcrypt curve ("GOST2001-test", "NIST P-256", ...):
// `count` signatures, each with its own key, over hashes of the order's bit length or less.
std::vector<GostSigned> gcryptGostSign(const std::string& curve, size_t length, SeededBytes& random,
                                       int count);

} // namespace oracle
