#pragma once
// The verification engines by crypto type, by device and by MessagePro container. The engines of
// the token module, CryptoCom, the devices and MessagePro live in the layers above the provider
// core, which register their makers when the library is loaded; the CryptoAPI engine is made here
// over the CryptoAPI services.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KeyStore;
class VerifySignEngine;

namespace crypto {

using SoftwareVerifierMaker = std::function<std::shared_ptr<VerifySignEngine>(std::string_view cryptoType)>;
// The store is never null and is of the kind the maker is registered for.
using StoreVerifierMaker = std::function<std::shared_ptr<VerifySignEngine>(const std::shared_ptr<KeyStore>&)>;

// Each replaces the maker; an empty one removes it. Safe from any thread.
void registerVizizoVerifier(SoftwareVerifierMaker maker);
void registerCryptoComVerifier(SoftwareVerifierMaker maker);
void registerHardwareVerifier(StoreVerifierMaker maker);
void registerMessageProVerifier(StoreVerifierMaker maker);
// Names of the families whose maker is registered: "vizizo", "cryptocom", "hardware", "messagepro".
std::vector<std::string> registeredVerifiers();

// "cryptopro", "signalcom", "microsoft" and "vipnet".
bool isCspCryptoType(std::string_view cryptoType);

} // namespace crypto

// "vizizo": the token module's software slot; "ccom*": CryptoCom; a CSP type whose installation
// check passes: CryptoAPI. FunctionNotImplemented otherwise, also for a family whose layer is absent.
std::shared_ptr<VerifySignEngine> getVerifySignEngineSoftware(std::string_view cryptoType);
// The device's own check; std::invalid_argument "CP-008060" for a null device,
// FunctionNotImplemented for a device that is no token of a verifying kind.
std::shared_ptr<VerifySignEngine> getVerifySignEngineHardware(const std::shared_ptr<KeyStore>& device);
// The MessagePro library's CAdES check; std::invalid_argument "CP-008060" for a null container.
std::shared_ptr<VerifySignEngine> getVerifySignEngineMessagePro(const std::shared_ptr<KeyStore>& container);
