#include "provider/KeyStore.h"

#include <algorithm>
#include <cstring>

#include "common/CryptoProviderErrors.h"
#include "common/Random.h"
#include "pki/AlgorithmIds.h"
#include "pki/Pkcs10.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9.h"
#include "pki/SignerInfo.h"
#include "pki/TbsCertificate.h"
#include "provider/CryptoEngine.h"
#include "provider/DigestEngine.h"
#include "provider/KeyRecord.h"

namespace {

// The eight-digit factory PIN of PKCS#11 tokens.
constexpr std::wstring_view DEFAULT_USER_PIN = L"59036142";
constexpr size_t MASK_CHARS = 32;

// Normal form in which aliases are compared: the control characters BS, TAB, LF, FF and CR become
// the letters b, t, n, f and r, slashes and backslashes vanish; no case folding, no trimming. On a
// CryptoCom store the text is also cut at the first ".key" (file names of its keys).
std::string prepareAliasForCheck(std::string_view alias, KeyStoreType type)
{
    std::string result;
    result.reserve(alias.size());
    for (const char c : alias) {
        switch (c) {
        case '\b':
            result.push_back('b');
            break;
        case '\t':
            result.push_back('t');
            break;
        case '\n':
            result.push_back('n');
            break;
        case '\f':
            result.push_back('f');
            break;
        case '\r':
            result.push_back('r');
            break;
        case '/':
        case '\\':
            break;
        default:
            result.push_back(c);
            break;
        }
    }
    if (type == KEY_STORE_CRYPTOCOM) {
        const size_t pos = result.find(".key");
        if (pos != std::string::npos) {
            result.resize(pos);
        }
    }
    return result;
}

std::wstring randomMask()
{
    zs::Bytes bytes = zs::getRandomBytes(static_cast<uint32_t>(MASK_CHARS * sizeof(wchar_t)));
    std::wstring mask(MASK_CHARS, L'\0');
    std::memcpy(mask.data(), bytes.data(), bytes.size());
    zs::secureZero(&bytes);
    return mask;
}

} // namespace

KeyStore::KeyStore() : m_mask(randomMask()) {}

KeyStore::~KeyStore()
{
    wipeSecrets(m_cachedPins);
    wipeSecrets(m_cachedPasswords);
    zs::secureZero(&m_mask);
}

void KeyStore::eraseSecret(SecretMap& map, std::string_view name)
{
    const auto it = map.find(name);
    if (it != map.end()) {
        zs::secureZero(&it->second);
        map.erase(it);
    }
}

void KeyStore::wipeSecrets(SecretMap& map) noexcept
{
    for (auto& entry : map) {
        zs::secureZero(&entry.second);
    }
    map.clear();
}

// Optional operations: a store that cannot do them keeps these bodies.

void KeyStore::createNewRsaKey(std::string_view, uint16_t, const std::wstring&, uint16_t)
{
    throw FunctionNotImplemented();
}

bool KeyStore::needInitRND()
{
    return false;
}

void KeyStore::initRND(RndCallback)
{
    throw FunctionNotImplemented();
}

void KeyStore::importCertificateCrl(const zs::Bytes&)
{
    throw FunctionNotImplemented();
}

RsaPublicKey KeyStore::getRsaPublicKey(const KeyPtr&)
{
    throw FunctionNotImplemented();
}

std::vector<zs::Bytes> KeyStore::rsaSign(const KeyPtr&, const std::vector<zs::Bytes>&,
                                         const std::vector<AlgorithmId>&)
{
    throw FunctionNotImplemented();
}

// Certificate requests.

zs::Bytes KeyStore::createPkcs10(const KeyPtr& key, const SubjectDN& subject, Extensions& extensions,
                                 bool der, const AlgorithmId& digestAlgorithm)
{
    if (extensions.hasSubjectSignTool && extensions.subjectSignTool.empty()) {
        extensions.subjectSignTool = crypto::getName(key->cryptoType());
    }
    Pkcs10::Info info;
    info.subject = subject;
    info.publicKeyInfo = getSubjectPublicKeyInfo(key);
    info.extensions = extensions;
    return pkcs10Sign(key, info.derEncoding(), der, digestAlgorithm);
}

