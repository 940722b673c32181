#pragma once
// Verification by a CryptoAPI provider; the digests of the CMS checks come from the crypto type's
// CryptoAPI digest engine.

#include "provider/VerifySignEngine.h"

class VerifySignCryptoApi : public VerifySignEngine
{
public:
    using VerifySignEngine::VerifySignEngine;

    // The CSP hashes the data with its own parameter set. GOST R 34.10-2001 in Velmo mode:
    // FunctionNotImplemented.
    bool verifyGostSign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                        const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;
    bool verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const RsaPublicKey& key,
                       const AlgorithmId& digestAlgorithm) override;
};
