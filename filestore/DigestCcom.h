#pragma once
// Digest engine over the CryptoCom library with a library digest handle of its own, so that the
// digests of different sessions never share one.

#include <memory>

#include "filestore/CComDigest.h"
#include "provider/DigestEngine.h"

class CryptoCom;

class DigestCcom : public DigestEngine
{
public:
    // Loads the default instance, so a missing or unsupported library fails here; holds it so the
    // library stays bound while the engine lives.
    DigestCcom();
    ~DigestCcom() override = default;

    void init(const AlgorithmId& algorithm, std::string_view paramSet) override;
    void update(const zs::Bytes& data) override;
    zs::Bytes doFinal(DigestByteOrder order) override;

private:
    std::shared_ptr<CryptoCom> m_library;
    // After the library: its handle is freed while the library is still bound.
    ccom::Digest m_digest;
};