zs::Bytes KeyStore::pkcs10Sign(const KeyPtr& key, const zs::Bytes& requestInfo, bool der,
                               const AlgorithmId& digestAlgorithm)
{
    // Requests always carry the standard arrangement of a GOST signature.
    const zs::Bytes signature = rawSign(key, {requestInfo}, false, {digestAlgorithm}).at(0);
    const AlgorithmId algorithm =
        key->signAlgorithm().isRsa() ? getSignAlgorithm(digestAlgorithm) : key->signAlgorithm();
    const Pkcs10 request(algorithm, requestInfo, signature);
    if (request.publicKeyInfo().key != publicKey(key, KeyByteOrder::X509)) {
        throw InvalidKeyForPkcs10();
    }
    const zs::Bytes encoding = request.derEncoding();
    return der ? encoding : pkcs10::der_to_pem(encoding);
}

std::vector<Pkcs7> KeyStore::cmsSign(const KeyPtr& key, const std::vector<pkcs9::Attributes>& attributes,
                                     bool velmo)
{
    std::vector<zs::Bytes> encodings;
    encodings.reserve(attributes.size());
    for (const auto& set : attributes) {
        encodings.push_back(set.derEncoding());
    }
    const std::vector<zs::Bytes> signatures = sign(key, encodings, velmo);
    std::vector<Pkcs7> result;
    result.reserve(attributes.size());
    for (size_t i = 0; i < attributes.size(); ++i) {
        result.emplace_back(key->externalId(), key->signAlgorithm(), key->x509(), signatures.at(i),
                            attributes[i], velmo, AlgorithmId());
    }
    return result;
}

zs::Bytes KeyStore::digest(const zs::Bytes& data, const AlgorithmId& algorithm, DigestByteOrder order,
                           std::string_view paramSet)
{
    const std::shared_ptr<DigestEngine> engine = digestEngine();
    if (!engine) {
        throw FunctionNotImplemented();
    }
    return engine->digest(data, algorithm, order, paramSet);
}

std::vector<zs::Bytes> KeyStore::rawSign(const KeyPtr& key, const std::vector<zs::Bytes>& data, bool velmo,
                                         const std::vector<AlgorithmId>& digestAlgorithms)
{
    const AlgorithmId algorithm = key->signAlgorithm();
    if (algorithm.isGost()) {
        std::vector<zs::Bytes> signatures = sign(key, data, velmo);
        if (!velmo) {
            for (auto& signature : signatures) {
                signature = pkcs7::exchangeHalves(signature);
            }
        }
        return signatures;
    }
    if (algorithm.isRsa()) {
        return rsaSign(key, data, digestAlgorithms);
    }
    throw UnknownAlgorithm();
}

// Public keys.

PublicKey KeyStore::publicKey(const KeyPtr& key, KeyByteOrder order)
{
    const std::string alias = key->alias();
    auto it = m_publicKeys.find(alias);
    if (it == m_publicKeys.end()) {
        const AlgorithmId algorithm = key->signAlgorithm();
        if (algorithm.isGost() || algorithm.empty()) {
            it = m_publicKeys.emplace(alias, PublicKey(getPublicKey(key))).first;
        } else if (algorithm.isRsa()) {
            it = m_publicKeys.emplace(alias, PublicKey(getRsaPublicKey(key))).first;
        } else {
            throw UnknownPublicKeyType();
        }
    }
    if (order == KeyByteOrder::X509 && it->second.isGost()) {
        return it->second.reverseVelmo2();
    }
    return it->second;
}

SubjectPublicKeyInfo KeyStore::getSubjectPublicKeyInfo(const KeyPtr& key)
{
    const AlgorithmId algorithm = key->signAlgorithm();
    SubjectPublicKeyInfo info;
    info.algorithm = getPublicKeyAlgorithmBySign(algorithm);
    info.publicKeyParamSet = ObjectIdentifier(key->algParamsOid());
    info.digestParamSet = getDigestAlgorithmParams(algorithm);
    info.key = publicKey(key, KeyByteOrder::X509);
    return info;
}

// Certificate cache.

void KeyStore::addX509(const X509& certificate, CertType certType)
{
    std::vector<X509>& list = m_certificates[certType];
    if (std::find(list.begin(), list.end(), certificate) == list.end()) {
        list.push_back(certificate);
    }
}

void KeyStore::removeX509(const zs::Bytes& certificateId, CertType certType)
{
    const auto it = m_certificates.find(certType);
    if (it != m_certificates.end()) {
        std::erase_if(it->second, [&](const X509& certificate) { return certificate.id() == certificateId; });
    }
}

std::vector<X509> KeyStore::certificates(CertType certType)
{
    std::vector<X509> list = certificateList(certType);
    m_certificates[certType] = list;
    return list;
}

