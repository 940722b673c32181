#pragma once
// Verification on the software slot 0 of the system's token module, which needs no card: GOST
// R 34.10 and RSA (1024 and 2048 bits) through a temporary public-key object. Digests come from the
// slot's own digest engine.

#include "provider/VerifySignEngine.h"

class VerifySignVizizo : public VerifySignEngine
{
public:
    VerifySignVizizo();

    // With velmo the GOST R 34.11-94 test set is asked for, which the slot refuses
    // (FunctionNotImplemented).
    bool verifyGostSign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                        const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;
    // Leading zero bytes of the modulus are not counted; other sizes than 1024 and 2048 bits:
    // FunctionNotImplemented before the module is touched.
    bool verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const RsaPublicKey& key,
                       const AlgorithmId& digestAlgorithm) override;
};
