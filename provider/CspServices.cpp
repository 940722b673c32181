#include "provider/CspServices.h"

#include <atomic>

#include "common/CryptoProviderErrors.h"

namespace crypto {

std::string CspServices::version(uint8_t)
{
    throw CryptoProCSPLoadError();
}

std::vector<std::string> CspServices::availableReaders()
{
    return {};
}

bool CspServices::verifySign(const zs::Bytes&, const zs::Bytes&, const AlgorithmId&, std::string_view,
                             const zs::Bytes&)
{
    throw CryptoProCSPLoadError();
}

bool CspServices::verifyRsaSign(const zs::Bytes&, const zs::Bytes&, const RsaPublicKey&, const AlgorithmId&)
{
    throw CryptoProCSPLoadError();
}

std::shared_ptr<DigestEngine> CspServices::newDigestEngine()
{
    throw CryptoProCSPLoadError();
}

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
    std::shared_ptr<DigestEngine> newVipNetDigestEngine() override
    {
        throw ViPNetCSPLoadError();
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

bool hasCspServices()
{
    return cspServices() != noCsp();
}

} // namespace crypto
