/*
 * Implements the Quorra token's key store over the default CryptoCom instance, keeping the PSE,
 * password-protected PKCS#8 blobs, key records and certificates as PKCS#11 data objects on the
 * token. Each token operation opens a logged-in session that holds the token's lock, and each
 * private-key operation loads the key into the shared CryptoCom instance under its recursive
 * mutex. The CryptoCom mutex is taken before the token session wherever both are needed. Before a
 * key is used, initKeyContainer must have made the instance hold the token's PSE. Blobs read from
 * the token are cached per alias in m_pkcs8Cache, and passwords in the base store's cache.
 */
#include "jni/QuorraCcom.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "common/DynamicLibrary.h"
#include "common/Pkcs11Exception.h"
#include "filestore/CComAlgorithms.h"
#include "filestore/CryptoCom.h"
#include "filestore/CryptoComError.h"
#include "filestore/DigestCcom.h"
#include "filestore/FileKeyStore.h"
#include "filestore/QuorraPkcs11Path.h"
#include "pki/Pkcs7.h"
#include "provider/KeyRecord.h"
#include "provider/MetaInfoContainer.h"
#include "tokens/Pkcs11.h"
#include "tokens/Pkcs11Helper.h"
#include "tokens/QuorraStores.h"
#include "tokens/SCardProvider.h"
#include "tokens/TokenKeyRecord.h"

using pkcs11::attribute;

namespace {

// Set to true on secret-key objects and false on key-record objects, so the same class,
// application and modifiable flags can find either kind.
constexpr CK_ATTRIBUTE_TYPE VENDOR_ATTRIBUTE = 0x80000000UL;

// Runs during static initialisation, so the factory is registered before any store is made; the
// comma expression only gives the constant a value.
[[maybe_unused]] const bool registered =
    (quorra::setStoreFactory([](const std::string& reader) {
         return std::shared_ptr<Quorra>(std::make_shared<QuorraCcom>(reader));
     }),
     true);

std::shared_ptr<CryptoCom> library()
{
    return CryptoCom::instance("");
}

zs::Bytes bytesOf(std::string_view text)
{
    return zs::Bytes(text.begin(), text.end());
}

std::string pkcs11ModulePath()
{
    const std::string name = dll::makeLibraryName("quorra-pkcs");
    const std::string folder = quorraPkcs11Path();
    // With no folder configured, only the bare library name is returned; otherwise a folder
    // "/opt/q" gives "/opt/q/" followed by the platform-specific name.
    return folder.empty() ? name : folder + "/" + name;
}

// The key-record object's value; an unreadable block means the record may not be used.
MetaInfoContainer readKeyRecordObject(const pkcs11::Helper& session, CK_OBJECT_HANDLE object)
{
    // A failure to read the attribute itself propagates unchanged; only a value that does not
    // parse is turned into the access error.
    const zs::Bytes value = session.readAttribute(object, CKA_VALUE);
    try {
        return MetaInfoContainer(value, false);
    } catch (const std::exception&) {
        throw DeviceError(0x6982, "Доступ запрещен");
    }
}

// Objects this call made, destroyed again unless released.
class CreatedObjects
{
public:
    explicit CreatedObjects(const pkcs11::Helper& session) : m_session(session) {}
    ~CreatedObjects()
    {
        // Handles are destroyed in the order they were added.
        for (const CK_OBJECT_HANDLE object : m_objects) {
            try {
                m_session.deleteObject(object);
            } catch (...) {
                // Best effort: the failure that got here is the one reported.
            }
        }
    }
    CreatedObjects(const CreatedObjects&) = delete;
    CreatedObjects& operator=(const CreatedObjects&) = delete;

    void add(CK_OBJECT_HANDLE object) { m_objects.push_back(object); }
    // Called once everything has succeeded, so the destructor keeps the objects.
    void release() { m_objects.clear(); }

private:
    const pkcs11::Helper& m_session;
    std::vector<CK_OBJECT_HANDLE> m_objects;
};

// A logged-in session that holds its token's lock until it is closed: another store's session on
// the token would find it logged in, and its logout would end this one's login.
struct LockedSession
{
    LockedSession(const std::shared_ptr<Pkcs11>& module, const std::string& serial, const zs::Bytes& pin)
        : lock(module->lockToken(serial)), helper(module, serial, pkcs11::USER, pin)
    {
    }

