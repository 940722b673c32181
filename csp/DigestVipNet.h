#pragma once
// Digests computed by ViPNet CSP: the CryptoAPI digest engine under ViPNet's provider types.

#include "csp/DigestCryptoApi.h"

class DigestVipNet : public DigestCryptoApi
{
public:
    // 2, 77, 78 for the three GOST families; SHA digests and others UnsupportedAlgorithm.
    capi::PROV_TYPE providerTypeByAlgorithm(const AlgorithmId& algorithm) const override;
};
