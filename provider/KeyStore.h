#pragma once
// Abstract key store: the interface every store implements, its key list and its secret caches.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/Endian.h"
#include "pki/PublicKey.h"
#include "pki/X509.h"
#include "provider/KeyStoreType.h"

class DigestEngine;
class Extensions;
class KeyRecord;
class Pkcs7;
class SubjectDN;
struct SubjectPublicKeyInfo;
namespace pkcs9 {
class Attributes;
}

class KeyStore
{
public:
    using KeyPtr = std::shared_ptr<KeyRecord>;
    using KeyMap = std::map<std::string, KeyPtr>;
    // Random-generator initialisation callback of the stores that need key presses.
    using RndCallback = int (*)(int, int, int, void*);

    KeyStore();
    virtual ~KeyStore();
    KeyStore(const KeyStore&) = delete;
    KeyStore& operator=(const KeyStore&) = delete;

    // Identity and PIN.
    virtual std::string cryptoType() = 0;
    virtual KeyStoreType type() = 0;
    virtual bool isPinSet() = 0;
    virtual void setPin(const std::wstring& pin) = 0;
    virtual void changePin(const std::wstring& newPin) = 0;

    // Certificate requests.
    virtual zs::Bytes createPkcs10(const KeyPtr& key, const SubjectDN& subject, Extensions& extensions,
                                   bool der, const AlgorithmId& digestAlgorithm);
    virtual zs::Bytes pkcs10Sign(const KeyPtr& key, const zs::Bytes& requestInfo, bool der,
                                 const AlgorithmId& digestAlgorithm);

