#include "csp/CryptoApiContainer.h"

#include <algorithm>
#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"
#include "common/Logger.h"
#include "common/Messages.h"
#include "csp/CryptoApiBlob.h"
#include "csp/CryptoApiCert.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiHash.h"
#include "csp/CryptoApiKey.h"
#include "csp/CryptoApiProvider.h"
#include "csp/CryptoApiWrapper.h"
#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "pki/Gost3410ECParams.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9.h"
#include "provider/DigestEngine.h"
#include "provider/KeyRecord.h"

namespace capi {

namespace {

constexpr Dword PP_ENUMCONTAINERS = 2;
constexpr Dword PP_UNIQUE_CONTAINER = 36;
constexpr Dword KP_CERTIFICATE = 26;
constexpr Dword CRYPT_FIRST = 1;
constexpr Dword CRYPT_NEXT = 2;
constexpr Dword NTE_BAD_TYPE = 0x8009000A;
constexpr Dword CERT_FIND_PUBLIC_KEY = 0x60000;
constexpr size_t MAX_CONTAINERS = 100000; // a CSP that never ends its list

// The store's one key: a key record over a CSP key handle.
class CspKeyRecord : public KeyRecord, public Key
{
public:
    // The key of an existing container.
    CspKeyRecord(std::string_view container, PROV_TYPE type)
        : KeyRecord({}, AlgorithmId(), {}, {}, X509()), Key(container, type)
    {
    }
    // A new key pair in a new container.
    CspKeyRecord(PROV_TYPE type, std::string_view container, const AlgorithmId& algorithm,
                 std::string_view paramsOid, Dword flags)
        : KeyRecord({}, AlgorithmId(), {}, {}, X509()), Key(type, container, algorithm, paramsOid, flags)
    {
    }

