#pragma once
// The key container of ViPNet CSP (key-store type 8, Windows build), reached through the CryptoAPI
// layer under provider type 2 (77 and 78 for the GOST R 34.10-2012 keys).

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "csp/CryptoApiContainer.h"

namespace capi {
class Provider;
}

// Token-type code (text) -> display name, ordered by the code as text.
extern const std::map<std::string, std::string> VIPNET_TOKEN_NAMES;

class ViPNetContainer : public capi::Container
{
public:
    // An existing container by name in either form; the id is its CSP form. The CSP is first asked
    // about the container when a key operation opens it.
    explicit ViPNetContainer(std::string_view name);
    // A new container whose key is created next; the id is 32 random hexadecimal characters.
    ViPNetContainer();

    // Returns when the provider of type 2 is Infotecs'; otherwise throws ViPNetCSPLoadError.
    static void checkInstalled();
    // The containers in display form (UTF-8), in the CSP's order with repeats; a CSP that cannot be
    // opened gives none.
    static std::vector<std::string> enumerateContainers();
    // Display form ("\\!\<token name>\<item>\<item>") to the CSP form
    // ("1|2\5|<code>\17|<item>\8|<item>"); other names unchanged. UnknownDevice for a token name
    // not in VIPNET_TOKEN_NAMES, std::out_of_range for fewer than four items.
    static std::string makeContainerName(std::string_view name);
    // The CSP form to the display form; other names unchanged. std::out_of_range for an unknown
    // code or fewer than three items.
    static std::string convertContainerName(std::string_view name);
    // The provider; a missing CSP library or an undefined type throws ViPNetCSPLoadError.
    static std::shared_ptr<capi::Provider> getProvider(std::string_view container, capi::PROV_TYPE type,
                                                       capi::Dword flags);

    std::string cryptoType() override { return "vipnet"; }
    KeyStoreType type() override { return KEY_STORE_VIPNET; }
    std::shared_ptr<DigestEngine> digestEngine() override;
    bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                    const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;
    // 2, 77, 78 for the three GOST families; others UnsupportedAlgorithm.
    capi::PROV_TYPE providerTypeByAlgorithm(const AlgorithmId& algorithm) override;
    // The CSP chooses the parameter set.
    bool isAlgParamsValid(const AlgorithmId&, std::string_view) override { return true; }
    uint8_t signParamsOid() override { return 105; }
    uint8_t keyAliasParam() override { return 6; }
};

namespace capi {

// ViPNet CSP's provider type of an algorithm: 2, 77, 78 for the GOST R 34.10-2001, 2012-256 and
// 2012-512 families (signature and digest ids); others UnsupportedAlgorithm.
PROV_TYPE vipnetProviderType(const AlgorithmId& algorithm);

} // namespace capi