    // Key management.
    virtual void setKeyPassword(const KeyPtr& key, const std::wstring& password) = 0;
    virtual void createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                              std::string_view paramsOid, std::string_view cryptoType,
                              const std::wstring& password) = 0;
    virtual void createNewRsaKey(std::string_view alias, uint16_t systemId, const std::wstring& password,
                                 uint16_t keyLength);
    virtual void setKeyExternalId(const KeyPtr& key, uint64_t externalId) = 0;
    virtual void changeKeyAlias(const KeyPtr& key, std::string_view newAlias) = 0;
    virtual void changeKeyPass(const KeyPtr& key, const std::wstring& newPassword) = 0;
    virtual void deleteKey(const KeyPtr& key) = 0;
    virtual bool isKeyPasswordSet(const KeyPtr& key);

    // Random generator.
    virtual bool needInitRND();
    virtual void initRND(RndCallback callback);

    // Digests and CMS signing.
    virtual std::shared_ptr<DigestEngine> digestEngine() = 0;
    virtual std::vector<Pkcs7> cmsSign(const KeyPtr& key, const std::vector<pkcs9::Attributes>& attributes,
                                       bool velmo);

    // Certificates.
    virtual zs::Bytes importUserCertificate(const KeyPtr& key, const zs::Bytes& certificate) = 0;
    virtual void deleteUserCertificate(const KeyPtr& key) = 0;
    virtual zs::Bytes importCertificate(const zs::Bytes& certificate, CertType certType) = 0;
    virtual void deleteCertificate(const zs::Bytes& certificateId, CertType certType) = 0;
    virtual void importCertificateCrl(const zs::Bytes& crl);
    virtual KeyPtr findKeyByCertificate(const zs::Bytes& certificate, bool useCache) = 0;
    virtual X509 findCertificateByKey(const KeyPtr& key) = 0;

    // Caches.
    virtual void clearCache();
    virtual void deleteCachedPin();
    virtual void deleteCachedPassword(std::string_view keyName);
    virtual void forgetKey(const KeyPtr& key);
    virtual std::wstring getCachedPassword(std::string_view keyName) const;

    // Verification and public keys.
    virtual bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                            const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) = 0;
    virtual RsaPublicKey getRsaPublicKey(const KeyPtr& key);
    virtual zs::Bytes getPublicKey(const KeyPtr& key) = 0;
    virtual std::vector<X509> certificateList(CertType certType) = 0;

    // PIN and password caches.
    virtual std::wstring defaultUserPin() const;
    virtual void setCachedPin(const std::wstring& pin);
    virtual void setCachedPassword(std::string_view keyName, const std::wstring& password);
    virtual std::wstring getCachedPin();

    // Re-reads the store's keys into the key list.
    virtual void updateKeysInfo() = 0;

    // One signature per message, over the message's digest under the key's digest algorithm.
    virtual std::vector<zs::Bytes> sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                        bool velmo) = 0;
    virtual std::vector<zs::Bytes> rsaSign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                           const std::vector<AlgorithmId>& digestAlgorithms);

    std::string id() const { return m_id; }
    void setId(std::string_view id) { m_id = id; }
    bool hasPinCode() const { return m_hasPinCode; }
    void setHasPinCode(bool hasPinCode) { m_hasPinCode = hasPinCode; }
    bool isUserPinDefault() const { return m_isUserPinDefault; }
    void setIsUserPinDefault(bool isDefault) { m_isUserPinDefault = isDefault; }

    // Key list.
    void addKeyRecord(const KeyPtr& key);
    void removeKeyRecord(const KeyPtr& key);
    void clearKeysList() { m_keys.clear(); }
    KeyMap getKeys() const { return m_keys; }
    KeyMap getKeysList();
    KeyPtr findKeyByAlias(std::string_view alias, bool useCache);
    KeyPtr findKeyById(uint64_t externalId, bool useCache);

    // One-shot digest through the store's own engine; the order is the engine's doFinal order.
    zs::Bytes digest(const zs::Bytes& data, const AlgorithmId& algorithm, DigestByteOrder order,
                     std::string_view paramSet);

    // One signature per item: GOST keys through sign, with the halves of each signature exchanged
    // unless in Velmo mode; RSA keys through rsaSign with the digest algorithms, unchanged. Any other
    // key algorithm throws UnknownAlgorithm.
    std::vector<zs::Bytes> rawSign(const KeyPtr& key, const std::vector<zs::Bytes>& data, bool velmo,
                                   const std::vector<AlgorithmId>& digestAlgorithms);

    // The key's public key, fetched once per alias and kept in the store's order. X509 order hands
    // a GOST key out with each half reversed; RSA keys come out as they are. A key whose algorithm is
    // neither GOST, RSA nor empty throws UnknownPublicKeyType.
    PublicKey publicKey(const KeyPtr& key, KeyByteOrder order);
    // The key's SubjectPublicKeyInfo as X.509 structures carry it.
    SubjectPublicKeyInfo getSubjectPublicKeyInfo(const KeyPtr& key);

    // Certificate cache by kind.
    // Appends unless a certificate with the same encoding is there.
    void addX509(const X509& certificate, CertType certType);
    // Removes every certificate with the id; a kind never cached is left alone.
    void removeX509(const zs::Bytes& certificateId, CertType certType);
    // Fetches the kind's list from the store and caches it; a failure leaves the cache as it was.
    std::vector<X509> certificates(CertType certType);
    // The first certificate with the id, kinds searched in order: with useCache the cached list of a
    // kind, else (or when none is cached) a fresh one from certificateList, which replaces it. A store
    // without certificateList fails the search for CERT_USER and skips other kinds. A miss with
    // useCache searches once more without it; a miss without it throws CertificateNotFound.
    X509 findCertificate(const zs::Bytes& certificateId, const std::vector<CertType>& certTypes,
                         bool useCache);

private:
    // Test seam: reads the masked cache entries to check that released memory never holds them.
    friend struct SecretCacheProbe;

    using SecretMap = std::map<std::string, std::wstring, std::less<>>;

    static void eraseSecret(SecretMap& map, std::string_view name);
    static void wipeSecrets(SecretMap& map) noexcept;

    std::string m_id;
    bool m_hasPinCode = false;
    KeyMap m_keys;
    SecretMap m_cachedPins;
    SecretMap m_cachedPasswords;
    std::wstring m_mask;
    std::map<std::string, PublicKey> m_publicKeys;
    std::map<CertType, std::vector<X509>> m_certificates;
    bool m_isUserPinDefault = false;
};
