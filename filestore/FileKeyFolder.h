#pragma once
// Key store of a folder of container files (key-store type 5): the keys of every container in it,
// each named by fullKeyAlias(file path, alias). Keys are opened, used and forgotten here; making,
// deleting, renaming and re-protecting them is the file store's business.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "provider/KeyStore.h"

class CryptoCom;

class FileKeyFolder : public KeyStore
{
public:
    // ReadFolderError when the folder cannot be listed. Reads no file.
    explicit FileKeyFolder(std::string_view path);
    ~FileKeyFolder() override;

    std::string cryptoType() override;
    KeyStoreType type() override { return KEY_STORE_FOLDER; }
    bool isPinSet() override { return true; }
    void setPin(const std::wstring& pin) override;
    void changePin(const std::wstring& newPin) override;

    // Proves the password, then brings the key's PSE into its own file when the library changed it.
    void setKeyPassword(const KeyPtr& key, const std::wstring& password) override;
    void createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                      std::string_view paramsOid, std::string_view cryptoType,
                      const std::wstring& password) override;
    void setKeyExternalId(const KeyPtr& key, uint64_t externalId) override;
    void changeKeyAlias(const KeyPtr& key, std::string_view newAlias) override;
    void changeKeyPass(const KeyPtr& key, const std::wstring& newPassword) override;
    void deleteKey(const KeyPtr& key) override;

    std::shared_ptr<DigestEngine> digestEngine() override;

    zs::Bytes importUserCertificate(const KeyPtr& key, const zs::Bytes& certificate) override;
    void deleteUserCertificate(const KeyPtr& key) override;
    zs::Bytes importCertificate(const zs::Bytes& certificate, CertType certType) override;
    void deleteCertificate(const zs::Bytes& certificateId, CertType certType) override;
    KeyPtr findKeyByCertificate(const zs::Bytes& certificate, bool useCache) override;
    X509 findCertificateByKey(const KeyPtr& key) override;

    void forgetKey(const KeyPtr& key) override;

    bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                    const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;
    zs::Bytes getPublicKey(const KeyPtr& key) override;
    std::vector<X509> certificateList(CertType certType) override;

    // Every container of the folder; a file that is no readable container is skipped.
    void updateKeysInfo() override;
    std::vector<zs::Bytes> sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                bool velmo) override;

    // The key's instance with the key loaded under the cached password (PasswordRequired without).
    std::shared_ptr<CryptoCom> setKey(const KeyPtr& key);
};
