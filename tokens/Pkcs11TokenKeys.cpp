// Pkcs11Token: the key list built from the token's objects, key numbers, key creation and the
// operations that rewrite or remove a key's objects.
#include <algorithm>
#include <array>

#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "common/StringUtils.h"
#include "pki/DerEncoding.h"
#include "pki/Gost3410ECParams.h"
#include "pki/ObjectIdentifier.h"
#include "tokens/Pkcs11KeyRecord.h"
#include "tokens/Pkcs11Token.h"

namespace {

// At most this many private-key handles are examined per listing; any beyond the first 256 that
// findObjects returns are dropped before any attribute is read.
constexpr size_t MAX_LISTED_OBJECTS = 256;
// The number of leading bytes removed from a Faktura data object's value before the rest is
// treated as certificate contents. Values of this length or shorter are skipped.
constexpr size_t FAKTURA_PREFIX = 4;
// The first byte of every id that getNextKeyId produces; the second byte is the free key number.
// For example, with numbers 1 and 2 taken, the new id is {0x01, 0x03}.
constexpr uint8_t SYSTEM_KEY_ID_PREFIX = 0x01;

// Copies the bytes one for one into a string, so a label read as text can be compared with a byte
// constant.
std::string text(const zs::Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The exchange parameter sets stand for the signature sets on the same curve.
std::string signatureParamsOid(std::string_view oid)
{
    if (oid == "1.2.643.2.2.36.0") {
        return "1.2.643.2.2.35.1";
    }
    if (oid == "1.2.643.2.2.36.1") {
        return "1.2.643.2.2.35.3";
    }
    return std::string(oid);
}

} // namespace

// Holds a TokenSession for the whole rebuild. Methods that already hold a session, such as
// createNewKey and the key edits, call updateKeysInfoImpl directly instead.
void Pkcs11Token::updateKeysInfo()
{
    const TokenSession session(this);
    updateKeysInfoImpl();
}

// Rebuilds the list from the token's private-key objects. Objects with an unreadable CKA_ID are
// skipped, and the Faktura label routes to addFakturaKey. Any other label is tried as a record
// block (addVelmoKey) and then as plain attributes (addCommonKey); a key that fails both is left
// out.
void Pkcs11Token::updateKeysInfoImpl()
{
    // Clearing first means a key removed from the token also leaves the list; nothing carries over
    // from an earlier listing.
    clearKeysList();
    auto objects = m_helper->findObjects({pkcs11::attribute(CKA_TOKEN, pkcs11::TRUE_VALUE),
                                          pkcs11::attribute(CKA_CLASS, pkcs11::PRIVATE_KEY_VALUE)});
    if (objects.size() > MAX_LISTED_OBJECTS) {
        objects.resize(MAX_LISTED_OBJECTS);
    }
    for (const CK_OBJECT_HANDLE object : objects) {
        zs::Bytes keyId;
        try {
            keyId = m_helper->readAttribute(object, CKA_ID);
        } catch (const std::exception&) {
            continue;
        }
        const std::string label = m_helper->readStringAttribute(object, CKA_LABEL);
        if (label == text(pkcs11::FAKTURA_LABEL)) {
            addFakturaKey(keyId);
            continue;
        }
        try {
            addVelmoKey(object, keyId, label);
        } catch (const std::exception&) {
            try {
                addCommonKey(object, keyId, label);
            } catch (const std::exception&) {
                // Neither a record nor usable attributes: not one of our keys.
            }
        }
    }
}

// The label is parsed as a block. If that fails, the block comes from the separate metadata object
// through convertKeyMetaInfo, and a throw there propagates so that updateKeysInfoImpl falls back
// to addCommonKey. Keys listed here are the only ones marked changeable, and they carry no
// certificate.
void Pkcs11Token::addVelmoKey(CK_OBJECT_HANDLE object, const zs::Bytes& keyId, const std::string& label)
{
    MetaInfoContainer block;
    try {
        block = MetaInfoContainer(std::string_view(label), false);
    } catch (const std::exception&) {
        block = convertKeyMetaInfo(object, keyId);
    }
    addKeyToList(keyId, block.payload(), block.hasPass(), true, X509());
}

// Finds the metadata object by the key number taken from the key id and parses its CKA_VALUE. It
// then copies the block into the private key's label, so the next listing parses the label
// directly. The metadata object itself stays until deleteKey removes it.
MetaInfoContainer Pkcs11Token::convertKeyMetaInfo(CK_OBJECT_HANDLE object, const zs::Bytes& keyId)
{
    const auto number = static_cast<uint8_t>(getKeyIdByCertId(keyId));
    const CK_OBJECT_HANDLE metaObject = m_helper->metaObjectId(pkcs11::keyLabel(number), false);
    const MetaInfoContainer block(m_helper->readAttribute(metaObject, CKA_VALUE), false);
    try {
        m_helper->writeAttribute(object, block.base64(), CKA_LABEL);
    } catch (const std::exception&) {
        // Listed from the old object; the move is tried again at the next listing.
    }
    return block;
}

// Looks for this key's certificate among the Faktura data objects. Each value, minus its prefix,
// is wrapped into an X509, and the first certificate whose public key equals the token's
// public-key object is listed. That public-key object is read once, at the first candidate, and
// reused for the others. Any exception ends the search with nothing listed.
void Pkcs11Token::addFakturaKey(const zs::Bytes& keyId)
{
    try {
        const auto objects = m_helper->findObjects({pkcs11::attribute(CKA_TOKEN, pkcs11::TRUE_VALUE),
                                                    pkcs11::attribute(CKA_CLASS, pkcs11::DATA_VALUE),
                                                    pkcs11::attribute(CKA_LABEL, pkcs11::FAKTURA_LABEL)});
        zs::Bytes publicValue;
        bool publicRead = false;
        for (const CK_OBJECT_HANDLE object : objects) {
            const zs::Bytes value = m_helper->readAttribute(object, CKA_VALUE);
            if (value.size() <= FAKTURA_PREFIX) {
                continue;
            }
            const zs::Bytes contents(value.begin() + FAKTURA_PREFIX, value.end());
            const X509 certificate(keyId, der::encode(std::vector<zs::Bytes>{contents}));
            if (!publicRead) {
                publicValue = m_helper->readAttribute(
                    m_helper->findKeyObject(certificate.id(), pkcs11::PUBLIC_KEY_VALUE), CKA_VALUE);
                publicRead = true;
            }
            if (certificate.publicKey(KeyByteOrder::X509) == PublicKey(publicValue)) {
                addKeyByX509(certificate);
                return;
            }
        }
    } catch (const std::exception&) {
        // A damaged or foreign certificate object: the key stays unlisted.
    }
}

// The record takes the subject as its alias, the serial as its number, the certificate's algorithm
// and parameters, and the key number from the certificate id. The key is listed without a
// password, as not changeable, and with the certificate attached.
void Pkcs11Token::addKeyByX509(const X509& certificate)
{
    const TokenKeyRecord record(certificate.subjectName(), 0, conv::binary_to_int(certificate.serial()),
                                certificate.signAlgorithm(), certificate.gost3410ParamsOid(),
                                getGost3410AlgParams(),
                                static_cast<uint8_t>(getKeyIdByCertId(certificate.id())), cryptoType());
    addKeyToList(certificate.id(), record.data(TokenKeyRecord::PKCS11), false, false, certificate);
}

// Builds a record from the object's own attributes. The alias is "subject (hexId)", else "label
// (hexId)", else just the hex id; for example, an empty subject, label " Main " and id {0x01,
// 0x05} give "Main (0105)". A key without a readable CKA_GOSTR3410_PARAMS throws here and stays
// unlisted.
void Pkcs11Token::addCommonKey(CK_OBJECT_HANDLE object, const zs::Bytes& keyId, const std::string& label)
{
    const std::string hexId = conv::bytes_to_hex(keyId);
    const std::string subject = zs::trim(m_helper->readStringAttribute(object, CKA_SUBJECT));
    const std::string trimmedLabel = zs::trim(label);
    // The texts fill the pattern in one pass, so a "%1" inside them stays as it is.
    std::string alias;
    // A text whose first character is a NUL byte counts as empty, so the next choice is used.
    if (!subject.empty() && subject[0] != '\0') {
        alias = zs::replace("%1 (%2)", subject, hexId);
    } else if (!trimmedLabel.empty() && trimmedLabel[0] != '\0') {
        alias = zs::replace("%1 (%2)", trimmedLabel, hexId);
    } else {
        alias = hexId;
    }
    const std::string paramsOid =
        der::getObjectIdentifier(m_helper->readAttribute(object, CKA_GOSTR3410_PARAMS)).toString();
    // The signature algorithm is not stored on the object; it is derived from the parameter-set
    // OID alone.
    const AlgorithmId algorithm = findSignAlgorithmIdByParamsId(paramsOid);
    const TokenKeyRecord record(alias, 0, 0, algorithm, paramsOid, getGost3410AlgParams(),
                                static_cast<uint8_t>(getKeyIdByCertId(keyId)), cryptoType());
    addKeyToList(keyId, record.data(TokenKeyRecord::PKCS11), false, false, X509());
}

// Keys without a password get an empty cached password, so later calls find one without asking. A
// certificate, when given, is attached before the record is added. Any exception while building
// the record drops the key without an error.
void Pkcs11Token::addKeyToList(const zs::Bytes& keyId, const zs::Bytes& record, bool hasPassword,
                               bool isChangeable, const X509& certificate)
{
    try {
        const auto key = std::make_shared<pkcs11::KeyRecord>(keyId, record, getGost3410AlgParams(),
                                                             cryptoType(), hasPassword, isChangeable);
        if (!hasPassword) {
            setCachedPassword(key->alias(), L"");
        }
        if (!certificate.empty()) {
            key->setX509(certificate);
        }
        addKeyRecord(key);
    } catch (const std::exception&) {
        // A record that cannot be built leaves the key out of the list.
    }
}

// The current label must already parse as a block, or the exception reaches the caller. Only its
// payload is replaced before the block is written back.
void Pkcs11Token::writeKeyRecord(const std::shared_ptr<TokenKeyRecord>& record)
{
    const CK_OBJECT_HANDLE object = privateKeyHandle(record);
    MetaInfoContainer block(std::string_view(m_helper->readStringAttribute(object, CKA_LABEL)), true);
    block.setPayload(record->data(TokenKeyRecord::PKCS11));
    m_helper->writeAttribute(object, block.base64(), CKA_LABEL);
}

// Collects the key number of every token object of the given class; each number is cast to
// uint8_t, and duplicates are kept.
std::vector<uint8_t> Pkcs11Token::keyFilesIds(CK_OBJECT_CLASS objectClass)
{
    const zs::Bytes classValue = pkcs11::ulongValue(objectClass);
    std::vector<uint8_t> ids;
    for (const CK_OBJECT_HANDLE object : m_helper->findObjects(
             {pkcs11::attribute(CKA_TOKEN, pkcs11::TRUE_VALUE), pkcs11::attribute(CKA_CLASS, classValue)})) {
        try {
            ids.push_back(static_cast<uint8_t>(getKeyIdByCertId(m_helper->readAttribute(object, CKA_ID))));
        } catch (const std::exception&) {
            // An object without a readable id takes no number.
        }
    }
    return ids;
}

// Returns the smallest number from start upward that no object of the class uses. For example,
// taken {1, 2, 4} with start 1 gives 3. If every number from start to 255 is taken, it throws
// CardIsFull.
uint8_t Pkcs11Token::findMinFreeId(CK_OBJECT_CLASS objectClass, uint8_t start)
{
    std::array<bool, 256> taken{};
    for (const uint8_t id : keyFilesIds(objectClass)) {
        taken[id] = true;
    }
    for (unsigned candidate = start; candidate < taken.size(); ++candidate) {
        if (!taken[candidate]) {
            return static_cast<uint8_t>(candidate);
        }
    }
    throw CardIsFull();
}

zs::Bytes Pkcs11Token::getNextKeyId()
{
    // Only private-key objects are counted, and the search starts at 1, so number 0 is never
    // handed out.
    return {SYSTEM_KEY_ID_PREFIX, findMinFreeId(CKO_PRIVATE_KEY, 1)};
}

// True only for the crypto types listed here; the result is passed to generateKeyPair as its
// derive flag.
bool Pkcs11Token::derivesKeys()
{
    static constexpr std::string_view DERIVING[] = {"vizizo",       "rutoken_2",    "rutoken_3",
                                                    "rutoken_2100", "rutoken_3000", "rutoken_3220"};
    const std::string type = cryptoType();
    return std::find(std::begin(DERIVING), std::end(DERIVING), type) != std::end(DERIVING);
}

// Both lookups run only for their throws: if either throws, no object has been created yet. The
// pair is then generated under the next free id, the password is set, the record is written into
// the private key's label, and the list is rebuilt. The unnamed crypto-type argument is ignored;
// the token's cryptoType() is used instead.
void Pkcs11Token::createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithmId,
                               std::string_view paramsOid, std::string_view, const std::wstring& password)
{
    const TokenSession session(this);
    (void)signAlgorithm(signAlgorithmId);
    (void)getGost3410AlgParamsId(paramsOid, getGost3410AlgParams());
    const bool derive = derivesKeys();
    const zs::Bytes keyId = getNextKeyId();
    const auto pair = m_helper->generateKeyPair(keyId, signAlgorithmId, ObjectIdentifier(paramsOid), derive);
    changePassword(pair.second, password);
    const auto record = std::make_shared<pkcs11::KeyRecord>(alias, systemId, signAlgorithmId, paramsOid,
                                                            getGost3410AlgParams(), cryptoType(), keyId);
    setCachedPassword(record->alias(), password);
    writeKeyRecord(record);
    updateKeysInfoImpl();
}

