#include "provider/AvailableCrypto.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/CryptoProviderErrors.h"
#include "provider/CryptoEngine.h"
#include "provider/CspServices.h"
#include "provider/KeyStore.h"
#include "provider/KeyStoreFactories.h"
#include "provider/ProductProbes.h"

namespace crypto {

namespace {

std::string probedType(Product product)
{
    const std::optional<ProductProbe> probe = productProbe(product);
    if (!probe || !probe->cryptoType) {
        throw FunctionNotImplemented();
    }
    return probe->cryptoType();
}

std::string probedVersion(Product product)
{
    const std::optional<ProductProbe> probe = productProbe(product);
    if (!probe || !probe->version) {
        throw FunctionNotImplemented();
    }
    return probe->version();
}

} // namespace

std::vector<std::string> getAvailableCrypto(const std::vector<std::string>& allowed)
{
    std::vector<std::string> found;
    try {
        found = deviceDetection()->presentCryptoTypes();
    } catch (const std::exception&) {
    }
    try {
        cspServices()->checkCryptoProInstalled();
        found.emplace_back(CRYPTO_PRO_CSP);
    } catch (const std::exception&) {
    }
#if defined(_WIN32)
    // A new container of each store is the probe: it checks the CSP's vendor.
    const std::pair<KeyStoreType, std::string_view> probes[] = {{KEY_STORE_SIGNALCOM, SIGNAL_COM_CSP},
                                                                {KEY_STORE_VIPNET, VIP_NET_CSP}};
    for (const auto& [type, id] : probes) {
        try {
            (void)createKeyStore(type, {}, true);
            found.emplace_back(id);
        } catch (const std::exception&) {
        }
    }
#endif
    try {
        found.push_back(probedType(Product::CryptoCom));
    } catch (const std::exception&) {
    }
    try {
        found.push_back(probedType(Product::MessagePro));
    } catch (const std::exception&) {
    }

    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (!allowed.empty()) {
        std::erase_if(found, [&](const std::string& id) {
            return std::find(allowed.begin(), allowed.end(), id) == allowed.end();
        });
    }
    return found;
}

std::string getVersion(std::string_view id, const KeyStoreMap& stores)
{
    if (isHardwareDevice(id) || id == ZARMO_QUORRA) {
        // The walk of findHwDeviceByCryptoType; the facts are those of hardware devices only.
        for (const auto& [storeId, store] : stores) {
            if (store == nullptr || store->cryptoType() != id) {
                continue;
            }
            if (const auto facts = deviceDetection()->deviceFacts(*store)) {
                return std::to_string(facts->package);
            }
        }
        throw DeviceNotFound();
    }
    if (hasPrefix(id, "ccom")) {
        return probedVersion(Product::CryptoCom);
    }
    if (id == CRYPTO_PRO_CSP) {
        cspServices()->checkCryptoProInstalled();
        return cspServices()->version(PROV_GOST_2001_DH);
    }
    if (id == MESSAGE_PRO) {
        (void)probedType(Product::MessagePro);
        return {};
    }
#if defined(_WIN32)
    if (id == SIGNAL_COM_CSP) {
        cspServices()->checkSignalComInstalled();
        return cspServices()->version(PROV_GOST_2001_DH);
    }
    if (id == VIP_NET_CSP) {
        cspServices()->checkViPNetInstalled();
        return cspServices()->version(PROV_VIPNET);
    }
#endif
    return {};
}

} // namespace crypto
