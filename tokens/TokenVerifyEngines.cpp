/*
 * Plugs the token layer into the provider's factories: digest makers for each family, plus
 * verifier makers for the software slot and for hardware stores. Registration runs during static
 * initialisation through the installed flag, so it happens when this object file is loaded. The
 * hardware verifier pairs the device's own checking with a digest engine chosen by the store's
 * crypto type.
 */
#include "tokens/TokenVerifyEngines.h"

#include <memory>
#include <string_view>

#include "common/CryptoProviderErrors.h"
#include "provider/DigestEngineFactory.h"
#include "provider/VerifySignFactories.h"
#include "tokens/CryptoTokenEP2.h"
#include "tokens/HardwareDevice.h"
#include "tokens/ModulePaths.h"
#include "tokens/RuToken2.h"
#include "tokens/TokenDigestEngines.h"
#include "tokens/VerifySignHwDevice.h"
#include "tokens/VerifySignVizizo.h"

namespace {

// The comma expression calls the installer and yields a bool to initialise the flag;
// [[maybe_unused]] silences the warning for the otherwise unused flag.
[[maybe_unused]] const bool installed = (installTokenVerifyEngines(), true);

std::shared_ptr<VerifySignEngine> deviceVerifier(const std::shared_ptr<KeyStore>& store)
{
    // Only HardwareDevice stores can verify; any other store is refused with
    // FunctionNotImplemented, as is an unmatched crypto type below.
    auto device = std::dynamic_pointer_cast<HardwareDevice>(store);
    if (!device) {
        throw FunctionNotImplemented();
    }
    const std::string cryptoType = device->cryptoType();
    // A Rutoken checks the signature itself, but the CMS digests come from the software slot.
    std::shared_ptr<DigestEngine> engine;
    if (cryptoType == "vizizo" || cryptoType.starts_with("rutoken_")) {
        engine = getDigestEngine("vizizo");
    } else if (cryptoType == "jacarta_2") {
        engine = getDigestEngine("jacarta_2");
    } else {
        throw FunctionNotImplemented();
    }
    return std::make_shared<VerifySignHwDevice>(std::move(engine), std::move(device));
}

} // namespace

void installTokenVerifyEngines()
{
    using crypto::DigestFamily;
    crypto::registerDigestEngineMaker(DigestFamily::VIZIZO,
                                      [](std::string_view) { return token_digest::softwareSlotEngine(); });
    crypto::registerDigestEngineMaker(DigestFamily::RUTOKEN, [](std::string_view) {
        return token_digest::moduleEngine(pkcs11Rutoken(), findRutokenEcp(), pkcs11::PUBLIC);
    });
    crypto::registerDigestEngineMaker(DigestFamily::JACARTA, [](std::string_view) {
        return token_digest::moduleEngine(pkcs11jcPKCS11(), findCryptoTokenEP2(), pkcs11::PUBLIC);
    });
    crypto::registerVizizoVerifier([](std::string_view) {
        return std::shared_ptr<VerifySignEngine>(std::make_shared<VerifySignVizizo>());
    });
    crypto::registerHardwareVerifier(deviceVerifier);
}
