// The CryptoAPI layer as the provider core sees it.
#include <memory>

#include "csp/CryptoApi.h"
#include "csp/CryptoApiContainer.h"
#include "csp/CryptoProContainer.h"
#include "csp/DigestCryptoApi.h"
#include "provider/CspServices.h"

#if defined(_WIN32)
#include "csp/DigestVipNet.h"
#include "csp/SignalComContainer.h"
#include "csp/ViPNetContainer.h"
#endif

namespace capi {

namespace {

class Services : public crypto::CspServices
{
public:
    void checkCryptoProInstalled() override { CryptoProContainer::checkInstalled(); }
    std::vector<std::string> availableContainers(const std::vector<uint8_t>& providerTypes,
                                                 uint32_t flags) override
    {
        return capi::availableContainers(providerTypes, flags);
    }
    std::string version(uint8_t providerType) override { return capi::version(providerType); }
    std::vector<std::string> availableReaders() override { return capi::availableReaders(); }
    bool verifySign(const zs::Bytes& data, const zs::Bytes& publicKey, const AlgorithmId& signAlgorithm,
                    std::string_view paramSetOid, const zs::Bytes& signature) override
    {
        return capi::verifySign(data, publicKey, signAlgorithm, paramSetOid, signature);
    }
    bool verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const RsaPublicKey& key,
                       const AlgorithmId& digest) override
    {
        return capi::verifyRsaSign(data, signature, key, digest);
    }
    std::shared_ptr<DigestEngine> newDigestEngine() override { return std::make_shared<DigestCryptoApi>(); }
#if defined(_WIN32)
    void checkSignalComInstalled() override
    {
        SignalComContainer::checkInstalled();
    }
    void checkViPNetInstalled() override
    {
        ViPNetContainer::checkInstalled();
    }
    std::vector<std::string> vipnetContainers() override
    {
        return ViPNetContainer::enumerateContainers();
    }
    std::shared_ptr<DigestEngine> newVipNetDigestEngine() override
    {
        return std::make_shared<DigestVipNet>();
    }
#endif
};

[[maybe_unused]] const bool servicesInstalled = (installServices(), true);

} // namespace

void installServices()
{
    crypto::setCspServices(std::make_shared<Services>());
}

} // namespace capi