X509 KeyStore::findCertificate(const zs::Bytes& certificateId, const std::vector<CertType>& certTypes,
                               bool useCache)
{
    for (const CertType certType : certTypes) {
        auto cached = m_certificates.find(certType);
        if (!useCache || cached == m_certificates.end()) {
            std::vector<X509> list;
            try {
                list = certificateList(certType);
            } catch (const FunctionNotImplemented&) {
                if (certType == CERT_USER) {
                    throw;
                }
                continue;
            }
            cached = m_certificates.insert_or_assign(certType, std::move(list)).first;
        }
        for (const X509& certificate : cached->second) {
            if (certificate.id() == certificateId) {
                return certificate;
            }
        }
    }
    if (useCache) {
        return findCertificate(certificateId, certTypes, false);
    }
    throw CertificateNotFound();
}

// Key list.

void KeyStore::addKeyRecord(const KeyPtr& key)
{
    if (key->alias().empty()) {
        throw EmptyKeyAlias();
    }
    m_keys[key->alias()] = key;
}

void KeyStore::removeKeyRecord(const KeyPtr& key)
{
    m_keys.erase(key->alias());
}

KeyStore::KeyMap KeyStore::getKeysList()
{
    updateKeysInfo();
    return m_keys;
}

KeyStore::KeyPtr KeyStore::findKeyByAlias(std::string_view alias, bool useCache)
{
    if (alias.empty()) {
        throw EmptyKeyAlias();
    }
    const KeyStoreType storeType = type();
    const std::string wanted = prepareAliasForCheck(alias, storeType);
    if (!useCache) {
        updateKeysInfo();
    }
    const KeyMap keys = m_keys;
    for (const auto& [storedAlias, key] : keys) {
        if (prepareAliasForCheck(storedAlias, storeType) == wanted) {
            return key;
        }
    }
    if (useCache) {
        return findKeyByAlias(alias, false);
    }
    throw KeyNotFound();
}

KeyStore::KeyPtr KeyStore::findKeyById(uint64_t externalId, bool useCache)
{
    if (!useCache) {
        updateKeysInfo();
    }
    const KeyMap keys = m_keys;
    for (const auto& entry : keys) {
        if (entry.second->externalId() == externalId) {
            return entry.second;
        }
    }
    if (useCache) {
        return findKeyById(externalId, false);
    }
    throw KeyNotFound();
}

// Caches. Secrets are kept masked and wiped before their memory is released.

void KeyStore::clearCache()
{
    wipeSecrets(m_cachedPins);
    wipeSecrets(m_cachedPasswords);
    m_publicKeys.clear();
    m_keys.clear();
    m_certificates.clear();
}

void KeyStore::deleteCachedPin()
{
    eraseSecret(m_cachedPins, m_id);
}

void KeyStore::deleteCachedPassword(std::string_view keyName)
{
    eraseSecret(m_cachedPasswords, zs::trim(keyName));
}

void KeyStore::forgetKey(const KeyPtr& key)
{
    deleteCachedPassword(key->alias());
    m_publicKeys.erase(key->alias());
}

bool KeyStore::isKeyPasswordSet(const KeyPtr& key)
{
    return m_cachedPasswords.find(zs::trim(key->alias())) != m_cachedPasswords.end();
}

std::wstring KeyStore::getCachedPassword(std::string_view keyName) const
{
    const auto it = m_cachedPasswords.find(zs::trim(keyName));
    if (it == m_cachedPasswords.end()) {
        throw PasswordRequired(std::string(keyName));
    }
    return zs::mask(it->second, m_mask);
}

void KeyStore::setCachedPassword(std::string_view keyName, const std::wstring& password)
{
    std::wstring masked = zs::mask(password, m_mask);
    std::wstring& slot = m_cachedPasswords[zs::trim(keyName)];
    zs::secureZero(&slot);
    slot.swap(masked);
}

std::wstring KeyStore::defaultUserPin() const
{
    return std::wstring(DEFAULT_USER_PIN);
}

void KeyStore::setCachedPin(const std::wstring& pin)
{
    m_isUserPinDefault = false;
    std::wstring masked = zs::mask(pin, m_mask);
    std::wstring& slot = m_cachedPins[m_id];
    zs::secureZero(&slot);
    slot.swap(masked);
}

std::wstring KeyStore::getCachedPin()
{
    if (m_isUserPinDefault) {
        return defaultUserPin();
    }
    const auto it = m_cachedPins.find(m_id);
    if (it == m_cachedPins.end()) {
        throw PinRequired();
    }
    return zs::mask(it->second, m_mask);
}
