#pragma once
// The crypto provider of one session: its opened key stores, the current store and key.
// Operations are spread over files by subject:
//   CryptoProviderRU.cpp        state, current store and key
//   CryptoProviderStores.cpp    crypto types, key-store listing and selection, PINs, random init
//   CryptoProviderKeys.cpp      key management and caches
//   CryptoProviderSign.cpp      signing, public keys, requests, confirmation
//   CryptoProviderVerify.cpp    certificates, verification, digest engines

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "provider/ICryptoProvider.h"

class KeyStore;
class KeyRecord;
class DigestEngine;
class HardwareDevice;
class VerifySignEngine;

class CryptoProviderRU : public ICryptoProvider
{
public:
    CryptoProviderRU();
    ~CryptoProviderRU() override;
    CryptoProviderRU(const CryptoProviderRU&) = delete;
    CryptoProviderRU& operator=(const CryptoProviderRU&) = delete;

    // CryptoProviderRU.cpp
    void forgetKeyStore() override;
    std::string getKeyStoreId() override;
    void forgetKey() override;

    // CryptoProviderStores.cpp
    std::vector<std::string> availableCrypto(const std::vector<std::string>& filter) override;
    std::string cryptoTypeVersion(std::string_view cryptoType) override;
    CryptoTypeInfo getCryptoTypeInfo(std::string_view cryptoType) override;
    std::vector<std::string> keyStoreList(KeyStoreType type) override;
    void selectKeyStore(KeyStoreType type, std::string_view parameter, bool create) override;
    KeyStoreInfo getKeyStoreInfo() override;
    void setPin(std::wstring_view pin) override;
    void changePin(std::wstring_view newPin) override;
    bool needInitRND() override;
    void initRND(KeyStore::RndCallback callback) override;

    // CryptoProviderKeys.cpp
    void clearCache() override;
    void clearKeyStoreCache() override;
    void createNewKey(const KeyInfo& key, std::wstring_view password) override;
    std::vector<KeyInfo> getKeys() override;
    KeyInfo setKey(std::string_view alias) override;
    void clearKeyCache() override;
    KeyInfo getKeyInfo() override;
    void setKeyPassword(std::wstring_view password) override;
    void setKeyExternalId(uint64_t externalId) override;
    void changeKeyAlias(std::string_view newAlias) override;
    void changeKeyPassword(std::wstring_view newPassword) override;
    void deleteKey() override;

    // CryptoProviderSign.cpp
    std::vector<zs::Bytes> rawSign(const std::vector<zs::Bytes>& data, bool velmo,
                                   const std::vector<AlgorithmId>& digestAlgorithms) override;
    std::vector<zs::Bytes> cmsSign(const std::vector<DataForSign>& data, bool velmo) override;
    PublicKey getPublicKey(KeyByteOrder order) override;
    SubjectPublicKeyInfo getSubjectPublicKeyInfo() override;
    X509 createSelfSignedCertificate(const zs::Bytes& request, uint64_t serial,
                                     const ValidityPeriod& validity) override;
    zs::Bytes createPkcs10(const SubjectDN& subject, Extensions& extensions, bool der,
                           const AlgorithmId& digestAlgorithm) override;
    zs::Bytes pkcs10Sign(const zs::Bytes& requestInfo, bool der, const AlgorithmId& digestAlgorithm) override;
    zs::Bytes confirm(const zs::Bytes& digest, const std::vector<Pkcs9Attribute>& attributes) override;