    // Declared before helper, so the lock is taken before the login and released only after the
    // helper is destroyed, when the session is already closed.
    std::unique_lock<std::mutex> lock;
    pkcs11::Helper helper;
};

} // namespace

QuorraCcom::QuorraCcom(const std::string& reader) : Quorra(reader) {}

QuorraCcom::~QuorraCcom() = default;

std::shared_ptr<pkcs11::Helper> QuorraCcom::createPkcs11Session(const std::wstring& pin, bool reuse)
{
    // An empty PIN is refused before any module is loaded.
    if (pin.empty()) {
        throw PinLengthRange();
    }
    try {
        return openSession(pin, reuse);
    } catch (const DeviceNotFound&) {
        // Once reuse is false the error is rethrown, so the retry below happens at most once.
        if (!reuse) {
            throw;
        }
    }
    // The cached module may not list a token inserted after it was loaded.
    return createPkcs11Session(pin, false);
}

std::shared_ptr<pkcs11::Helper> QuorraCcom::openSession(const std::wstring& pin, bool reuse)
{
    try {
        const std::shared_ptr<Pkcs11> module = Pkcs11::instance(pkcs11ModulePath(), reuse);
        zs::Bytes pinBytes = quorra::getPasswordData(pin);
        try {
            auto held = std::make_shared<LockedSession>(module, id(), pinBytes);
            zs::secureZero(&pinBytes);
            // Aliasing constructor: the returned pointer shares ownership of the whole
            // LockedSession, so the token lock lives exactly as long as some copy of the helper
            // pointer does.
            return std::shared_ptr<pkcs11::Helper>(held, &held->helper);
        } catch (...) {
            zs::secureZero(&pinBytes);
            throw;
        }
    } catch (const pkcs11::Exception& error) {
        // Only a wrong PIN is translated; every other PKCS#11 error reaches the caller as it is.
        if (error.code() != CKR_PIN_INCORRECT) {
            throw;
        }
    }
    // The remaining tries are read over the smart-card interface; zero means the PIN is blocked.
    const uint8_t tries = quorra::pinTries(std::make_shared<SCardProvider>(name()));
    if (tries == 0) {
        throw PinBlocked();
    }
    throw InvalidPassword(tries);
}

std::shared_ptr<pkcs11::Helper> QuorraCcom::session()
{
    return createPkcs11Session(getCachedPin(), true);
}

CK_OBJECT_HANDLE QuorraCcom::findPse(const pkcs11::Helper& session) const
{
    const pkcs11::Template query{
        attribute(CKA_TOKEN, pkcs11::TRUE_VALUE), attribute(CKA_CLASS, pkcs11::DATA_VALUE),
        attribute(CKA_APPLICATION, pkcs11::VELMO2_VALUE), attribute(CKA_LABEL, CCOM_PSE_LABEL)};
    const std::vector<CK_OBJECT_HANDLE> found = session.findObjects(query);
    if (found.empty()) {
        throw ccom::ctx::PseNotInitialized();
    }
    // Only the first match is used if several PSE objects carry the label.
    return found.front();
}

void QuorraCcom::initKeyContainer(const pkcs11::Helper& session)
{
    const CK_OBJECT_HANDLE pse = findPse(session);
    const ccom::KeyContainer container(session.readAttribute(pse, CKA_VALUE));
    const std::shared_ptr<CryptoCom> ccom = library();
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    // An instance of type "ccom33" is refused for this store.
    if (ccom->type() == "ccom33") {
        throw QuorraCryptoComPackageError();
    }
    try {
        // When the instance already holds this same container, nothing is loaded or written back.
        if (ccom->getKeyContainer() == container) {
            return;
        }
    } catch (const ccom::ctx::PseNotInitialized&) {
        // The instance holds no PSE yet.
    }
    // Loads the PSE into the instance; the lock above keeps other threads from loading another PSE
    // in between.
    ccom->initKeyContainer(container);
    // The token keeps the state the library holds after loading.
    session.writeAttribute(pse, ccom->getKeyContainer().derEncoding(), CKA_VALUE);
}

