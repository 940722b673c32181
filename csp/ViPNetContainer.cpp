#include "csp/ViPNetContainer.h"

#include <algorithm>
#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "common/Hex.h"
#include "common/Logger.h"
#include "common/Random.h"
#include "csp/CryptoApi.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiProvider.h"
#include "csp/CryptoApiWrapper.h"
#include "csp/DigestVipNet.h"
#include "pki/AlgorithmIds.h"

namespace {

constexpr capi::PROV_TYPE VIPNET_TYPE = 2;
constexpr capi::Dword CRYPT_MACHINE_KEYSET = 0x20;
constexpr capi::Dword PP_ENUMCONTAINERS = 2;
// CRYPT_FIRST, CRYPT_UNIQUE and CRYPT_FQCN; then CRYPT_NEXT instead of CRYPT_FIRST.
constexpr capi::Dword ENUM_FIRST = 0x19;
constexpr capi::Dword ENUM_NEXT = 0x1A;
constexpr size_t MAX_CONTAINERS = 100000; // a CSP that never ends its list

// The display form of an enumerated name; a name that does not convert is kept as the CSP gave it.
std::string displayName(const std::string& cspName)
{
    try {
        return ViPNetContainer::convertContainerName(cspName);
    } catch (const std::out_of_range&) {
        return cspName;
    }
}

} // namespace

namespace capi {

PROV_TYPE vipnetProviderType(const AlgorithmId& algorithm)
{
    if (isGost2001(algorithm)) {
        return 2;
    }
    if (isGost2012_256(algorithm)) {
        return 77;
    }
    if (isGost2012_512(algorithm)) {
        return 78;
    }
    throw UnsupportedAlgorithm(algorithm.name());
}

} // namespace capi

ViPNetContainer::ViPNetContainer(std::string_view name) : capi::Container(name, VIPNET_TYPE)
{
    zs::Logger logger("ViPNetContainer::ViPNetContainer()");
    checkInstalled();
    setId(makeContainerName(name));
}

ViPNetContainer::ViPNetContainer() : capi::Container(VIPNET_TYPE)
{
    zs::Logger logger("ViPNetContainer::ViPNetContainer()");
    checkInstalled();
    const std::string id = conv::bytes_to_hex(zs::getRandomBytes(16));
    if (id.empty()) {
        throw KeyStoreNotSelected();
    }
    setId(id);
}

std::shared_ptr<capi::Provider> ViPNetContainer::getProvider(std::string_view container, capi::PROV_TYPE type,
                                                             capi::Dword flags)
{
    return capi::acquireProvider<ViPNetCSPLoadError>(container, type, flags);
}

void ViPNetContainer::checkInstalled()
{
    if (getProvider({}, VIPNET_TYPE, capi::CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET)->vendor() !=
        "Infotecs") {
        throw ViPNetCSPLoadError();
    }
}

std::vector<std::string> ViPNetContainer::enumerateContainers()
{
    std::vector<std::string> names;
    try {
        const std::shared_ptr<capi::Provider> provider =
            getProvider({}, VIPNET_TYPE, capi::CRYPT_VERIFYCONTEXT);
        const std::shared_ptr<capi::Wrapper> api = capi::Wrapper::instance();
        capi::Dword longest = 0;
        if (api->CryptGetProvParam(provider->get(), PP_ENUMCONTAINERS, nullptr, &longest, ENUM_FIRST) == 0) {
            capi::handleError();
        }
        // Never empty: a null buffer would ask for the length again.
        zs::Bytes buffer(std::max<capi::Dword>(longest, 1), 0);
        for (capi::Dword flags = ENUM_FIRST; names.size() < MAX_CONTAINERS; flags = ENUM_NEXT) {
            capi::Dword length = static_cast<capi::Dword>(buffer.size());
            if (api->CryptGetProvParam(provider->get(), PP_ENUMCONTAINERS, buffer.data(), &length, flags) ==
                0) {
                capi::handleError();
            }
            const size_t filled = std::min<size_t>(length, buffer.size());
            const std::string cspName =
                capi::textUpToZero(zs::Bytes(buffer.begin(), buffer.begin() + filled));
            names.push_back(encoding::cp1251_to_utf8(displayName(cspName)));
        }
    } catch (const std::exception&) {
        // The CSP's end of the list, or a CSP that cannot be opened.
    }
    return names;
}

std::shared_ptr<DigestEngine> ViPNetContainer::digestEngine()
{
    return std::make_shared<DigestVipNet>();
}

bool ViPNetContainer::verifySign(const zs::Bytes& data, const zs::Bytes& signature,
                                 const zs::Bytes& publicKey, const AlgorithmId& signAlgorithm,
                                 std::string_view paramsOid, bool)
{
    zs::Logger logger("ViPNetContainer::verifySign");
    return capi::verifySign(data, publicKey, signAlgorithm, paramsOid, signature);
}

capi::PROV_TYPE ViPNetContainer::providerTypeByAlgorithm(const AlgorithmId& algorithm)
{
    return capi::vipnetProviderType(algorithm);
}