// Exchange parameter sets are first mapped to their signature set, so one search covers keys made
// for either. An existing pair is returned. Only KeyNotFound leads to generating a new pair under
// the next free id, and this method opens no TokenSession of its own.
pkcs11::Helper::KeyPair Pkcs11Token::findOrGenerateKeyPairByParams(const AlgorithmId& signAlgorithmId,
                                                                   std::string_view paramsOid, bool derive)
{
    (void)signAlgorithm(signAlgorithmId);
    (void)getGost3410AlgParamsId(paramsOid, getGost3410AlgParams());
    const ObjectIdentifier paramSet(signatureParamsOid(paramsOid));
    try {
        return m_helper->findKeyByParams(signAlgorithmId, paramSet, true);
    } catch (const KeyNotFound&) {
        return m_helper->generateKeyPair(getNextKeyId(), signAlgorithmId, paramSet, derive);
    }
}

// The cached password is verified before the record is rewritten, and the list is rebuilt so it
// shows the new value.
void Pkcs11Token::setKeyExternalId(const KeyPtr& key, uint64_t externalId)
{
    const TokenSession session(this);
    verifyPassword(key, getCachedPassword(key->alias()));
    key->setExternalId(externalId);
    writeKeyRecord(pkcs11::key(key));
    updateKeysInfoImpl();
}

