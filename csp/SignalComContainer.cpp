#include "csp/SignalComContainer.h"

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "common/Hex.h"
#include "common/Logger.h"
#include "common/Random.h"
#include "csp/CryptoApi.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiProvider.h"
#include "csp/DigestCryptoApi.h"
#include "pki/AlgorithmIds.h"

namespace {

constexpr capi::PROV_TYPE SIGNAL_COM_TYPE = 75;
constexpr capi::Dword CRYPT_SILENT = 0x40;
// The provider types a named container is looked for under, in this order.
constexpr capi::PROV_TYPE SEARCH_TYPES[] = {81, 80, 75};

// The pairs of signature algorithm and parameter set a new key may have.
struct ParamsPair
{
    bool (*family)(const AlgorithmId&);
    std::string_view paramsOid;
};
constexpr ParamsPair VALID_PAIRS[] = {
    {isGost34102001, "1.2.643.2.2.35.1"},
    {isGost34102012_256, "1.2.643.2.2.35.1"},
    {isGost34102012_512, "1.2.643.7.1.2.1.2.1"},
};

// Set by tests while no store is being built.
SignalComContainer::ProviderOpener& opener()
{
    static SignalComContainer::ProviderOpener open;
    return open;
}

// The name the CSP reports for the container opened under the type with the flags.
std::string reportedName(std::string_view name, capi::PROV_TYPE type, capi::Dword flags)
{
    return SignalComContainer::getProvider(name, type, flags)->stringParam(capi::PP_CONTAINER, 0);
}

} // namespace

SignalComContainer::SignalComContainer(std::string_view name) : capi::Container(name, SIGNAL_COM_TYPE)
{
    zs::Logger logger("SignalComContainer::SignalComContainer()");
    checkInstalled();
    std::string unique;
    try {
        for (const capi::PROV_TYPE type : SEARCH_TYPES) {
            setProvType(type);
            try {
                unique = reportedName(name, type, CRYPT_SILENT);
            } catch (const capi::SilentContext&) {
                unique = reportedName(name, type, 0); // the CSP may show its dialogues now
            } catch (const AccessDenied&) {
                unique = reportedName(name, type, 0);
            } catch (const capi::NoContainer&) {
                continue;
            }
            break;
        }
    } catch (const FunctionCanceled&) {
        throw KeyStoreNotSelected();
    }
    if (unique.empty()) {
        throw KeyStoreNotSelected();
    }
    setId(encoding::cp1251_to_utf8(unique));
}

SignalComContainer::SignalComContainer() : capi::Container(SIGNAL_COM_TYPE)
{
    zs::Logger logger("SignalComContainer::SignalComContainer");
    checkInstalled();
    const std::string id = conv::bytes_to_hex(zs::getRandomBytes(16));
    if (id.empty()) {
        throw KeyStoreNotSelected();
    }
    setId(id);
}

std::shared_ptr<capi::Provider> SignalComContainer::getProvider(std::string_view container,
                                                                capi::PROV_TYPE type, capi::Dword flags)
{
    if (opener()) {
        return opener()(container, type, flags);
    }
    return capi::acquireProvider<SignalComCSPLoadError>(container, type, flags);
}

void SignalComContainer::setProviderOpener(ProviderOpener open)
{
    opener() = std::move(open);
}

void SignalComContainer::checkInstalled()
{
    if (getProvider({}, SIGNAL_COM_TYPE, capi::CRYPT_VERIFYCONTEXT)->vendor() != "Signal-COM") {
        throw SignalComCSPLoadError();
    }
}

std::shared_ptr<DigestEngine> SignalComContainer::digestEngine()
{
    return std::make_shared<DigestCryptoApi>();
}

bool SignalComContainer::verifySign(const zs::Bytes& data, const zs::Bytes& signature,
                                    const zs::Bytes& publicKey, const AlgorithmId& signAlgorithm,
                                    std::string_view paramsOid, bool)
{
    zs::Logger logger("SignalComContainer::verifySign");
    return capi::verifySign(data, publicKey, signAlgorithm, paramsOid, signature);
}

bool SignalComContainer::isAlgParamsValid(const AlgorithmId& algorithm, std::string_view paramsOid)
{
    for (const ParamsPair& pair : VALID_PAIRS) {
        if (pair.family(algorithm) && pair.paramsOid == paramsOid) {
            return true;
        }
    }
    return false;
}
