#pragma once
// Key store of the JaCarta GOST 2.0 token behind the vendor's PKCS#11 module: slot found by the
// reader name and the token model, the vendor's helper library kept loaded, the PIN counter in
// the chip data, UTF-8 PINs and GOST R 34.10-2012 256-bit keys only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "provider/Package.h"
#include "tokens/HelperLibrary.h"
#include "tokens/Pkcs11Token.h"

class CryptoTokenEP2 : public Pkcs11Token
{
public:
    // Loads the helper library (once per process) and the module, then finds the token: a slot
    // whose description holds the reader name and whose token is a JaCarta GOST 2.0.
    // DeviceNotFound without one or with a blank serial.
    explicit CryptoTokenEP2(std::string_view readerName);
    ~CryptoTokenEP2() override;

    // On this token's module without login.
    std::shared_ptr<DigestEngine> digestEngine() override;
    // On the token in a session without login, with a session key object; when the module refuses
    // that, on the software slot of the system's module.
    bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                    const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;
    int32_t pinTries() override;
    zs::Bytes makePasswordHash(const std::wstring& password) override;
    GostParamsMap getGost3410AlgParams() override;
    CK_MECHANISM_TYPE signAlgorithm(const AlgorithmId& algorithm) override;

    zs::Bytes getChipData();
    // Bytes 24 to 31 of the chip data.
    zs::Bytes serialData();

    // The process's handle of the helper library.
    static HelperLibrary& helperLibrary();
};

// The slot of the first JaCarta GOST 2.0 token of the module, whatever its reader; DeviceNotFound
// without one.
CK_SLOT_ID findCryptoTokenEP2();
