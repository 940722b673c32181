#pragma once
// The digest engine of a crypto type. The engines live in the layers above the provider core
// (tokens, file stores); each layer registers the makers of its families when the library is loaded.

#include <functional>
#include <memory>
#include <string_view>

class DigestEngine;

namespace crypto {

enum class DigestFamily {
    VIZIZO,    // "vizizo": the software slot of the system's token module
    RUTOKEN,   // "rutoken_*": the first Rutoken ECP on the Rutoken module
    JACARTA,   // "jacarta_2": the first JaCarta GOST token on its module
    CRYPTOCOM, // "ccom*": the CryptoCom library
};

using DigestEngineMaker = std::function<std::shared_ptr<DigestEngine>(std::string_view cryptoType)>;

// Replaces the maker of the family; an empty maker removes it. Safe from any thread.
void registerDigestEngineMaker(DigestFamily family, DigestEngineMaker maker);
bool hasDigestEngineMaker(DigestFamily family);

// The family of the id, when it has one of the families above.
bool digestFamilyOf(std::string_view cryptoType, DigestFamily& family);

} // namespace crypto

// A new engine for the crypto type: the family's maker, or a CryptoAPI engine for "cryptopro" (and
// in the Windows build "signalcom" and "vipnet") once the CSP's installation check passes.
// FunctionNotImplemented for every other id and for a family whose layer registered no maker.
std::shared_ptr<DigestEngine> getDigestEngine(std::string_view cryptoType);
