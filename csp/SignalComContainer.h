#pragma once
// The key container of Signal-COM CSP (key-store type 4, Windows build), reached through the
// CryptoAPI layer under provider types 75, 80 and 81.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "csp/CryptoApiContainer.h"

namespace capi {
class Provider;
}

class SignalComContainer : public capi::Container
{
public:
    // An existing container: looked up under the types 81, 80 and 75, each silently first and, when
    // the CSP needs a dialogue or refuses access, once more with dialogues. The store keeps the type
    // it was found under; the id is the name the CSP reports. KeyStoreNotSelected when no type holds
    // it or the user cancels.
    explicit SignalComContainer(std::string_view name);
    // A new container whose key is created next; the id is 32 random hexadecimal characters.
    SignalComContainer();

    // Returns when the provider of type 75 is Signal-COM's; otherwise throws SignalComCSPLoadError.
    static void checkInstalled();
    // The provider; a missing CSP library or an undefined type throws SignalComCSPLoadError.
    static std::shared_ptr<capi::Provider> getProvider(std::string_view container, capi::PROV_TYPE type,
                                                       capi::Dword flags);

    using ProviderOpener =
        std::function<std::shared_ptr<capi::Provider>(std::string_view, capi::PROV_TYPE, capi::Dword)>;
    // Test seam: getProvider returns what the opener does (an empty opener restores the CSP).
    static void setProviderOpener(ProviderOpener opener);

    std::string cryptoType() override { return "signalcom"; }
    KeyStoreType type() override { return KEY_STORE_SIGNALCOM; }
    std::shared_ptr<DigestEngine> digestEngine() override;
    bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                    const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;
    // Only the CryptoPro A set for GOST R 34.10-2001 and 2012-256, only tc26 set A for 2012-512.
    bool isAlgParamsValid(const AlgorithmId& algorithm, std::string_view paramsOid) override;
    uint8_t signParamsOid() override { return 106; }
    uint8_t keyAliasParam() override { return 6; }
};