CK_OBJECT_HANDLE QuorraCcom::findSecretKeyObject(const pkcs11::Helper& session, std::string_view alias) const
{
    const zs::Bytes label = bytesOf(alias);
    const pkcs11::Template query{
        attribute(CKA_TOKEN, pkcs11::TRUE_VALUE),         attribute(CKA_CLASS, pkcs11::DATA_VALUE),
        attribute(VENDOR_ATTRIBUTE, pkcs11::TRUE_VALUE),  attribute(CKA_MODIFIABLE, pkcs11::TRUE_VALUE),
        attribute(CKA_APPLICATION, pkcs11::VELMO2_VALUE), attribute(CKA_LABEL, label)};
    const std::vector<CK_OBJECT_HANDLE> found = session.findObjects(query);
    if (found.empty()) {
        throw KeyNotFound();
    }
    return found.front();
}

zs::Bytes QuorraCcom::readSecretKey(const pkcs11::Helper& session, std::string_view alias) const
{
    // A cached blob is returned without touching the token, so once cached, a later change on the
    // token is not seen.
    const auto cached = m_pkcs8Cache.find(alias);
    if (cached != m_pkcs8Cache.end()) {
        return cached->second;
    }
    return session.readAttribute(findSecretKeyObject(session, alias), CKA_VALUE);
}

void QuorraCcom::setCachedPkcs8(std::string_view alias, const zs::Bytes& pkcs8)
{
    if (alias.empty()) {
        throw EmptyKeyAlias();
    }
    if (pkcs8.empty()) {
        throw std::invalid_argument("Не заполнены данные закрытого ключа");
    }
    // Overwrites any earlier blob for the alias.
    m_pkcs8Cache.insert_or_assign(std::string(alias), pkcs8);
}

void QuorraCcom::verifyKeyPassword(const pkcs11::Helper& session, std::string_view alias,
                                   const zs::Bytes& pkcs8, const std::wstring& password)
{
    // Dropped first, so a failed check leaves no earlier password cached for the alias.
    deleteCachedPassword(alias);
    const CK_OBJECT_HANDLE object = session.metaObjectId(alias, true);
    MetaInfoContainer record = readKeyRecordObject(session, object);
    // A key whose counter has already reached the limit is refused without trying the password.
    if (record.failedTries() >= MAX_KEY_TRIES) {
        throw KeyBlocked();
    }
    const std::shared_ptr<CryptoCom> ccom = library();
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    try {
        ccom->setKey(fullKeyAlias(id(), alias), pkcs8, password);
    } catch (const InvalidPassword&) {
        // The counter is written to the token before the error is thrown. For example, 14 earlier
        // failures give failed 15 and remaining 1, so InvalidPassword(1) is thrown; 15 earlier
        // failures give 16 and remaining 0, so the error is KeyBlocked.
        const auto failed = static_cast<uint8_t>(record.failedTries() + 1);
        record.setFailedTries(failed);
        session.writeAttribute(object, record.data(), CKA_VALUE);
        const int remaining = MAX_KEY_TRIES - failed;
        if (remaining <= 0) {
            throw KeyBlocked();
        }
        throw InvalidPassword(remaining);
    }
    // A correct password resets the counter on the token before the password is cached.
    record.setFailedTries(0);
    session.writeAttribute(object, record.data(), CKA_VALUE);
    setCachedPassword(alias, password);
}

void QuorraCcom::setKeyPassword(const KeyPtr& key, const std::wstring& password)
{
    // The CryptoCom lock before the token's, as everywhere in this store.
    const std::shared_ptr<CryptoCom> ccom = library();
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    const std::shared_ptr<pkcs11::Helper> token = session();
    initKeyContainer(*token);
    const std::string alias = key->alias();
    const zs::Bytes pkcs8 = readSecretKey(*token, alias);
    // Cached before the check: a wrong password still leaves the blob at hand.
    setCachedPkcs8(alias, pkcs8);
    // An empty password means the one already cached for the alias is checked again.
    std::wstring checked = password.empty() ? getCachedPassword(alias) : password;
    try {
        // Runs under the CryptoCom lock taken above; the nested lock in verifyKeyPassword works
        // because the mutex is recursive.
        verifyKeyPassword(*token, alias, pkcs8, checked);
    } catch (...) {
        zs::secureZero(&checked);
        throw;
    }
    zs::secureZero(&checked);
}

