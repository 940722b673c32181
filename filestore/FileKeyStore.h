#pragma once
// Key store of one container file (key-store type 1). Its keys are CryptoCom keys: each record
// carries the PSE it was made in and its private part, either in the library's password-protected
// DER form or shielded with the key's password by the store. Keys in use are loaded into the
// CryptoCom instance named by fullKeyAlias(store id, alias).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filestore/CComAlgorithms.h"
#include "filestore/CComKeyContainer.h"
#include "provider/KeyStore.h"

class CryptoCom;
class FileKeyRecord;

// 0 for the DER form (at least 101 bytes starting with 0x30), 1 for the shielded form.
int getPrivateKeyType(const zs::Bytes& privateKey);
// Validates the record (FileKeyRecord::check) and returns its private key without the store's
// shield. The shield has no integrity check: a wrong password gives wrong bytes here.
PrivateKeyInfo getPrivateKey(const std::shared_ptr<KeyRecord>& record, std::wstring_view password);
// SHA-256 of a public key as CryptoCom gives it: the reference a file key record keeps.
zs::Bytes publicKeyHash(const zs::Bytes& publicKey);
// Loads the key into the instance under the name and proves the password: the library proves it
// for the DER form, the record's public-key hash for the shielded form. A key that does not match
// its hash is unloaded and the password refused with InvalidPassword. False when nothing could
// prove the password: a shielded key stored without hash.
bool loadFileKey(CryptoCom& ccom, std::string_view name, const FileKeyRecord& record,
                 const PrivateKeyInfo& info, std::wstring_view password);
// Whether a key's stored PSE must be written back after loading: any part differs, the random
// state included, so that the file keeps the state the library advanced.
bool pseChanged(const ccom::KeyContainer& loaded, const ccom::KeyContainer& stored);

class FileKeyStore : public KeyStore
{
public:
    // Opens the container. With the creation flag a missing file is created empty, under the path
    // with ".dat" appended when the path holds no dot (an existing file of that name is opened).
    FileKeyStore(std::string_view path, bool create);
    ~FileKeyStore() override;

    std::string cryptoType() override;
    KeyStoreType type() override { return KEY_STORE_FILE; }
    bool isPinSet() override { return true; }
    void setPin(const std::wstring& pin) override;
    void changePin(const std::wstring& newPin) override;

    void setKeyPassword(const KeyPtr& key, const std::wstring& password) override;
    void createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                      std::string_view paramsOid, std::string_view cryptoType,
                      const std::wstring& password) override;
    void setKeyExternalId(const KeyPtr& key, uint64_t externalId) override;
    void changeKeyAlias(const KeyPtr& key, std::string_view newAlias) override;
    void changeKeyPass(const KeyPtr& key, const std::wstring& newPassword) override;
    void deleteKey(const KeyPtr& key) override;

    bool needInitRND() override;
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

    void updateKeysInfo() override;
    std::vector<zs::Bytes> sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                bool velmo) override;

    // The instance holding the key, loaded with the cached password (PasswordRequired without one).
    std::shared_ptr<CryptoCom> setKey(const KeyPtr& key);
    // Writes the whole container from the key map.
    void writeKeyStore();
    // Re-protects the key under a new external id, alias and password and writes the container.
    void changeKeyInfo(const KeyPtr& key, uint64_t externalId, std::string_view alias,
                       const std::wstring& password);

private:
    zs::Bytes m_crc2Rand;
    ccom::KeyContainer m_keyContainer;
};

// Signs each message's digest (GOST R 34.11 by the key's digest algorithm, parameter set of the
// flag) with the key loaded in the instance. Shared by the file store and the key folder.
std::vector<zs::Bytes> signWithFileKey(KeyStore& store, CryptoCom& ccom, const KeyStore::KeyPtr& key,
                                       const std::vector<zs::Bytes>& messages, bool velmo);
// Verifies through the default CryptoCom instance; no key involved.
bool verifyWithCcom(KeyStore& store, const zs::Bytes& data, const zs::Bytes& signature,
                    const zs::Bytes& publicKey, const AlgorithmId& signAlgorithm, std::string_view paramsOid,
                    bool velmo);
