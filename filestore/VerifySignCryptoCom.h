#pragma once
// Verification by the CryptoCom library; the digests come from the crypto type's CryptoCom engine.

#include "provider/VerifySignEngine.h"

class VerifySignCryptoCom : public VerifySignEngine
{
public:
    using VerifySignEngine::VerifySignEngine;

    // The digest is taken in the library's order (Endian 1) whatever velmo is; velmo picks only the
    // GOST R 34.11-94 parameter set.
    bool verifyGostSign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                        const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;
};

// Registers the CryptoCom digest engine ("ccom*") and this verifier with the provider core. Runs
// when the library is loaded; tests that link the layer statically call it themselves.
void installCryptoComVerifyEngines();
