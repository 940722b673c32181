#pragma once
// Key store of the ZO_VED K "Vizizo" token, reached through the system's own module "vardo". The
// token store does the work; this class supplies the serial and flags, the PIN-try counter, the
// PIN and password bytes (UTF-8), the parameter-set codes, the signing mechanisms, the digest
// engine on the module's software slot and verification there, and the factory default PIN.

#include <memory>
#include <string>
#include <string_view>

#include "tokens/Pkcs11Token.h"

class ZOVedKVizizo : public Pkcs11Token
{
public:
    // Loads the module and reads the token of the reader. DeviceNotInitialized for a serial of
    // five characters or fewer.
    explicit ZOVedKVizizo(std::string_view readerName);

    std::shared_ptr<DigestEngine> digestEngine() override;
    // On the module's software slot 0: no card needed. The digest uses the hash test parameter
    // set in Velmo mode, which the module refuses for GOST R 34.11-94 (FunctionNotImplemented).
    bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                    const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;
    std::wstring defaultUserPin() const override;

    // Trimmed and upper-cased, as the module reports it.
    std::string pkcs11Serial() const override;
    // A password with Russian letters may have been stored from its Windows-1251 bytes: when the
    // UTF-8 form is refused, that form is tried, and only the second refusal is counted.
    void verifyPassword(const KeyPtr& key, const std::wstring& password) override;
    // Read from the token at each call.
    int32_t pinTries() override;
    // The UTF-8 bytes.
    zs::Bytes makePasswordHash(const std::wstring& password) override;
    GostParamsMap getGost3410AlgParams() override;
    // 0x1201 for GOST R 34.10-2012 256-bit keys, 0xD4321006 for 512-bit ones; UnsupportedAlgorithm
    // for anything else, GOST R 34.10-2001 included.
    CK_MECHANISM_TYPE signAlgorithm(const AlgorithmId& algorithm) override;

private:
    std::string m_serial;
};
