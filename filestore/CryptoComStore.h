#pragma once
// Key store of a CryptoCom PSE folder (key-store type 7): the PSE in four files, at most one key
// under "/keys/" protected by its password, and certificate files beside them. Every cryptographic
// step runs in the default CryptoCom instance, which holds one PSE and one key at a time.

#include <string>
#include <string_view>
#include <vector>

#include "provider/KeyStore.h"

class CryptoComStore : public KeyStore
{
public:
    // The id returned for the user's certificate.
    static const zs::Bytes USER_CERT_ID;

    // With create: makes the folder and "/keys/" (existing ones are left alone) and reads nothing.
    // Without: loads the folder's PSE (PseNotInitialized when a PSE file is missing or empty).
    CryptoComStore(std::string_view path, bool create);
    ~CryptoComStore() override;

    std::string cryptoType() override;
    KeyStoreType type() override { return KEY_STORE_CRYPTOCOM; }
    bool isPinSet() override { return true; }
    void setPin(const std::wstring& pin) override;
    void changePin(const std::wstring& newPin) override;

    void setKeyPassword(const KeyPtr& key, const std::wstring& password) override;
    // "CP-012002" while the folder holds a key; nothing is written then.
    void createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                      std::string_view paramsOid, std::string_view cryptoType,
                      const std::wstring& password) override;
    void setKeyExternalId(const KeyPtr& key, uint64_t externalId) override;
    // Needs the key's cached password; a new name equal to the old one changes nothing, one that
    // names an existing file is refused with KeyAliasAlreadyExist.
    void changeKeyAlias(const KeyPtr& key, std::string_view newAlias) override;
    void changeKeyPass(const KeyPtr& key, const std::wstring& newPassword) override;
    // Removes the key file and "/cert.pem"; the PSE stays.
    void deleteKey(const KeyPtr& key) override;

    // True when the caller must run initRND with a key-press callback. A folder whose "/keys/" holds
    // a file never gets a new PSE: its missing or refused PSE is PseNotInitialized.
    bool needInitRND() override;
    // A new PSE in the instance, its parts written one file at a time, each replaced atomically.
    void initRND(RndCallback callback) override;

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

    // One record, from the first file of "/keys/", with the first user certificate's algorithm.
    void updateKeysInfo() override;
    std::vector<zs::Bytes> sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                bool velmo) override;

    // Makes the default instance hold the folder's PSE; rewrites "/rand.opq" and "/masks.db3" from
    // the instance only when it had to load it.
    void initKeyContainer();
    // Makes the default instance hold the key, opened with the cached password.
    void setKey(const KeyPtr& key);

    // The key file name: the alias when it contains ".key", else alias + ".key". An alias that
    // would leave "/keys/" ("/", "\\", NUL, "." or "..") throws std::invalid_argument.
    static std::string prepareAlias(std::string_view alias);

private:
    std::string keyPath(std::string_view fileName) const;
    bool holdsKeyFile() const;
};