// m_lock is constructed from m_ccom, which is declared before it, so the instance exists when it
// is locked, and the lock is held until the KeySession is destroyed.
QuorraCcom::KeySession::KeySession(const KeyPtr& key, QuorraCcom& store)
    : m_ccom(library()), m_lock(m_ccom->mutex()), m_keyName(fullKeyAlias(store.id(), key->alias()))
{
    const std::string alias = key->alias();
    zs::Bytes pkcs8;
    std::wstring password;
    try {
        const auto cached = store.m_pkcs8Cache.find(alias);
        // A missing blob is signalled with KeyNotFound, which the handler below catches as a
        // std::exception, along with any failure to find a cached password.
        if (cached == store.m_pkcs8Cache.end()) {
            throw KeyNotFound();
        }
        pkcs8 = cached->second;
        password = store.getCachedPassword(alias);
    } catch (const std::exception&) {
        // Reads the blob from the token and checks the cached password.
        store.setKeyPassword(key, std::wstring());
        // setKeyPassword caches the blob before checking the password, so at() finds it whenever
        // the check did not throw.
        pkcs8 = store.m_pkcs8Cache.at(alias);
        password = store.getCachedPassword(alias);
    }
    try {
        try {
            // setKey throws InvalidPassword also when the blob cannot be opened with the PSE the
            // instance holds, so the retry loads the token's PSE and tries exactly once more.
            m_ccom->setKey(m_keyName, pkcs8, password);
        } catch (const InvalidPassword&) {
            // The instance may hold another PSE than the one the key was made in.
            const std::shared_ptr<pkcs11::Helper> token = store.session();
            store.initKeyContainer(*token);
            m_ccom->setKey(m_keyName, pkcs8, password);
        }
    } catch (...) {
        zs::secureZero(&password);
        throw;
    }
    zs::secureZero(&password);
}

// Errors are swallowed because a destructor must not throw, and the key may already have been
// forgotten, as in deleteKey.
QuorraCcom::KeySession::~KeySession()
{
    try {
        m_ccom->forgetKey(m_keyName);
    } catch (...) {
    }
}

void QuorraCcom::updateKeysInfo()
{
    updateKeysInfo(*session());
}

void QuorraCcom::updateKeysInfo(const pkcs11::Helper& session)
{
    // The list is emptied first, so it ends up holding only the records read in this pass.
    clearKeysList();
    const pkcs11::Template query{
        attribute(CKA_TOKEN, pkcs11::TRUE_VALUE), attribute(CKA_MODIFIABLE, pkcs11::TRUE_VALUE),
        attribute(CKA_CLASS, pkcs11::DATA_VALUE), attribute(CKA_APPLICATION, pkcs11::VELMO2_VALUE),
        attribute(VENDOR_ATTRIBUTE, pkcs11::FALSE_VALUE)};
    for (const CK_OBJECT_HANDLE object : session.findObjects(query)) {
        try {
            // The second argument is false here and true where a record is written, as in
            // createNewKey and setKeyExternalId.
            const MetaInfoContainer meta(session.readAttribute(object, CKA_VALUE), false);
            auto record = std::make_shared<TokenKeyRecord>(meta.payload(), ccom::GOST3410_ALG_PARAMG,
                                                           meta.cryptoType());
            // The record id is the low byte of the object handle; a handle of 0x1234 gives id
            // 0x34.
            record->setId(static_cast<uint8_t>(object & 0xFFU));
            addKeyRecord(record);
        } catch (const std::exception&) {
            // A record that cannot be read or used is not listed.
        }
    }
}