    void updateInfo(uint8_t aliasParam, uint8_t paramsOidParam, std::string_view cryptoType);

private:
    // The hash parameter set's algorithm, else the one of the parameter set.
    AlgorithmId keySignAlgorithm() const;
};

X509 findCertificateInStore(const RsaPublicKey& key);

AlgorithmId CspKeyRecord::keySignAlgorithm() const
{
    try {
        return Key::signAlgorithm();
    } catch (const Error&) {
        return findSignAlgorithmIdByParamsId(algParamsOid());
    }
}

void CspKeyRecord::updateInfo(uint8_t aliasParam, uint8_t paramsOidParam, std::string_view cryptoType)
{
    zs::Logger logger("CspKeyRecord::updateInfo");
    const std::string alias = encoding::cp1251_to_utf8(provider().stringParam(aliasParam, 0));
    setCryptoType(cryptoType);
    setAlias(alias);
    setAlgParamsOid(paramsOidParam == 0 ? std::string(RSA_ENCRYPTION_OID)
                                        : textUpToZero(param(paramsOidParam, 0)));
    setSignAlgorithm(keySignAlgorithm());

    X509 certificate;
    try {
        const X509 kept(param(KP_CERTIFICATE, 0));
        kept.tbsCertificate(); // bytes that are no certificate count as none
        certificate = kept;
    } catch (const Error& e) {
        if (e.code() == NTE_BAD_TYPE && KeyRecord::signAlgorithm().isRsa()) {
            // The CSP keeps no certificate with an RSA key: look for one in "MY", the modulus
            // taken in the CSP's order first, then turned around.
            RsaPublicKey key = rsaPublicKey();
            certificate = findCertificateInStore(key);
            if (certificate.empty()) {
                std::reverse(key.modulus.begin(), key.modulus.end());
                certificate = findCertificateInStore(key);
            }
        }
    } catch (const std::exception&) {
        // No usable certificate: the key stays without one.
    }
    setX509(certificate);
}

X509 findCertificateInStore(const RsaPublicKey& key)
{
    try {
        zs::Bytes bits = der::getBitString(PublicKey(key).derEncoding());
        char oid[] = "1.2.840.113549.1.1.1";
        PublicKeyInfoRecord info{{oid, {0, nullptr}}, {static_cast<Dword>(bits.size()), bits.data(), 0}};
        const CertStore store(L"MY");
        const CertContext found(Wrapper::instance()->CertFindCertificateInStore(
            store.get(), ENCODING_X509_PKCS7, 0, CERT_FIND_PUBLIC_KEY, &info, nullptr));
        return X509(found.encoded());
    } catch (const std::exception&) {
        return X509();
    }
}

// The CSP writes an RSA signature least significant byte first; PKCS#1 and CMS want it the other way.
zs::Bytes fromCspRsaOrder(const zs::Bytes& signature)
{
    return zs::Bytes(signature.rbegin(), signature.rend());
}

std::shared_ptr<CspKeyRecord> cspKey(const KeyStore::KeyPtr& key)
{
    auto record = std::dynamic_pointer_cast<CspKeyRecord>(key);
    if (!record) {
        throw std::logic_error("not csp key");
    }
    return record;
}

} // namespace

Container::Container(std::string_view, PROV_TYPE type) : m_newContainer(false), m_provType(type) {}

Container::Container(PROV_TYPE type) : m_newContainer(true), m_provType(type) {}

void Container::setPin(const std::wstring&)
{
    throw FunctionNotImplemented();
}

void Container::changePin(const std::wstring&)
{
    throw FunctionNotImplemented();
}

void Container::setKeyPassword(const KeyPtr&, const std::wstring&)
{
    throw FunctionNotImplemented();
}

void Container::setKeyExternalId(const KeyPtr&, uint64_t)
{
    throw FunctionNotImplemented();
}

void Container::changeKeyAlias(const KeyPtr&, std::string_view)
{
    throw FunctionNotImplemented();
}

void Container::changeKeyPass(const KeyPtr&, const std::wstring&)
{
    throw FunctionNotImplemented();
}

void Container::deleteUserCertificate(const KeyPtr&)
{
    throw FunctionNotImplemented();
}

zs::Bytes Container::importCertificate(const zs::Bytes&, CertType)
{
    throw FunctionNotImplemented();
}

void Container::deleteCertificate(const zs::Bytes&, CertType)
{
    throw FunctionNotImplemented();
}

std::string Container::containerId() const
{
    if (m_newContainer) {
        throw KeyNotFound();
    }
    return id();
}

KeyStore::KeyPtr Container::key() const
{
    const KeyMap keys = getKeys();
    if (keys.empty()) {
        throw KeyNotFound();
    }
    return keys.begin()->second;
}

PROV_TYPE Container::providerTypeByAlgorithm(const AlgorithmId& algorithm)
{
    if (isGost2001(algorithm)) {
        return 75;
    }
    if (isGost2012_256(algorithm)) {
        return 80;
    }
    if (isGost2012_512(algorithm)) {
        return 81;
    }
    throw UnsupportedAlgorithm(algorithm.name());
}

void Container::createNewKey(std::string_view alias, uint16_t, const AlgorithmId& signAlgorithm,
                             std::string_view paramsOid, std::string_view, const std::wstring&)
{
    createKey(alias, signAlgorithm, paramsOid, 0);
}

void Container::createNewRsaKey(std::string_view alias, uint16_t, const std::wstring&, uint16_t keyLength)
{
    createKey(alias, RSA_ENCRYPTION, RSA_ENCRYPTION_OID, static_cast<uint32_t>(keyLength) << 16);
}

void Container::createKey(std::string_view alias, const AlgorithmId& algorithm, std::string_view paramsOid,
                          uint32_t flags)
{
    zs::Logger logger("Container::createKey");
    if (!m_newContainer) {
        throw std::runtime_error(cp::localization.get("CP-012002"));
    }
    if (!isAlgParamsValid(algorithm, paramsOid)) {
        throw Gost3410ECParamsUnsupported(paramsOid);
    }
    setProvType(providerTypeByAlgorithm(algorithm));
    auto record = std::make_shared<CspKeyRecord>(provType(), alias, algorithm, paramsOid, flags);
    record->updateInfo(keyAliasParam(), signParamsOid(), cryptoType());
    addKeyRecord(record);
    m_newContainer = false;
    setId(encoding::cp1251_to_utf8(record->provider().stringParam(PP_UNIQUE_CONTAINER, 0)));
}

void Container::deleteKey(const KeyPtr& key)
{
    {
        const Provider deleted(containerId(), provType(), CRYPT_DELETEKEYSET);
    }
    removeKeyRecord(key);
}

void Container::updateKeysInfo()
{
    zs::Logger logger("Container::updateKeysInfo");
    const KeyMap keys = getKeys();
    if (!keys.empty()) {
        cspKey(keys.begin()->second)->updateInfo(keyAliasParam(), signParamsOid(), cryptoType());
        return;
    }
    const std::string container = containerId();
    try {
        auto record = std::make_shared<CspKeyRecord>(container, provType());
        record->updateInfo(keyAliasParam(), signParamsOid(), cryptoType());
        addKeyRecord(record);
    } catch (const std::exception&) {
        // The container or its key cannot be opened: the store lists no key.
    }
}

zs::Bytes Container::rawSign(const zs::Bytes& data, const AlgorithmId& digestAlgorithm, bool velmo)
{
    const zs::Bytes value = digest(data, digestAlgorithm, DigestByteOrder::LITTLE, gost3411::paramSet(velmo));
    const auto record = cspKey(key());
    const Hash hash(record->provider().get(), digestAlgorithm);
    hash.setParam(HP_HASHVAL, value.data(), 0);
    return hash.sign();
}

std::vector<zs::Bytes> Container::sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages, bool velmo)
{
    const AlgorithmId digestAlgorithm = key->digestAlgorithm();
    std::vector<zs::Bytes> signatures;
    signatures.reserve(messages.size());
    for (const zs::Bytes& message : messages) {
        signatures.push_back(reverseHalves(rawSign(message, digestAlgorithm, velmo)));
    }
    return signatures;
}

