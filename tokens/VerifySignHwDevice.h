#pragma once
// Verification by a token's key store; the CMS digests come from the engine the factory chose.

#include <memory>

#include "provider/VerifySignEngine.h"

class HardwareDevice;

class VerifySignHwDevice : public VerifySignEngine
{
public:
    VerifySignHwDevice(std::shared_ptr<DigestEngine> digestEngine, std::shared_ptr<HardwareDevice> device);

    // The device digests the data itself.
    bool verifyGostSign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                        const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;
    bool verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const RsaPublicKey& key,
                       const AlgorithmId& digestAlgorithm) override;

private:
    std::shared_ptr<HardwareDevice> m_device;
};
