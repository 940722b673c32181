#include "csp/CryptoApiContainer.h"

#include <memory>

#include "csp/CryptoProContainer.h"
#include "provider/CspServices.h"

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
};

[[maybe_unused]] const bool servicesInstalled = (installServices(), true);

} // namespace

std::vector<std::string> availableContainers(const std::vector<uint8_t>&, uint32_t)
{
    // Without a CryptoAPI binding in this build no provider can be opened, and such a provider
    // contributes no containers.
    return {};
}

void installServices()
{
    crypto::setCspServices(std::make_shared<Services>());
}

} // namespace capi