std::vector<zs::Bytes> Container::rsaSign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                          const std::vector<AlgorithmId>& digestAlgorithms)
{
    // Every message needs its algorithm before the first signature is made.
    if (digestAlgorithms.size() < messages.size()) {
        throw std::out_of_range("fewer digest algorithms than messages");
    }
    const bool rsa = key && key->signAlgorithm().isRsa();
    std::vector<zs::Bytes> signatures;
    signatures.reserve(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        zs::Bytes signature = rawSign(messages[i], digestAlgorithms[i], true);
        signatures.push_back(rsa ? fromCspRsaOrder(signature) : signature);
    }
    return signatures;
}

std::vector<Pkcs7> Container::cmsSign(const KeyPtr& key, const std::vector<pkcs9::Attributes>& attributes,
                                      bool velmo)
{
    const auto record = cspKey(key);
    AlgorithmId digestAlgorithm = key->digestAlgorithm();
    std::vector<Pkcs7> result;
    result.reserve(attributes.size());
    for (const pkcs9::Attributes& set : attributes) {
        if (digestAlgorithm.isSha()) {
            // The SHA variant follows the digest the caller put into the attributes.
            digestAlgorithm =
                getShaAlgorithmByDigest(der::getOctetString(set.getSingleValue(pkcs9::oid::MESSAGE_DIGEST)));
        }
        const Hash hash(record->provider().get(), digestAlgorithm);
        const zs::Bytes value =
            digest(set.derEncoding(), digestAlgorithm, DigestByteOrder::LITTLE, gost3411::paramSet(velmo));
        hash.setParam(HP_HASHVAL, value.data(), 0);
        zs::Bytes signature = hash.sign();
        if (key->signAlgorithm().isGost()) {
            signature = reverseHalves(signature);
        } else if (key->signAlgorithm().isRsa()) {
            signature = fromCspRsaOrder(signature);
        }
        result.emplace_back(key->externalId(), key->signAlgorithm(), key->x509(), signature, set, velmo,
                            digestAlgorithm);
    }
    return result;
}

zs::Bytes Container::importUserCertificate(const KeyPtr& key, const zs::Bytes& certificate)
{
    cspKey(key)->setParam(KP_CERTIFICATE, certificate.data(), 0);
    return X509::defaultCertId();
}

KeyStore::KeyPtr Container::findKeyByCertificate(const zs::Bytes&, bool)
{
    return key();
}

X509 Container::findCertificateByKey(const KeyPtr&)
{
    const KeyMap keys = getKeys();
    if (keys.empty()) {
        throw CertificateNotFound();
    }
    return keys.begin()->second->x509();
}

RsaPublicKey Container::getRsaPublicKey(const KeyPtr& key)
{
    // The CSP exports the modulus least significant byte first; the system holds it the other way.
    RsaPublicKey publicKey = cspKey(key)->rsaPublicKey();
    std::reverse(publicKey.modulus.begin(), publicKey.modulus.end());
    return publicKey;
}

zs::Bytes Container::getPublicKey(const KeyPtr& key)
{
    return cspKey(key)->publicKey();
}

std::vector<X509> Container::certificateList(CertType certType)
{
    if (certType != CERT_USER) {
        throw FunctionNotImplemented();
    }
    const KeyMap keys = getKeys();
    if (keys.empty() || keys.begin()->second->x509().empty()) {
        return {};
    }
    return {keys.begin()->second->x509()};
}

std::vector<std::string> availableContainers(const std::vector<uint8_t>& providerTypes, uint32_t flags)
{
    std::vector<std::string> names;
    for (const uint8_t type : providerTypes) {
        std::vector<std::string> ofType;
        try {
            const Provider provider({}, type, CRYPT_VERIFYCONTEXT);
            for (Dword step = CRYPT_FIRST; ofType.size() < MAX_CONTAINERS; step = CRYPT_NEXT) {
                ofType.push_back(
                    encoding::cp1251_to_utf8(provider.stringParam(PP_ENUMCONTAINERS, step | flags)));
            }
        } catch (...) {
            // The CSP's end of the list, or a provider that is not there.
        }
        names.insert(names.end(), ofType.begin(), ofType.end());
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool isCspCryptoType(std::string_view cryptoType)
{
    return cryptoType == "cryptopro" || cryptoType == "signalcom" || cryptoType == "microsoft" ||
           cryptoType == "vipnet";
}

uint32_t getKeySpec(const KeyStore::KeyPtr& key)
{
    return cspKey(key)->dwordParam(PP_KEYSPEC, 0);
}

} // namespace capi
