#include "csp/CryptoProContainer.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "common/Hex.h"
#include "common/Logger.h"
#include "common/Random.h"
#include "common/StringUtils.h"
#include "csp/CryptoApi.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiProvider.h"
#include "csp/DigestCryptoApi.h"
#include "provider/KeyStoreFactories.h"

#if defined(_WIN32)
#include "csp/SignalComContainer.h"
#include "csp/ViPNetContainer.h"
#endif

namespace {

constexpr capi::PROV_TYPE CRYPTO_PRO_TYPE = 75;
constexpr capi::Dword PP_UNIQUE_CONTAINER = 36;
constexpr capi::Dword PP_CHOOSE_CONTAINER = 110;
constexpr capi::Dword PP_FQCN = 111;

std::string& configPath()
{
    static std::string path = "/etc/opt/cprocsp/config64.ini";
    return path;
}

std::shared_ptr<capi::Provider> getProvider(std::string_view container)
{
    return capi::acquireProvider<CryptoProCSPLoadError>(container, CRYPTO_PRO_TYPE,
                                                        capi::CRYPT_VERIFYCONTEXT);
}

std::string uniqueName(std::string_view container)
{
    return getProvider(container)->stringParam(PP_UNIQUE_CONTAINER, 0);
}

// The random sources by level text, CPSD left out.
std::map<std::string, std::vector<std::string>> randomSources(std::istream& in)
{
    static const std::regex HEADER(R"((\[Random\\)(.*)(\\Default\]))");
    std::map<std::string, std::vector<std::string>> sources;
    std::string line;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, HEADER)) {
            continue;
        }
        const std::vector<std::string> parts = zs::splitVector(line, '\\', false, false);
        if (parts.size() < 2 || parts[1] == "CPSD") {
            continue;
        }
        std::string level;
        std::string key;
        std::string value;
        while (std::getline(in, line)) {
            if (zs::splitKeyValue(line, key, value, '=', true) && key == "Level") {
                level = value;
                break;
            }
        }
        sources[level].push_back(parts[1]);
    }
    if (in.bad()) {
        throw std::ios_base::failure("read error");
    }
    return sources;
}

} // namespace

CryptoProContainer::CryptoProContainer(std::string_view name) : capi::Container(name, CRYPTO_PRO_TYPE)
{
    zs::Logger logger("CryptoProContainer::CryptoProContainer");
    checkInstalled();
    std::string unique;
    if (!name.empty()) {
        unique = uniqueName(name);
    } else {
        const std::string chosen = getProvider({})->stringParam(PP_CHOOSE_CONTAINER, 0);
        if (chosen.empty()) {
            throw KeyStoreNotSelected();
        }
        unique = uniqueName(encoding::cp1251_to_utf8(chosen));
    }
    if (unique.empty()) {
        throw KeyStoreNotSelected();
    }
    setId(encoding::cp1251_to_utf8(unique));
}

CryptoProContainer::CryptoProContainer() : capi::Container(CRYPTO_PRO_TYPE)
{
    zs::Logger logger("CryptoProContainer::CryptoProContainer");
    checkInstalled();
#if defined(__linux__)
    checkRndSettings();
#endif
    setId(conv::bytes_to_hex(zs::getRandomBytes(16)));
}

void CryptoProContainer::checkInstalled()
{
    if (getProvider({})->vendor() != "Crypto-Pro") {
        throw CryptoProCSPLoadError();
    }
}

void CryptoProContainer::checkRndSettings()
{
    std::ifstream config(configPath());
    checkRndSettings(config);
}

void CryptoProContainer::checkRndSettings(std::istream& config)
{
    std::map<std::string, std::vector<std::string>> sources;
    try {
        sources = randomSources(config);
    } catch (const std::exception&) {
        // A configuration that cannot be read counts as not configured.
        throw CryptoProRndNotSetted();
    }
    if (sources.empty()) {
        throw CryptoProRndNotSetted();
    }
    const std::vector<std::string>& preferred = sources.begin()->second;
    if (std::find(preferred.begin(), preferred.end(), "BIO_TUI") != preferred.end()) {
        throw CryptoProRndNotSetted();
    }
}

void CryptoProContainer::createNewKey(std::string_view alias, uint16_t systemId,
                                      const AlgorithmId& signAlgorithm, std::string_view paramsOid,
                                      std::string_view cryptoType, const std::wstring& password)
{
    if (alias.find("HDIMAGE") != std::string_view::npos && zs::isContainCyrillic(alias)) {
        throw KeyAliasContainCyrillic();
    }
    capi::Container::createNewKey(alias, systemId, signAlgorithm, paramsOid, cryptoType, password);
}

std::shared_ptr<DigestEngine> CryptoProContainer::digestEngine()
{
    return std::make_shared<DigestCryptoApi>();
}

bool CryptoProContainer::verifySign(const zs::Bytes& data, const zs::Bytes& signature,
                                    const zs::Bytes& publicKey, const AlgorithmId& signAlgorithm,
                                    std::string_view paramsOid, bool)
{
    return capi::verifySign(data, publicKey, signAlgorithm, paramsOid, signature);
}

uint8_t CryptoProContainer::keyAliasParam()
{
#if defined(_WIN32)
    return 6; // the container's name
#else
    return PP_FQCN;
#endif
}

namespace capi {

std::shared_ptr<KeyStore> getKeyStore(KeyStoreType type, std::string_view parameter, bool create)
{
#if defined(_WIN32)
    if (type == KEY_STORE_SIGNALCOM || type == KEY_STORE_VIPNET) {
        return crypto::createKeyStore(type, parameter, create);
    }
#endif
    if (type != KEY_STORE_CRYPTOPRO) {
        throw KeyStoreNotSelected();
    }
    if (create) {
        return std::make_shared<CryptoProContainer>();
    }
    return std::make_shared<CryptoProContainer>(parameter);
}

void checkCspInstalled(std::string_view cryptoType)
{
#if defined(_WIN32)
    if (cryptoType == "signalcom") {
        SignalComContainer::checkInstalled();
        return;
    }
    if (cryptoType == "vipnet") {
        ViPNetContainer::checkInstalled();
        return;
    }
#endif
    if (cryptoType != "cryptopro") {
        throw FunctionNotImplemented();
    }
    CryptoProContainer::checkInstalled();
}

void setCryptoProConfigPath(std::string_view path)
{
    configPath() = path;
}

namespace {

[[maybe_unused]] const bool factoryRegistered =
    (crypto::registerKeyStoreFactory(KEY_STORE_CRYPTOPRO,
                                     [](std::string_view parameter, bool create) {
                                         return getKeyStore(KEY_STORE_CRYPTOPRO, parameter, create);
                                     }),
     true);

} // namespace

} // namespace capi
