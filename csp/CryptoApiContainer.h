#pragma once
// Key store over one key container of a CryptoAPI provider, and the container listing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "csp/CryptoApiAlgorithms.h"
#include "provider/KeyStore.h"

namespace capi {

// One container with at most one key. The CSP keeps the key and signs; the store names the
// container, reads the key's algorithm, parameter set and certificate into its record, creates a
// key in a new container, deletes the container and turns GOST signatures into the system's order.
class Container : public KeyStore
{
public:
    bool isPinSet() override { return true; }
    void setPin(const std::wstring& pin) override;
    void changePin(const std::wstring& newPin) override;
    void setKeyPassword(const KeyPtr& key, const std::wstring& password) override;
    void createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                      std::string_view paramsOid, std::string_view cryptoType,
                      const std::wstring& password) override;
    void createNewRsaKey(std::string_view alias, uint16_t systemId, const std::wstring& password,
                         uint16_t keyLength) override;
    void setKeyExternalId(const KeyPtr& key, uint64_t externalId) override;
    void changeKeyAlias(const KeyPtr& key, std::string_view newAlias) override;
    void changeKeyPass(const KeyPtr& key, const std::wstring& newPassword) override;
    // Deletes the whole container in the CSP, then the record.
    void deleteKey(const KeyPtr& key) override;
    bool isKeyPasswordSet(const KeyPtr&) override { return true; }
    // One signed object per attribute set; a SHA key's digest follows each set's message digest.
    std::vector<Pkcs7> cmsSign(const KeyPtr& key, const std::vector<pkcs9::Attributes>& attributes,
                               bool velmo) override;
    // Kept by the CSP with the key; returns the default certificate id.
    zs::Bytes importUserCertificate(const KeyPtr& key, const zs::Bytes& certificate) override;
    void deleteUserCertificate(const KeyPtr& key) override;
    zs::Bytes importCertificate(const zs::Bytes& certificate, CertType certType) override;
    void deleteCertificate(const zs::Bytes& certificateId, CertType certType) override;
    KeyPtr findKeyByCertificate(const zs::Bytes& certificate, bool useCache) override;
    X509 findCertificateByKey(const KeyPtr& key) override;
    // Modulus most significant byte first, as certificates carry it.
    RsaPublicKey getRsaPublicKey(const KeyPtr& key) override;
    zs::Bytes getPublicKey(const KeyPtr& key) override;
    std::vector<X509> certificateList(CertType certType) override;
    void updateKeysInfo() override;
    // Each GOST signature with its two halves reversed: the system's order.
    std::vector<zs::Bytes> sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                bool velmo) override;
    // One digest algorithm per message, checked before signing. An RSA key's signatures come most
    // significant byte first (the CSP's turned round); any other key's as the CSP makes them.
    std::vector<zs::Bytes> rsaSign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                   const std::vector<AlgorithmId>& digestAlgorithms) override;

    // 75, 80, 81 for the three GOST families; others UnsupportedAlgorithm.
    virtual PROV_TYPE providerTypeByAlgorithm(const AlgorithmId& algorithm);
    virtual bool isAlgParamsValid(const AlgorithmId& algorithm, std::string_view paramsOid) = 0;
    // Key parameter holding the key's parameter-set OID; 0: none, an RSA key.
    virtual uint8_t signParamsOid() = 0;
    // Provider parameter whose text is the key's alias.
    virtual uint8_t keyAliasParam() = 0;

    // The store id; KeyNotFound for a container not made yet.
    std::string containerId() const;
    PROV_TYPE provType() const { return m_provType; }
    void setProvType(PROV_TYPE type) { m_provType = type; }
    // The container's key record; KeyNotFound when there is none.
    KeyPtr key() const;
    // Signature in the CSP's order over the store engine's digest of the data.
    zs::Bytes rawSign(const zs::Bytes& data, const AlgorithmId& digestAlgorithm, bool velmo);

protected:
    // An existing container: the subclass sets the id.
    Container(std::string_view name, PROV_TYPE type);
    // A new container, made by the first key creation.
    explicit Container(PROV_TYPE type);

    void createKey(std::string_view alias, const AlgorithmId& algorithm, std::string_view paramsOid,
                   uint32_t flags);

private:
    bool m_newContainer = false;
    PROV_TYPE m_provType = 0;
};

// Names (UTF-8) of all containers of the providers of these types, enumerated with the flags (16:
// fully qualified names), sorted byte-wise, without repeats. A provider that cannot be opened
// contributes nothing and raises nothing.
std::vector<std::string> availableContainers(const std::vector<uint8_t>& providerTypes, uint32_t flags);

// "cryptopro", "signalcom", "microsoft" and "vipnet".
bool isCspCryptoType(std::string_view cryptoType);

// Key specifications (provider parameter 39) of the record's key; std::logic_error "not csp key"
// for a record of another store.
uint32_t getKeySpec(const KeyStore::KeyPtr& key);

// Hands the CryptoAPI layer to the provider core (crypto::setCspServices). Runs when the library
// is loaded; tests that link the layer statically call it themselves.
void installServices();

} // namespace capi
