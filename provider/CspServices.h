#pragma once
// What the provider core needs of the CryptoAPI layer (csp/, and platform/windows/ in the Windows
// build), which is built above it. The layer hands its implementation in with setCspServices when
// the library is loaded; until then no CryptoAPI provider counts as installed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace crypto {

class CspServices
{
public:
    virtual ~CspServices() = default;

    // Returns when CryptoPro CSP is installed, else throws CryptoProCSPLoadError.
    virtual void checkCryptoProInstalled() = 0;
    // Sorted, distinct container names of the providers of the given types, enumerated with the
    // flags; a provider that cannot be opened contributes nothing.
    virtual std::vector<std::string> availableContainers(const std::vector<uint8_t>& providerTypes,
                                                         uint32_t flags) = 0;
#if defined(_WIN32)
    // Throw SignalComCSPLoadError and ViPNetCSPLoadError when not installed.
    virtual void checkSignalComInstalled() = 0;
    virtual void checkViPNetInstalled() = 0;
    virtual std::vector<std::string> vipnetContainers() = 0;
#endif
};

// Installs the layer's implementation; a null pointer goes back to "nothing installed".
void setCspServices(std::shared_ptr<CspServices> services);
// The installed implementation, never null.
std::shared_ptr<CspServices> cspServices();

} // namespace crypto
