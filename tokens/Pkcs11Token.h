#pragma once
// Key store of a token reached through a PKCS#11 module: every operation opens its own logged-in
// session (TokenSession) and closes it again; PIN, key passwords kept on the token, key objects,
// public keys, certificates and the token information. The model classes supply the serial, the
// PIN tries, the PIN and password bytes, the parameter sets and the signing mechanisms.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pki/Pkcs7.h"
#include "pki/Pkcs9.h"
#include "provider/KeyStore.h"
#include "provider/MetaInfoContainer.h"
#include "provider/Package.h"
#include "tokens/HardwareDevice.h"
#include "tokens/Pkcs11.h"
#include "tokens/Pkcs11Helper.h"
#include "tokens/TokenKeyRecord.h"

class Pkcs11Token : public HardwareDevice
{
public:
    // One logged-in session for the life of the scope. Holds the store's session lock and the
    // token's lock (Pkcs11::lockToken), so sessions of one store, and of every store on the same
    // token, never overlap; an operation that holds one must not build another.
    class TokenSession
    {
    public:
        // With the cached PIN; a null token does nothing.
        explicit TokenSession(Pkcs11Token* token);
        TokenSession(Pkcs11Token* token, const std::wstring& pin);
        ~TokenSession();
        TokenSession(const TokenSession&) = delete;
        TokenSession& operator=(const TokenSession&) = delete;

    private:
        Pkcs11Token* m_token = nullptr;
        std::unique_lock<std::mutex> m_lock;
        std::unique_lock<std::mutex> m_tokenLock;
    };

    // Loads the module once (its exception when it cannot be loaded).
    Pkcs11Token(std::string readerName, std::string cryptoType, std::string chipType, PACKAGE package,
                std::string modulePath);
    ~Pkcs11Token() override;

    std::string modulePath() const { return m_modulePath; }

    // A wrong PIN leaves no PIN cached.
    void setPin(const std::wstring& pin) override;
    void changePin(const std::wstring& newPin) override;

    // A wrong password is counted on the token and leaves no password cached.
    void setKeyPassword(const KeyPtr& key, const std::wstring& password) override;
    void changeKeyPass(const KeyPtr& key, const std::wstring& newPassword) override;

