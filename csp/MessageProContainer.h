#pragma once
// Key store of a MessagePro PSE (key-store type 6): a folder on disk or a container on a token,
// holding one key pair and at most one user certificate. Every library call of a container runs
// under mespro::libraryMutex(): the library holds one loaded key and one set of certificates for
// the whole process. PINs and passwords live in mespro::passwordManager(), shared by all containers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "provider/KeyStore.h"

class SignerInfo;

class MessageProContainer : public KeyStore
{
public:
    using DigestEngineFactory = std::function<std::shared_ptr<DigestEngine>()>;

    // path: a PSE folder, a token path or a PKCS#11 root (UTF-8); a path naming a key file is cut
    // back to its PSE. Empty with create: a new PSE on the first token found (DeviceNotFound when
    // there is none). KeyStoreNotSelected for an empty path without create, a missing PSE without
    // create, or an unreadable token serial; mespro::LoadError when the library cannot be loaded.
    MessageProContainer(std::string_view path, bool create);
    ~MessageProContainer() override;

    // Loads the library (mespro::LoadError when it cannot be loaded).
    static void checkInstalled();
    // The engine digestEngine() hands out; installed by the layer that owns the module's digests.
    static void setDigestEngineFactory(DigestEngineFactory factory);
    static bool hasDigestEngineFactory();

    std::string cryptoType() override;
    KeyStoreType type() override { return KEY_STORE_MESSAGEPRO; }
    bool isPinSet() override;
    void setPin(const std::wstring& pin) override;
    void changePin(const std::wstring& newPin) override;

    // The request the library makes with the PSE's key; key and algorithm are not used.
    zs::Bytes createPkcs10(const KeyPtr& key, const SubjectDN& subject, Extensions& extensions, bool der,
                           const AlgorithmId& digestAlgorithm) override;
    zs::Bytes pkcs10Sign(const KeyPtr& key, const zs::Bytes& requestInfo, bool der,
                         const AlgorithmId& digestAlgorithm) override;

    void setKeyPassword(const KeyPtr& key, const std::wstring& password) override;
    // Alias, number and crypto type are not used; the container stays new when it fails.
    void createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                      std::string_view paramsOid, std::string_view cryptoType,
                      const std::wstring& password) override;
    void setKeyExternalId(const KeyPtr& key, uint64_t externalId) override;
    void changeKeyAlias(const KeyPtr& key, std::string_view newAlias) override;
    // One new password for both the PSE and the key.
    void changeKeyPass(const KeyPtr& key, const std::wstring& newPassword) override;
    void deleteKey(const KeyPtr& key) override;
    bool isKeyPasswordSet(const KeyPtr& key) override;

    std::shared_ptr<DigestEngine> digestEngine() override;
    std::vector<Pkcs7> cmsSign(const KeyPtr& key, const std::vector<pkcs9::Attributes>& attributes,
                               bool velmo) override;

    zs::Bytes importUserCertificate(const KeyPtr& key, const zs::Bytes& certificate) override;
    void deleteUserCertificate(const KeyPtr& key) override;
    // CA certificates only; a PSE holds one, always with id 00.
    zs::Bytes importCertificate(const zs::Bytes& certificate, CertType certType) override;
    // CA certificates only; removes the CA certificate and the CRL whatever the id.
    void deleteCertificate(const zs::Bytes& certificateId, CertType certType) override;
    void importCertificateCrl(const zs::Bytes& crl) override;
    KeyPtr findKeyByCertificate(const zs::Bytes& certificate, bool useCache) override;
    X509 findCertificateByKey(const KeyPtr& key) override;

    void clearCache() override;
    void deleteCachedPin() override;
    void deleteCachedPassword(std::string_view keyName) override;
    std::wstring getCachedPassword(std::string_view keyName) const override;

    bool verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                    const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo) override;
    zs::Bytes getPublicKey(const KeyPtr& key) override;
    std::vector<X509> certificateList(CertType certType) override;

    void setCachedPin(const std::wstring& pin) override;
    void setCachedPassword(std::string_view keyName, const std::wstring& password) override;
    std::wstring getCachedPin() override;

    void updateKeysInfo() override;
    std::vector<zs::Bytes> sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                bool velmo) override;

    bool isToken() const;
    // The PSE path in the system code page; null when empty.
    const char* psePath() const;
    bool createNew() const { return m_createNew; }

    // Loads the PSE's key into the library; the library asks for the PIN and passwords.
    void loadKey();
    // The library's name of the PSE key's algorithm, read with the cached key password.
    std::string signAlgorithmId();

    // Caches the new PSE password before the call (the library may ask for it meanwhile); on any
    // failure the value cached before is back.
    void pseChangePassword(std::wstring_view oldPassword, std::wstring_view newPassword);
    bool isPsePasswordSet();
    void setCachedPsePassword(const std::wstring& password);
    std::wstring getCachedPsePassword() const;
    void deleteCachedPsePassword();

    // Moves a new-token container to the first PSE number of its token without a key.
    void generateNewTokenPsePath();

    // True when the library accepts the signer's signature over its signed attributes; a rejection
    // is false, not an exception.
    bool verifyCadesSign(const SignerInfo& signer);

    // Certificates.
    void loadCertificates(CertType certType);
    zs::Bytes certSerial();
    X509 findCertificateBySerial(const zs::Bytes& serial);
    std::string defaultUserCertPath() const;
    std::string defaultCaCertPath() const;
    std::string defaultCrlPath() const;

private:
    void checkPsePath();
    std::string passwordId() const;
    void requireExisting() const;

    std::string m_tokenSerial;
    std::string m_psePath;
    zs::Bytes m_certSerial;
    bool m_createNew = false;
    bool m_newToken = false;
};
