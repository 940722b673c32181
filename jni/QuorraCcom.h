#pragma once
// The Quorra token's signing keys: CryptoCom keys whose PSE, password-protected PKCS#8 blobs, key
// records and certificates are data objects on the token, reached through the token's own
// PKCS#11 module. All private-key work happens in the default CryptoCom instance.
//
// Lives beside the natives: it needs both the token classes and the CryptoCom binding.

#include <p11-kit-1/p11-kit/pkcs11.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"
#include "tokens/Quorra.h"

class CryptoCom;

namespace pkcs11 {
class Helper;
}

class QuorraCcom : public Quorra
{
public:
    // Label of the PSE object.
    static inline const zs::Bytes CCOM_PSE_LABEL{'C', 'C', 'O', 'M', '_', 'P', 'S', 'E'};
    // A key allows this many failed password checks in a row.
    static constexpr int MAX_KEY_TRIES = 16;

    explicit QuorraCcom(const std::string& reader);
    ~QuorraCcom() override;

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
    std::vector<Pkcs7> cmsSign(const KeyPtr& key, const std::vector<pkcs9::Attributes>& attributes,
                               bool velmo) override;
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

    // A read-write session on the token logged in as user. Empty PIN: PinLengthRange; wrong PIN:
    // InvalidPassword with the token's tries, PinBlocked without; a token missing from the module's
    // slots is looked for once more in a freshly loaded module when reuse is set.
    std::shared_ptr<pkcs11::Helper> createPkcs11Session(const std::wstring& pin, bool reuse);
    // Makes the default CryptoCom instance hold the token's PSE (PseNotInitialized without one).
    void initKeyContainer(const pkcs11::Helper& session);
    CK_OBJECT_HANDLE findPse(const pkcs11::Helper& session) const;
    CK_OBJECT_HANDLE findSecretKeyObject(const pkcs11::Helper& session, std::string_view alias) const;
    zs::Bytes readSecretKey(const pkcs11::Helper& session, std::string_view alias) const;
    void setCachedPkcs8(std::string_view alias, const zs::Bytes& pkcs8);
    // The password check with the failed-attempt counter of the key-record object.
    void verifyKeyPassword(const pkcs11::Helper& session, std::string_view alias, const zs::Bytes& pkcs8,
                           const std::wstring& password);
    void updateKeysInfo(const pkcs11::Helper& session);
    // Destroys the first certificate object of the key (CertificateNotFound when none).
    void deleteUserCertificateInternal(const KeyPtr& key, const pkcs11::Helper& session);

    // Loads a key into the default CryptoCom instance for one operation and forgets it afterwards.
    class KeySession
    {
    public:
        KeySession(const KeyPtr& key, QuorraCcom& store);
        ~KeySession();
        KeySession(const KeySession&) = delete;
        KeySession& operator=(const KeySession&) = delete;

    private:
        std::shared_ptr<CryptoCom> m_ccom;
        // One key at a time in the shared instance.
        std::unique_lock<std::recursive_mutex> m_lock;
        std::string m_keyName;
    };

private:
    // A session with the cached PIN, the module reused.
    std::shared_ptr<pkcs11::Helper> session();
    std::shared_ptr<pkcs11::Helper> openSession(const std::wstring& pin, bool reuse);

    std::map<std::string, zs::Bytes, std::less<>> m_pkcs8Cache;
};
