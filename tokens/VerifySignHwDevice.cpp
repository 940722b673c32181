/*
 * Adapts a HardwareDevice to VerifySignEngine. The digest engine goes to the base class, which
 * uses it for the CMS digests, while both verify methods forward their arguments unchanged to the
 * device. The shared pointer keeps the device alive for as long as this engine lives.
 */
#include "tokens/VerifySignHwDevice.h"

#include <utility>

#include "tokens/HardwareDevice.h"

VerifySignHwDevice::VerifySignHwDevice(std::shared_ptr<DigestEngine> digestEngine,
                                       std::shared_ptr<HardwareDevice> device)
    : VerifySignEngine(std::move(digestEngine)), m_device(std::move(device))
{
}

bool VerifySignHwDevice::verifyGostSign(const zs::Bytes& data, const zs::Bytes& signature,
                                        const zs::Bytes& publicKey, const AlgorithmId& signAlgorithm,
                                        std::string_view paramsOid, bool velmo)
{
    return m_device->verifySign(data, signature, publicKey, signAlgorithm, paramsOid, velmo);
}

bool VerifySignHwDevice::verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature,
                                       const RsaPublicKey& key, const AlgorithmId& digestAlgorithm)
{
    return m_device->verifyRsaSign(data, signature, key, digestAlgorithm);
}
