#pragma once
// Operations the natives call on a session's crypto provider.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/DataForSign.h"
#include "pki/Endian.h"
#include "pki/PublicKey.h"
#include "pki/TbsCertificate.h"
#include "pki/X509.h"
#include "provider/CryptoTypeInfo.h"
#include "provider/KeyInfo.h"
#include "provider/KeyStore.h"
#include "provider/KeyStoreInfo.h"
#include "provider/KeyStoreType.h"

class DigestEngine;
class Extensions;
class SubjectDN;
struct SubjectPublicKeyInfo;

class ICryptoProvider
{
public:
    virtual ~ICryptoProvider() = default;

    // Caches: clear every store's secrets; never fails.
    virtual void clearCache() = 0;

    // Crypto types.
    virtual std::vector<std::string> availableCrypto(const std::vector<std::string>& filter) = 0;
    virtual std::string cryptoTypeVersion(std::string_view cryptoType) = 0;
    virtual CryptoTypeInfo getCryptoTypeInfo(std::string_view cryptoType) = 0;

    // Key stores.
    virtual std::vector<std::string> keyStoreList(KeyStoreType type) = 0;
    virtual void selectKeyStore(KeyStoreType type, std::string_view parameter, bool create) = 0;
    virtual void clearKeyStoreCache() = 0;
    // Leaves the current key store and key; the store stays cached.
    virtual void forgetKeyStore() = 0;
    // Id of the current key store, empty when none is selected.
    virtual std::string getKeyStoreId() = 0;
    virtual KeyStoreInfo getKeyStoreInfo() = 0;
    virtual void setPin(std::wstring_view pin) = 0;
    virtual void changePin(std::wstring_view newPin) = 0;
    virtual bool needInitRND() = 0;
    virtual void initRND(KeyStore::RndCallback callback) = 0;

    // Keys.
    virtual void createNewKey(const KeyInfo& key, std::wstring_view password) = 0;
    virtual std::vector<KeyInfo> getKeys() = 0;
    virtual KeyInfo setKey(std::string_view alias) = 0;
    virtual void clearKeyCache() = 0;
    // Leaves the current key; the key store stays selected.
    virtual void forgetKey() = 0;
    virtual KeyInfo getKeyInfo() = 0;
    virtual void setKeyPassword(std::wstring_view password) = 0;
    virtual void setKeyExternalId(uint64_t externalId) = 0;
    virtual void changeKeyAlias(std::string_view newAlias) = 0;
    virtual void changeKeyPassword(std::wstring_view newPassword) = 0;
    virtual void deleteKey() = 0;

    // Signing and public keys.
    virtual std::vector<zs::Bytes> rawSign(const std::vector<zs::Bytes>& data, bool velmo,
                                           const std::vector<AlgorithmId>& digestAlgorithms) = 0;
    virtual std::vector<zs::Bytes> cmsSign(const std::vector<DataForSign>& data, bool velmo) = 0;
    virtual PublicKey getPublicKey(KeyByteOrder order) = 0;
    virtual SubjectPublicKeyInfo getSubjectPublicKeyInfo() = 0;

    // Verification.
    virtual bool verifyRawSign(const zs::Bytes& data, const zs::Bytes& signature, const PublicKey& publicKey,
                               std::string_view signAlgorithmOid, std::string_view paramsOid,
                               std::string_view cryptoType, bool velmo) = 0;
    virtual bool verifyDetachedSign(const zs::Bytes& data, const zs::Bytes& cms, std::string_view cryptoType,
                                    bool velmo, const PublicKey& publicKey, std::string_view paramsOid) = 0;
    virtual bool verifyAttachedSign(const zs::Bytes& cms, std::string_view cryptoType, bool velmo,
                                    const PublicKey& publicKey, std::string_view paramsOid) = 0;

    // Certificates and requests.
    virtual X509 createSelfSignedCertificate(const zs::Bytes& request, uint64_t serial,
                                             const ValidityPeriod& validity) = 0;
    virtual zs::Bytes importCertificate(const zs::Bytes& certificate, CertType certType) = 0;
    virtual void deleteCertificate(const zs::Bytes& certificateId, CertType certType) = 0;
    virtual std::vector<X509> certificates(CertType certType) = 0;
    virtual KeyInfo setKeyByCertificate(const zs::Bytes& certificateId) = 0;
    virtual X509 getCertificate() = 0;
    virtual zs::Bytes createPkcs10(const SubjectDN& subject, Extensions& extensions, bool der,
                                   const AlgorithmId& digestAlgorithm) = 0;
    virtual zs::Bytes pkcs10Sign(const zs::Bytes& requestInfo, bool der,
                                 const AlgorithmId& digestAlgorithm) = 0;
    virtual bool verifyPkcs10Sign(const zs::Bytes& request, std::string_view cryptoType) = 0;

    // Document confirmation on the confirmation token.
    virtual zs::Bytes confirm(const zs::Bytes& digest, const std::vector<Pkcs9Attribute>& attributes) = 0;

    // The session's incremental digest engine.
    virtual void initDigestEngine(std::string_view cryptoType) = 0;
    virtual std::shared_ptr<DigestEngine> digestEngine() = 0;

protected:
    ICryptoProvider() = default;
    ICryptoProvider(const ICryptoProvider&) = default;
    ICryptoProvider& operator=(const ICryptoProvider&) = default;
};