    // Key list of the token: keys with a record in their private key's label, keys described by a
    // "ftcgpk" certificate, and other GOST private keys by their attributes.
    void createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                      std::string_view paramsOid, std::string_view cryptoType,
                      const std::wstring& password) override;
    void setKeyExternalId(const KeyPtr& key, uint64_t externalId) override;
    void changeKeyAlias(const KeyPtr& key, std::string_view newAlias) override;
    void deleteKey(const KeyPtr& key) override;
    KeyPtr findKeyByCertificate(const zs::Bytes& certificate, bool useCache) override;
    void updateKeysInfo() override;
    std::vector<Pkcs7> cmsSign(const KeyPtr& key, const std::vector<pkcs9::Attributes>& attributes,
                               bool velmo) override;
    std::vector<zs::Bytes> sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                bool velmo) override;

    // Within a session: the key list rebuilt from the token's private keys.
    void updateKeysInfoImpl();
    // Within a session: the private key's label block gets the record as its payload.
    void writeKeyRecord(const std::shared_ptr<TokenKeyRecord>& record);
    // Within a session: the key numbers of the objects of the class, in the order found.
    std::vector<uint8_t> keyFilesIds(CK_OBJECT_CLASS objectClass);
    // The smallest number from start up that no object of the class uses; CardIsFull when none is
    // left up to 255.
    uint8_t findMinFreeId(CK_OBJECT_CLASS objectClass, uint8_t start);
    // 01 n with the smallest free private-key number n.
    zs::Bytes getNextKeyId();
    // Within a session: a key pair with the parameter set, found or generated.
    pkcs11::Helper::KeyPair findOrGenerateKeyPairByParams(const AlgorithmId& signAlgorithm,
                                                          std::string_view paramsOid, bool derive);

    // A signed-attribute set and the digest of its DER encoding.
    using SignItem = std::pair<pkcs9::Attributes, zs::Bytes>;
    // Within a session: the token's signature of the digest; a GOST digest is reversed first.
    zs::Bytes signHash(const KeyPtr& key, const zs::Bytes& digest, const AlgorithmId& signAlgorithm);
    // No session: each set with its digest; SHA keys take the SHA variant of the message digest's length.
    std::vector<SignItem> attributesWithDigest(const AlgorithmId& digestAlgorithm,
                                               const std::vector<pkcs9::Attributes>& attributes, bool velmo);
    // Within a session: one CMS per item, the digest signed as it is.
    std::vector<Pkcs7> groupSign(const KeyPtr& key, const std::vector<SignItem>& items, bool velmo);
    std::vector<Pkcs7> groupSign(const X509& certificate, const std::vector<SignItem>& items,
                                 bool velmoFormat);

    // Certificates: a CA certificate gets its serial number as CKA_ID, a user certificate its key's.
    zs::Bytes importUserCertificate(const KeyPtr& key, const zs::Bytes& certificate) override;
    void deleteUserCertificate(const KeyPtr& key) override;
    zs::Bytes importCertificate(const zs::Bytes& certificate, CertType certType) override;
    void deleteCertificate(const zs::Bytes& certificateId, CertType certType) override;
    X509 findCertificateByKey(const KeyPtr& key) override;
    std::vector<X509> certificateList(CertType certType) override;

    // X || Y, each most significant byte first, after the key's password is checked.
    zs::Bytes getPublicKey(const KeyPtr& key) override;

    // The token's serial as the module reports it; the store id here.
    virtual std::string pkcs11Serial() const;
    // Key passwords are a convenience lock kept in the key's label: the hash is unsalted and anyone
    // holding the PIN can rewrite it. The on-token format is shared with existing tokens.
    virtual void verifyPassword(const KeyPtr& key, const std::wstring& password);
    virtual CK_OBJECT_HANDLE publicKeyHandle(const KeyPtr& key);
    virtual CK_OBJECT_HANDLE privateKeyHandle(const KeyPtr& key);
    // User-PIN attempts left.
    virtual int32_t pinTries() = 0;
    // The bytes that stand for a PIN or key password on this token.
    virtual zs::Bytes makePasswordHash(const std::wstring& password) = 0;
    virtual GostParamsMap getGost3410AlgParams() = 0;
    virtual CK_MECHANISM_TYPE signAlgorithm(const AlgorithmId& algorithm) = 0;

    // The session of the running operation; empty between operations.
    std::shared_ptr<pkcs11::Helper> pkcs11Helper() const { return m_helper; }

    // Within a session: a new password hash with 16 tries on the object or on the key's private key.
    void changePassword(CK_OBJECT_HANDLE object, const std::wstring& password);
    void changePassword(const KeyPtr& key, const std::wstring& password);
    // Within a session, no password check.
    zs::Bytes getPublicKeyImpl(const KeyPtr& key);
    RsaPublicKey getRsaPublicKeyImpl(const KeyPtr& key);

    // The token information of the slot whose description carries the reader name; DeviceNotFound
    // after 10 rounds without one.
    CK_TOKEN_INFO tokenInfo();

protected:
    // Callers hold the session lock and the token's lock.
    void login(const std::wstring& pin);
    void logout();
    [[noreturn]] void handlePinError();

private:
    static constexpr uint8_t KEY_PASSWORD_TRIES = 16;

    // Listing steps, within the session of updateKeysInfoImpl.
    void addVelmoKey(CK_OBJECT_HANDLE object, const zs::Bytes& keyId, const std::string& label);
    MetaInfoContainer convertKeyMetaInfo(CK_OBJECT_HANDLE object, const zs::Bytes& keyId);
    void addFakturaKey(const zs::Bytes& keyId);
    void addKeyByX509(const X509& certificate);
    void addCommonKey(CK_OBJECT_HANDLE object, const zs::Bytes& keyId, const std::string& label);
    void addKeyToList(const zs::Bytes& keyId, const zs::Bytes& record, bool hasPassword, bool isChangeable,
                      const X509& certificate);
    // Whether new private keys get CKA_DERIVE.
    bool derivesKeys();
    static constexpr int TOKEN_INFO_ROUNDS = 10;

    zs::Bytes passwordHash(const std::wstring& password);
    // The process-wide lock of this store's token, taken before the login.
    std::unique_lock<std::mutex> lockToken() const;

    std::shared_ptr<pkcs11::Helper> m_helper;
    std::string m_modulePath;
    std::mutex m_sessionMutex;
};
