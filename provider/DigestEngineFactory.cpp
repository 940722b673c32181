#include "provider/DigestEngineFactory.h"

#include <map>
#include <mutex>
#include <utility>

#include "common/CryptoProviderErrors.h"
#include "provider/CspServices.h"
#include "provider/DigestEngine.h"

namespace crypto {

namespace {

std::mutex& makersMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<DigestFamily, DigestEngineMaker>& makers()
{
    static std::map<DigestFamily, DigestEngineMaker> table;
    return table;
}

DigestEngineMaker makerOf(DigestFamily family)
{
    const std::lock_guard<std::mutex> lock(makersMutex());
    const auto found = makers().find(family);
    return found == makers().end() ? DigestEngineMaker() : found->second;
}

} // namespace

void registerDigestEngineMaker(DigestFamily family, DigestEngineMaker maker)
{
    const std::lock_guard<std::mutex> lock(makersMutex());
    if (maker) {
        makers()[family] = std::move(maker);
    } else {
        makers().erase(family);
    }
}

bool hasDigestEngineMaker(DigestFamily family)
{
    return static_cast<bool>(makerOf(family));
}

bool digestFamilyOf(std::string_view cryptoType, DigestFamily& family)
{
    if (cryptoType == "vizizo") {
        family = DigestFamily::VIZIZO;
    } else if (cryptoType.starts_with("rutoken_")) {
        family = DigestFamily::RUTOKEN;
    } else if (cryptoType == "jacarta_2") {
        family = DigestFamily::JACARTA;
#if !defined(__APPLE__)
    } else if (cryptoType.starts_with("ccom")) {
        family = DigestFamily::CRYPTOCOM;
#endif
    } else {
        return false;
    }
    return true;
}

} // namespace crypto

std::shared_ptr<DigestEngine> getDigestEngine(std::string_view cryptoType)
{
    crypto::DigestFamily family{};
    if (crypto::digestFamilyOf(cryptoType, family)) {
        // Called outside the table's lock: making an engine may load a module and open a session.
        const crypto::DigestEngineMaker maker = crypto::makerOf(family);
        if (!maker) {
            throw FunctionNotImplemented();
        }
        return maker(cryptoType);
    }
    const std::shared_ptr<crypto::CspServices> csp = crypto::cspServices();
    if (cryptoType == "cryptopro") {
        csp->checkCryptoProInstalled();
        return csp->newDigestEngine();
    }
#if defined(_WIN32)
    if (cryptoType == "signalcom") {
        csp->checkSignalComInstalled();
        return csp->newDigestEngine();
    }
    if (cryptoType == "vipnet") {
        csp->checkViPNetInstalled();
        return csp->newVipNetDigestEngine();
    }
#endif
    throw FunctionNotImplemented();
}