    // CryptoProviderVerify.cpp
    bool verifyRawSign(const zs::Bytes& data, const zs::Bytes& signature, const PublicKey& publicKey,
                       std::string_view signAlgorithmOid, std::string_view paramsOid,
                       std::string_view cryptoType, bool velmo) override;
    bool verifyDetachedSign(const zs::Bytes& data, const zs::Bytes& cms, std::string_view cryptoType,
                            bool velmo, const PublicKey& publicKey, std::string_view paramsOid) override;
    bool verifyAttachedSign(const zs::Bytes& cms, std::string_view cryptoType, bool velmo,
                            const PublicKey& publicKey, std::string_view paramsOid) override;
    zs::Bytes importCertificate(const zs::Bytes& certificate, CertType certType) override;
    void deleteCertificate(const zs::Bytes& certificateId, CertType certType) override;
    std::vector<X509> certificates(CertType certType) override;
    KeyInfo setKeyByCertificate(const zs::Bytes& certificateId) override;
    X509 getCertificate() override;
    bool verifyPkcs10Sign(const zs::Bytes& request, std::string_view cryptoType) override;
    void initDigestEngine(std::string_view cryptoType) override;
    std::shared_ptr<DigestEngine> digestEngine() override;
    // A new engine for the crypto type: a present token of a "rutoken_*" or "jacarta_2" type, which
    // becomes the current store; the MessagePro store that is current for "messagepro"; else the
    // software engine of the type.
    std::shared_ptr<VerifySignEngine> verifySignEngine(std::string_view cryptoType);

    // Non-virtual helpers; none takes the provider lock.
    // The current store; KeyStoreNotSelected when none.
    std::shared_ptr<KeyStore> currentKeyStore() const;
    // The current key of the current store; KeyNotSelected when none, KeyNotFound when the alias
    // names no key of the store.
    std::shared_ptr<KeyRecord> currentKey() const;
    // Opens the store of the type (CryptoProviderStores.cpp).
    std::shared_ptr<KeyStore> initCurrentKeyStore(KeyStoreType type, std::string_view parameter, bool create);
    // Makes the first key of the store (alias order) current, when it has one.
    void selectFirstKey(KeyStore& store);
    // A cached hardware device of the crypto type; when none, the readers are listed once (type 0)
    // and the cache searched again. DeviceNotFound when still none (CryptoProviderStores.cpp).
    std::shared_ptr<HardwareDevice> getAnyHardwareDevice(std::string_view cryptoType);

    // One lock for all providers of the process: held for the whole of every operation that
    // selects stores or keys or changes them. Not recursive.
    static std::mutex& mutex() { return m_mutex; }

protected:
    // The provider's state is also read by operations that run without the provider lock, so every
    // access goes through these, under a lock of their own held only for the access.
    std::string keyStoreId() const;
    void setKeyStoreId(std::string id);
    std::string currentKeyAlias() const;
    void setCurrentKeyAlias(std::string alias);
    // The cached store under the id, empty when none.
    std::shared_ptr<KeyStore> cachedKeyStore(std::string_view id) const;
    // Puts the store under the id; an existing entry is replaced only with replace set. Returns the
    // entry that stays.
    std::shared_ptr<KeyStore> cacheKeyStore(const std::string& id, std::shared_ptr<KeyStore> store,
                                            bool replace);
    // Erases the stores of the type whose ids are not kept.
    void eraseStaleKeyStores(KeyStoreType type, const std::vector<std::string>& keep);
    // A copy of the cache, for walking it without the state lock.
    std::map<std::string, std::shared_ptr<KeyStore>, std::less<>> keyStores() const;
    void setDigestEngineState(std::shared_ptr<DigestEngine> engine);
    std::shared_ptr<DigestEngine> digestEngineState() const;
    // A cached token store of the crypto type; the token stores are listed once when none is
    // cached. DeviceNotFound without one (CryptoProviderVerify.cpp).
    std::shared_ptr<KeyStore> anyHardwareDevice(std::string_view cryptoType);

private:
    static std::mutex m_mutex;

    mutable std::mutex m_stateMutex;

    std::map<std::string, std::shared_ptr<KeyStore>, std::less<>> m_keyStores;
    std::string m_keyStoreId;
    std::string m_currentKeyAlias;
    std::shared_ptr<DigestEngine> m_digestEngine;
};

// A new, empty provider for a new session.
std::shared_ptr<ICryptoProvider> getCryptoProvider();
