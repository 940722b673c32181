#pragma once
// The key container of CryptoPro CSP (key-store type 2), reached through the CryptoAPI layer.

#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "csp/CryptoApiContainer.h"

class CryptoProContainer : public capi::Container
{
public:
    // An existing container by name (its fully qualified or unique name); an empty name lets the
    // CSP choose. The store id is the container's unique name.
    explicit CryptoProContainer(std::string_view name);
    // A new container whose key is created next; needs a usable random source (Linux). The id is
    // 32 random hexadecimal characters until the key exists.
    CryptoProContainer();

    // Returns when CryptoPro CSP is installed; otherwise throws CryptoProCSPLoadError.
    static void checkInstalled();
    // Returns when the CSP's configuration prefers a random source other than BIO_TUI; otherwise,
    // and when the configuration cannot be read, throws CryptoProRndNotSetted.
    static void checkRndSettings();
    // The same over the configuration's text.
    static void checkRndSettings(std::istream& config);

    std::string cryptoType() override { return "cryptopro"; }
    KeyStoreType type() override { return KEY_STORE_CRYPTOPRO; }
    // KeyAliasContainCyrillic, before the CSP, for a Cyrillic alias in the HDIMAGE reader.
    void createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                      std::string_view paramsOid, std::string_view cryptoType,
                      const std::wstring& password) override;
    std::shared_ptr<DigestEngine> digestEngine() override;
    bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                    const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;
    bool isAlgParamsValid(const AlgorithmId&, std::string_view) override { return true; }
    uint8_t signParamsOid() override { return 105; }
    uint8_t keyAliasParam() override;
};

namespace capi {

// The store of a key-store type: 2 gives a CryptoProContainer (new with the create flag, else
// opened by the parameter); in the Windows build 4 and 8 give the Signal-COM and ViPNet stores;
// other types KeyStoreNotSelected.
std::shared_ptr<KeyStore> getKeyStore(KeyStoreType type, std::string_view parameter, bool create);

// CryptoProContainer::checkInstalled for "cryptopro" (and in the Windows build the checks of
// "signalcom" and "vipnet"); FunctionNotImplemented for other types.
void checkCspInstalled(std::string_view cryptoType);

// Test seam: the CSP's configuration file ("/etc/opt/cprocsp/config64.ini").
void setCryptoProConfigPath(std::string_view path);

} // namespace capi
