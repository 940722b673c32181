#include "provider/CspServices.h"

#include <atomic>

#include "common/CryptoProviderErrors.h"

namespace crypto {

namespace {

// No CryptoAPI layer linked in: every check fails as a missing CSP does.
class NoCsp : public CspServices
{
public:
    void checkCryptoProInstalled() override { throw CryptoProCSPLoadError(); }
    std::vector<std::string> availableContainers(const std::vector<uint8_t>&, uint32_t) override
    {
        return {};
    }
#if defined(_WIN32)
    void checkSignalComInstalled() override
    {
        throw SignalComCSPLoadError();
    }
    void checkViPNetInstalled() override
    {
        throw ViPNetCSPLoadError();
    }
    std::vector<std::string> vipnetContainers() override
    {
        return {};
    }
#endif
};

std::shared_ptr<CspServices> noCsp()
{
    static const std::shared_ptr<CspServices> none = std::make_shared<NoCsp>();
    return none;
}

// Set while the library loads and by tests; read from any thread.
std::atomic<std::shared_ptr<CspServices>>& installed()
{
    static std::atomic<std::shared_ptr<CspServices>> services{noCsp()};
    return services;
}

} // namespace

void setCspServices(std::shared_ptr<CspServices> services)
{
    installed().store(services ? std::move(services) : noCsp());
}

std::shared_ptr<CspServices> cspServices()
{
    return installed().load();
}

} // namespace crypto
