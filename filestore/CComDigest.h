#pragma once
// One digest in progress on one CryptoCom library digest handle, owned and freed here.

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/Endian.h"
#include "pki/ObjectIdentifier.h"

namespace ccom {

class Digest
{
public:
    Digest() = default;
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    // Starts a new digest, dropping an unfinished one. GOST R 34.11-94 takes the test or the
    // CryptoPro parameter set (any other: Gost3410ECParamsUnsupported, the new handle kept).
    void init(const AlgorithmId& algorithm, const ObjectIdentifier& paramSet);
    void update(const zs::Bytes& data);
    // The library's order for LITTLE, reversed for BIG; the handle is freed.
    zs::Bytes final(Endian order);
    // Drops the digest in progress, if any.
    void reset();

private:
    void* handle() const;

    void* m_handle = nullptr;
};

} // namespace ccom
