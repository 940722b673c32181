#include "provider/VerifySignFactories.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "provider/CspServices.h"
#include "provider/DigestEngineFactory.h"
#include "provider/KeyStore.h"
#include "provider/VerifySignCryptoApi.h"

namespace crypto {

namespace {

struct Makers
{
    std::mutex mutex;
    SoftwareVerifierMaker vizizo;
    SoftwareVerifierMaker cryptoCom;
    StoreVerifierMaker hardware;
    StoreVerifierMaker messagePro;
};

Makers& makers()
{
    static Makers table;
    return table;
}

template <typename Maker> void replace(Maker Makers::*slot, Maker maker)
{
    const std::lock_guard<std::mutex> lock(makers().mutex);
    makers().*slot = std::move(maker);
}

// A copy, so the maker runs outside the table's lock.
template <typename Maker> Maker makerOf(Maker Makers::*slot)
{
    const std::lock_guard<std::mutex> lock(makers().mutex);
    return makers().*slot;
}

// The CSP of the type must be installed; there is none but CryptoPro CSP outside the Windows build.
void checkCspInstalled(std::string_view cryptoType)
{
    if (cryptoType == "cryptopro") {
        cspServices()->checkCryptoProInstalled();
        return;
    }
#if defined(_WIN32)
    if (cryptoType == "signalcom") {
        cspServices()->checkSignalComInstalled();
        return;
    }
    if (cryptoType == "vipnet") {
        cspServices()->checkViPNetInstalled();
        return;
    }
#endif
    throw FunctionNotImplemented();
}

[[noreturn]] void throwEmptyData()
{
    throw std::invalid_argument(cp::localization.text("CP-008060"));
}

} // namespace

void registerVizizoVerifier(SoftwareVerifierMaker maker)
{
    replace(&Makers::vizizo, std::move(maker));
}

void registerCryptoComVerifier(SoftwareVerifierMaker maker)
{
    replace(&Makers::cryptoCom, std::move(maker));
}

void registerHardwareVerifier(StoreVerifierMaker maker)
{
    replace(&Makers::hardware, std::move(maker));
}

void registerMessageProVerifier(StoreVerifierMaker maker)
{
    replace(&Makers::messagePro, std::move(maker));
}

std::vector<std::string> registeredVerifiers()
{
    const std::lock_guard<std::mutex> lock(makers().mutex);
    const Makers& table = makers();
    std::vector<std::string> names;
    for (const auto& [name, present] : {std::pair{"vizizo", static_cast<bool>(table.vizizo)},
                                        std::pair{"cryptocom", static_cast<bool>(table.cryptoCom)},
                                        std::pair{"hardware", static_cast<bool>(table.hardware)},
                                        std::pair{"messagepro", static_cast<bool>(table.messagePro)}}) {
        if (present) {
            names.emplace_back(name);
        }
    }
    return names;
}

bool isCspCryptoType(std::string_view cryptoType)
{
    return cryptoType == "cryptopro" || cryptoType == "signalcom" || cryptoType == "microsoft" ||
           cryptoType == "vipnet";
}

} // namespace crypto

std::shared_ptr<VerifySignEngine> getVerifySignEngineSoftware(std::string_view cryptoType)
{
    crypto::SoftwareVerifierMaker maker;
    if (cryptoType == "vizizo") {
        maker = crypto::makerOf(&crypto::Makers::vizizo);
#if !defined(__APPLE__)
    } else if (cryptoType.starts_with("ccom")) {
        maker = crypto::makerOf(&crypto::Makers::cryptoCom);
#endif
    } else if (crypto::isCspCryptoType(cryptoType)) {
        crypto::checkCspInstalled(cryptoType);
        return std::make_shared<VerifySignCryptoApi>(getDigestEngine(cryptoType));
    }
    if (!maker) {
        throw FunctionNotImplemented();
    }
    return maker(cryptoType);
}

std::shared_ptr<VerifySignEngine> getVerifySignEngineHardware(const std::shared_ptr<KeyStore>& device)
{
    if (!device) {
        crypto::throwEmptyData();
    }
    const crypto::StoreVerifierMaker maker = crypto::makerOf(&crypto::Makers::hardware);
    if (!maker) {
        throw FunctionNotImplemented();
    }
    return maker(device);
}

std::shared_ptr<VerifySignEngine> getVerifySignEngineMessagePro(const std::shared_ptr<KeyStore>& container)
{
    if (!container) {
        crypto::throwEmptyData();
    }
    const crypto::StoreVerifierMaker maker = crypto::makerOf(&crypto::Makers::messagePro);
    if (!maker) {
        throw FunctionNotImplemented();
    }
    return maker(container);
}
