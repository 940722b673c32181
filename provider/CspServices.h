#pragma once
// What the provider core needs of the CryptoAPI layer (csp/, with the Signal-COM and ViPNet stores in
// the Windows build), which is built above it. The layer hands its implementation in with setCspServices when
// the library is loaded; until then no CryptoAPI provider counts as installed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/PublicKey.h"

class DigestEngine;

namespace crypto {

class CspServices
{
public:
    virtual ~CspServices() = default;

    // Returns when CryptoPro CSP is installed, else throws CryptoProCSPLoadError.
    virtual void checkCryptoProInstalled() = 0;
    // Sorted, distinct container names of the providers of the given types, enumerated with the
    // flags; a provider that cannot be opened contributes nothing.
    virtual std::vector<std::string> availableContainers(const std::vector<uint8_t>& providerTypes,
                                                         uint32_t flags) = 0;

    // The rest answer as a missing CSP does (CryptoProCSPLoadError, no readers) unless overridden.

    // Version text of the CSP's provider of that type ("5.0").
    virtual std::string version(uint8_t providerType);
    // Reader names the CSP reports; never throws, empty without a CSP.
    virtual std::vector<std::string> availableReaders();
    // GOST signature (each half most significant byte first) checked by the CSP; false for a bad
    // signature, other failures throw.
    virtual bool verifySign(const zs::Bytes& data, const zs::Bytes& publicKey,
                            const AlgorithmId& signAlgorithm, std::string_view paramSetOid,
                            const zs::Bytes& signature);
    // PKCS#1 v1.5 signature checked by the CSP, as verifySign.
    virtual bool verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const RsaPublicKey& key,
                               const AlgorithmId& digest);
    // A new digest engine over the CSP's hash objects.
    virtual std::shared_ptr<DigestEngine> newDigestEngine();
#if defined(_WIN32)
    // Throw SignalComCSPLoadError and ViPNetCSPLoadError when not installed.
    virtual void checkSignalComInstalled() = 0;
    virtual void checkViPNetInstalled() = 0;
    // ViPNet containers in display form, the CSP's order; none without the CSP.
    virtual std::vector<std::string> vipnetContainers() = 0;
    // A new digest engine over ViPNet CSP's hash objects.
    virtual std::shared_ptr<DigestEngine> newVipNetDigestEngine() = 0;
#endif
};

// Installs the layer's implementation; a null pointer goes back to "nothing installed".
void setCspServices(std::shared_ptr<CspServices> services);
// The installed implementation, never null.
std::shared_ptr<CspServices> cspServices();
// Whether a layer installed its implementation.
bool hasCspServices();

} // namespace crypto
