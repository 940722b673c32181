#pragma once
// Digests computed by a CryptoAPI provider's hash objects.

#include <memory>

#include "csp/CryptoApiAlgorithms.h"
#include "provider/DigestEngine.h"

namespace capi {
class Provider;
class Hash;
} // namespace capi

class DigestCryptoApi : public DigestEngine
{
public:
    DigestCryptoApi() = default;
    ~DigestCryptoApi() override;

    // A context without container of the algorithm's provider type and a new hash in it. For
    // GOST R 34.11-94 any parameter set but the CryptoPro one, the empty name included, selects
    // the test set; other digests ignore the name. Unknown algorithms throw UnsupportedAlgorithm
    // before any CSP call and leave the engine as it was.
    void init(const AlgorithmId& algorithm, std::string_view paramSet) override;
    // DigestContextNotInitialized before a successful init.
    void update(const zs::Bytes& data) override;
    // The value in the CSP's byte order, reversed for BIG; the engine keeps its hash.
    zs::Bytes doFinal(DigestByteOrder order) override;

    // 75, 80, 81 for the GOST R 34.10-2001, 2012-256 and 2012-512 families, 80 for SHA digests.
    virtual capi::PROV_TYPE providerTypeByAlgorithm(const AlgorithmId& algorithm) const;

private:
    std::shared_ptr<capi::Provider> m_provider;
    std::shared_ptr<capi::Hash> m_hash;
};