void QuorraCcom::createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                              std::string_view paramsOid, std::string_view, const std::wstring& password)
{
    const std::shared_ptr<CryptoCom> ccom = library();
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    const std::shared_ptr<pkcs11::Helper> token = session();
    // The record starts with external id 0 and id 255; setKeyExternalId later rebuilds it with the
    // key's own values.
    auto record = std::make_shared<TokenKeyRecord>(alias, systemId, 0, signAlgorithm, paramsOid,
                                                   ccom::GOST3410_ALG_PARAMG, 255, ccom->cryptoType());
    // Refuses an algorithm the record cannot name before anything is made.
    const zs::Bytes recordData = record->data(TokenKeyRecord::QUORRA);
    initKeyContainer(*token);
    // Returns the password-protected PKCS#8 blob for the new key, which is then stored on the
    // token as the secret-key object's value.
    const zs::Bytes pkcs8 = ccom->createNewKey(fullKeyAlias(id(), alias), signAlgorithm, paramsOid, password);

    const zs::Bytes label = bytesOf(alias);
    const pkcs11::Template secretKey{attribute(CKA_TOKEN, pkcs11::TRUE_VALUE),
                                     attribute(CKA_CLASS, pkcs11::DATA_VALUE),
                                     attribute(VENDOR_ATTRIBUTE, pkcs11::TRUE_VALUE),
                                     attribute(CKA_MODIFIABLE, pkcs11::TRUE_VALUE),
                                     attribute(CKA_APPLICATION, pkcs11::VELMO2_VALUE),
                                     attribute(CKA_LABEL, label),
                                     attribute(CKA_VALUE, pkcs8)};
    try {
        // A half-made key would leave a secret-key object that a later key of the alias could be
        // read from: whatever this call made goes again on failure.
        CreatedObjects created(*token);
        created.add(token->createObject(secretKey));
        // The key-record object is created empty and filled with the payload and crypto type by
        // the read-modify-write below.
        const CK_OBJECT_HANDLE recordObject = token->createMetaInfo(alias, true);
        created.add(recordObject);
        MetaInfoContainer meta(token->readAttribute(recordObject, CKA_VALUE), true);
        meta.setPayload(recordData);
        meta.setCryptoType(record->cryptoType());
        token->writeAttribute(recordObject, meta.data(), CKA_VALUE);
        created.release();
    } catch (const pkcs11::Exception& error) {
        ccom->forgetKey(fullKeyAlias(id(), alias));
        // A token without free memory is reported as CardIsFull; other PKCS#11 errors are rethrown
        // as they are.
        if (error.code() == CKR_DEVICE_MEMORY) {
            throw CardIsFull();
        }
        throw;
    } catch (...) {
        ccom->forgetKey(fullKeyAlias(id(), alias));
        throw;
    }
    // Only reached once both objects exist on the token, so the in-memory list and caches never
    // describe a key the token lacks.
    addKeyRecord(record);
    setCachedPassword(alias, password);
    setCachedPkcs8(alias, pkcs8);
}

void QuorraCcom::changeKeyPass(const KeyPtr& key, const std::wstring& newPassword)
{
    const KeySession loaded(key, *this);
    // Acts on the key that the KeySession just loaded into the instance and returns its blob under
    // the new password.
    const zs::Bytes pkcs8 = library()->changeKeyPassword(newPassword);
    const std::shared_ptr<pkcs11::Helper> token = session();
    // The token gets the new blob before the caches do; if the write fails, the cached password
    // and blob stay the old ones.
    token->writeAttribute(findSecretKeyObject(*token, key->alias()), pkcs8, CKA_VALUE);
    setCachedPassword(key->alias(), newPassword);
    setCachedPkcs8(key->alias(), pkcs8);
}

void QuorraCcom::setKeyExternalId(const KeyPtr& key, uint64_t externalId)
{
    // All fields come from the existing key except the external id, so only that value changes in
    // the record.
    const TokenKeyRecord record(key->alias(), key->systemId(), externalId, key->signAlgorithm(),
                                key->algParamsOid(), ccom::GOST3410_ALG_PARAMG, key->id(), key->cryptoType());
    const std::shared_ptr<pkcs11::Helper> token = session();
    const CK_OBJECT_HANDLE object = token->metaObjectId(key->alias(), true);
    MetaInfoContainer meta(token->readAttribute(object, CKA_VALUE), true);
    meta.setPayload(record.data(TokenKeyRecord::QUORRA));
    token->writeAttribute(object, meta.data(), CKA_VALUE);
    // Rereads the token so the listed key shows the new external id.
    updateKeysInfo(*token);
}

