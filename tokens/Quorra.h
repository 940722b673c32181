#pragma once
// The Quorra confirmation token: serial and PIN state from its status, PIN sessions inside a PC/SC
// transaction, PIN set and change, and signing of signed attributes with the device's own key.
// Key management and signing with user keys are not offered here.

#include <memory>
#include <string>

#include "common/StringUtils.h"
#include "provider/ConfirmationDevice.h"
#include "tokens/HardwareDevice.h"

class SCardProvider;

namespace quorra {

// The PIN bytes the token takes: the UTF-8 encoding of the text, nothing added.
zs::Bytes getPasswordData(const std::wstring& pin);
// The remaining PIN tries from the status, on a connected provider; 16 when the token reports none.
uint8_t pinTries(const std::shared_ptr<SCardProvider>& card);

} // namespace quorra

class Quorra : public HardwareDevice, public ConfirmationDevice
{
public:
    // Reads the status: the serial becomes the key-store id, the PIN state the PIN-code flags.
    explicit Quorra(const std::string& reader);

    KeyStoreType type() override { return KEY_STORE_QUORRA; }

    // The serial as "NN-NN-NN-NN", or "--------" when out of range.
    std::string serial();
    // The 4 serial bytes as stored (asStored), or reversed. Fewer than 4 throw UnknownDevice.
    zs::Bytes serialData(bool asStored) override;

    // Presents the PIN in a session and caches it; a wrong PIN leaves none cached.
    void setPin(const std::wstring& pin) override;
    // From the cached PIN (PinRequired when none) to the new one.
    void changePin(const std::wstring& newPin) override;
    std::wstring defaultUserPin() const override;

    // The device key's signature of the DER of the attributes, in a session with the cached PIN.
    zs::Bytes signByDeviceKey(const pkcs9::Attributes& attributes) override;

    // Not offered by this token: FunctionNotImplemented.
    void setKeyPassword(const KeyPtr& key, const std::wstring& password) override;
    void createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                      std::string_view paramsOid, std::string_view cryptoType,
                      const std::wstring& password) override;
    void setKeyExternalId(const KeyPtr& key, uint64_t externalId) override;
    void changeKeyAlias(const KeyPtr& key, std::string_view newAlias) override;
    void changeKeyPass(const KeyPtr& key, const std::wstring& newPassword) override;
    void deleteKey(const KeyPtr& key) override;
    std::shared_ptr<DigestEngine> digestEngine() override;
    std::vector<Pkcs7> cmsSign(const KeyPtr& key, const std::vector<pkcs9::Attributes>& attributes,
                               bool velmo) override;
    zs::Bytes importUserCertificate(const KeyPtr& key, const zs::Bytes& certificate) override;
    void deleteUserCertificate(const KeyPtr& key) override;
    zs::Bytes importCertificate(const zs::Bytes& certificate, CertType certType) override;
    void deleteCertificate(const zs::Bytes& certificateId, CertType certType) override;
    KeyPtr findKeyByCertificate(const zs::Bytes& certificate, bool useCache) override;
    X509 findCertificateByKey(const KeyPtr& key) override;
    bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                    const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;
    zs::Bytes getPublicKey(const KeyPtr& key) override;
    std::vector<X509> certificateList(CertType certType) override;
    void updateKeysInfo() override;
    std::vector<zs::Bytes> sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                bool velmo) override;
};
