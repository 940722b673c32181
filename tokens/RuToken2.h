#pragma once
// Key store of the Rutoken ECP tokens behind the vendor's PKCS#11 module: serial-based id, PIN
// counter over PC/SC, CP1251 PINs, RSA keys, verification on the token and the vendor's extended
// token information.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "provider/Package.h"
#include "tokens/Pkcs11Token.h"

class RuToken2 : public Pkcs11Token
{
public:
    explicit RuToken2(std::string_view readerName);
    // The model classes' constructor: loads the module and reads the token's information (any
    // failure leaves no store).
    RuToken2(std::string_view readerName, std::string_view cryptoType, std::string_view chipType,
             PACKAGE package);
    ~RuToken2() override;

    int32_t pinTries() override;
    std::string pkcs11Serial() const override;
    zs::Bytes makePasswordHash(const std::wstring& password) override;
    GostParamsMap getGost3410AlgParams() override;
    CK_MECHANISM_TYPE signAlgorithm(const AlgorithmId& algorithm) override;
    // On slot 0 of the system's module, else on this token's module without login.
    std::shared_ptr<DigestEngine> digestEngine() override;

    // Within the caller's session. Modulus sizes 512 to 4096 in steps of 256; others throw
    // std::invalid_argument before anything is generated.
    std::shared_ptr<TokenKeyRecord> generateRsaKeyPair(std::string_view alias, uint16_t systemId,
                                                       const std::wstring& password, uint16_t modulusBits);
    void createNewRsaKey(std::string_view alias, uint16_t systemId, const std::wstring& password,
                         uint16_t keyLength) override;
    RsaPublicKey getRsaPublicKey(const KeyPtr& key) override;
    // One signature per document over its digest under the algorithm of the same index (fewer
    // algorithms than documents: std::out_of_range before the token is touched).
    std::vector<zs::Bytes> rsaSign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                   const std::vector<AlgorithmId>& digestAlgorithms) override;

    // Both verify on the token in a session without login, with a session key object.
    bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                    const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;
    bool verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const RsaPublicKey& key,
                       const AlgorithmId& digestAlgorithm) override;
};

// The first slot of the Rutoken module whose token is a Rutoken ECP; DeviceNotFound without one.
CK_SLOT_ID findRutokenEcp();