void QuorraCcom::changeKeyAlias(const KeyPtr&, std::string_view)
{
    throw FunctionNotImplemented();
}

void QuorraCcom::deleteKey(const KeyPtr& key)
{
    // Loading the key first requires its password to be correct before anything is deleted.
    const KeySession loaded(key, *this);
    forgetKey(key);
    const std::shared_ptr<pkcs11::Helper> token = session();
    try {
        // Each part is deleted on its own and a missing part is skipped, so a key left half-made
        // can still be removed.
        token->deleteObject(findSecretKeyObject(*token, key->alias()));
    } catch (const KeyNotFound&) {
    }
    try {
        token->deleteMetaInfo(key->alias(), true);
    } catch (const KeyNotFound&) {
    }
    try {
        deleteUserCertificateInternal(key, *token);
    } catch (const CertificateNotFound&) {
    }
    // Runs only when none of the deletions failed with an error other than the ones ignored above.
    removeKeyRecord(key);
}

void QuorraCcom::forgetKey(const KeyPtr& key)
{
    // Clears the base store's state for the key, then the instance's copy, then the cached blob.
    KeyStore::forgetKey(key);
    library()->forgetKey(fullKeyAlias(id(), key->alias()));
    const auto cached = m_pkcs8Cache.find(key->alias());
    if (cached != m_pkcs8Cache.end()) {
        m_pkcs8Cache.erase(cached);
    }
}

// True only when the token has no PSE object; any other failure of the session or the PSE load
// propagates.
bool QuorraCcom::needInitRND()
{
    const std::shared_ptr<CryptoCom> ccom = library();
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    const std::shared_ptr<pkcs11::Helper> token = session();
    try {
        initKeyContainer(*token);
        return false;
    } catch (const ccom::ctx::PseNotInitialized&) {
        return true;
    }
}

void QuorraCcom::initRND(RndCallback callback)
{
    // Without the instance's lock: the generation waits for key presses, and takes the lock itself
    // only to put its PSE in place.
    const zs::Bytes der = library()->generateNewKeyContainer(callback).derEncoding();
    // The session is opened after the generation, so the token lock is not held while key presses
    // are awaited.
    const std::shared_ptr<pkcs11::Helper> token = session();
    try {
        // Overwrites an existing PSE object; only when none is found is a new one created below.
        token->writeAttribute(findPse(*token), der, CKA_VALUE);
        return;
    } catch (const ccom::ctx::PseNotInitialized&) {
        // No PSE object yet.
    }
    token->createObject({attribute(CKA_TOKEN, pkcs11::TRUE_VALUE), attribute(CKA_CLASS, pkcs11::DATA_VALUE),
                         attribute(CKA_APPLICATION, pkcs11::VELMO2_VALUE),
                         attribute(CKA_LABEL, CCOM_PSE_LABEL), attribute(CKA_VALUE, der)});
}

std::shared_ptr<DigestEngine> QuorraCcom::digestEngine()
{
    // A new engine is made on each call.
    return std::make_shared<DigestCcom>();
}

std::vector<zs::Bytes> QuorraCcom::sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages, bool velmo)
{
    const KeySession loaded(key, *this);
    // Holds a logged-in session, and with it the token's lock, while the loaded key signs.
    const std::shared_ptr<pkcs11::Helper> token = session();
    return signWithFileKey(*this, *library(), key, messages, velmo);
}

std::vector<Pkcs7> QuorraCcom::cmsSign(const KeyPtr& key, const std::vector<pkcs9::Attributes>& attributes,
                                       bool velmo)
{
    // The store-generic assembly over this store's sign (the token's own cmsSign is not offered).
    return KeyStore::cmsSign(key, attributes, velmo);
}

bool QuorraCcom::verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                            const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo)
{
    // Verification needs only the public key, so no key is loaded and no token session is opened.
    return verifyWithCcom(*this, data, signature, publicKey, signAlgorithm, paramsOid, velmo);
}

zs::Bytes QuorraCcom::getPublicKey(const KeyPtr& key)
{
    const KeySession loaded(key, *this);
    // Opened for the same lock as in sign; the public key is read from the key the KeySession
    // loaded.
    const std::shared_ptr<pkcs11::Helper> token = session();
    return library()->getPublicKey();
}