// Passwords are cached per alias, so the cached password moves from the old alias to the new one,
// and the local copy is zeroed. A throw from verifyPassword leaves both the alias and the cache
// unchanged.
void Pkcs11Token::changeKeyAlias(const KeyPtr& key, std::string_view newAlias)
{
    const TokenSession session(this);
    std::wstring password = getCachedPassword(key->alias());
    verifyPassword(key, password);
    deleteCachedPassword(key->alias());
    key->setAlias(newAlias);
    setCachedPassword(key->alias(), password);
    zs::secureZero(&password);
    writeKeyRecord(pkcs11::key(key));
    updateKeysInfoImpl();
}

// Deletes the public key, private key, user certificate and old metadata object in turn. Each step
// tolerates the object being absent, so a partly deleted key can still be removed, and then the
// list is rebuilt.
void Pkcs11Token::deleteKey(const KeyPtr& key)
{
    const TokenSession session(this);
    std::wstring password = getCachedPassword(key->alias());
    zs::secureZero(&password);
    try {
        m_helper->deleteObject(publicKeyHandle(key));
    } catch (const KeyNotFound&) {
    }
    try {
        m_helper->deleteObject(privateKeyHandle(key));
    } catch (const KeyNotFound&) {
    }
    try {
        m_helper->deleteCertificate(pkcs11::key(key)->keyId(), CERT_USER);
    } catch (const CertificateNotFound&) {
    }
    try {
        m_helper->deleteMetaInfo(pkcs11::keyLabel(key->id()), false);
    } catch (...) {
        // Only keys from before the label blocks have this object.
    }
    updateKeysInfoImpl();
}

// With useCache, the current list is searched first, and a miss repeats the search once on a fresh
// listing. That second call passes false, so the recursion stops there. The bytes are compared
// with each key's keyId.
KeyStore::KeyPtr Pkcs11Token::findKeyByCertificate(const zs::Bytes& certificate, bool useCache)
{
    if (!useCache) {
        const TokenSession session(this);
        updateKeysInfoImpl();
    }
    for (const auto& [alias, key] : getKeys()) {
        if (pkcs11::key(key)->keyId() == certificate) {
            return key;
        }
    }
    if (useCache) {
        return findKeyByCertificate(certificate, false);
    }
    throw KeyNotFound();
}
