/*
 * Keeps keys in a folder for the CryptoCom library: four PSE files at the top level, and a keys
 * subfolder whose first file is taken as the store's single key. Every store uses the default
 * library instance. Operations lock its recursive mutex, put this folder's PSE into it through
 * initKeyContainer unless it already holds it, make the folder's key current with setKey, and only
 * then sign or read. Passwords come from the cache keyed by alias, and local copies are wiped
 * after use.
 */
#include "filestore/CryptoComStore.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "common/Messages.h"
#include "filestore/CryptoCom.h"
#include "filestore/CryptoComError.h"
#include "filestore/DigestCcom.h"
#include "filestore/FileKeyStore.h"
#include "provider/KeyRecord.h"
#include "provider/PseCertificateFiles.h"

namespace {

// The leading slashes let each name be appended to id(); initKeyContainer skips the slash to match
// folder listings.
constexpr const char* MK_FILE = "/mk.db3";
constexpr const char* KEK_FILE = "/kek.opq";
constexpr const char* MASKS_FILE = "/masks.db3";
constexpr const char* RAND_FILE = "/rand.opq";
constexpr const char* KEYS_FOLDER = "/keys/";

// The library's code for a random generator that is not initialised.
constexpr uint16_t RNG_NOT_INITIALIZED = 4;

// Every store uses the instance registered under the empty name, so stores on different folders
// take turns loading their PSE into it.
std::shared_ptr<CryptoCom> library()
{
    return CryptoCom::instance("");
}

// The separator set is built with length 3 so that the NUL byte is part of it; a plain literal
// would end at the NUL. For example, "a/b.key" and ".." are refused.
bool namesFileOutsideKeys(std::string_view name)
{
    return name == "." || name == ".." ||
           name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
}

void checkFileName(std::string_view name)
{
    if (namesFileOutsideKeys(name)) {
        throw std::invalid_argument("key alias does not name a file of the key folder: " + std::string(name));
    }
}

// Holds a copy of a password that secureZero wipes when the scope ends, including when an
// exception leaves it.
class PasswordCopy
{
public:
    explicit PasswordCopy(std::wstring password) : m_password(std::move(password)) {}
    ~PasswordCopy() { zs::secureZero(&m_password); }
    PasswordCopy(const PasswordCopy&) = delete;
    PasswordCopy& operator=(const PasswordCopy&) = delete;
    const std::wstring& get() const { return m_password; }

private:
    std::wstring m_password;
};

} // namespace

// With create set, no PSE is read, so the new store has none until initRND. Without create, a
// folder missing any PSE file throws PseNotInitialized.
CryptoComStore::CryptoComStore(std::string_view path, bool create)
{
    setId(path);
    if (create) {
        // Existing folders are fine: nothing is written here, the PSE comes from initRND.
        (void)filesys::createFolder(id());
        (void)filesys::createFolder(id() + KEYS_FOLDER);
        return;
    }
    initKeyContainer();
}

CryptoComStore::~CryptoComStore() = default;

std::string CryptoComStore::cryptoType()
{
    return library()->cryptoType();
}

void CryptoComStore::setPin(const std::wstring&)
{
    throw FunctionNotImplemented();
}

void CryptoComStore::changePin(const std::wstring&)
{
    throw FunctionNotImplemented();
}

void CryptoComStore::setKeyExternalId(const KeyPtr&, uint64_t)
{
    throw FunctionNotImplemented();
}

// Appends ".key" unless that text occurs anywhere in the name: "main" becomes "main.key", while
// "a.key.old" stays as it is.
std::string CryptoComStore::prepareAlias(std::string_view alias)
{
    checkFileName(alias);
    std::string name(alias);
    if (name.find(".key") == std::string::npos) {
        name += ".key";
    }
    checkFileName(name);
    return name;
}

std::string CryptoComStore::keyPath(std::string_view fileName) const
{
    // Aliases that reach this point from key records are checked too, so no built path leaves the
    // keys folder.
    checkFileName(fileName);
    return id() + KEYS_FOLDER + std::string(fileName);
}

bool CryptoComStore::holdsKeyFile() const
{
    return !filesys::listFolderFiles(id() + KEYS_FOLDER, true, false, true).empty();
}

void CryptoComStore::initKeyContainer()
{
    const std::vector<std::string> names = filesys::listFolderFiles(id(), true, false, false);
    for (const char* part : {MK_FILE, KEK_FILE, MASKS_FILE, RAND_FILE}) {
        // All four files must be listed before anything is read, so a partly written folder fails
        // with PseNotInitialized without touching the instance.
        if (std::find(names.begin(), names.end(), std::string_view(part + 1)) == names.end()) {
            throw ccom::ctx::PseNotInitialized();
        }
    }
    ccom::KeyContainer container;
    container.setMk(filesys::readFile(id() + MK_FILE, 0, 0));
    container.setKek(filesys::readFile(id() + KEK_FILE, 0, 0));
    container.setMasks(filesys::readFile(id() + MASKS_FILE, 0, 0));
    container.setRnd(filesys::readFile(id() + RAND_FILE, 0, 0));
    if (container.empty()) {
        throw ccom::ctx::PseNotInitialized();
    }

    const std::shared_ptr<CryptoCom> ccom = library();
    // The lock spans the comparison, the load and the write-back, so no other store can load its
    // PSE in between.
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    try {
        // Equal containers mean this folder's PSE is already loaded; returning skips both the
        // reload and the file writes.
        if (ccom->getKeyContainer() == container) {
            return;
        }
    } catch (const CryptoComError&) {
        // The instance holds no usable PSE: load the folder's.
    }
    ccom->initKeyContainer(container);
    // The folder keeps the random state and masks the library holds after loading.
    filesys::writeSecretFile(id() + RAND_FILE, ccom->getKeyContainer().rnd());
    filesys::writeSecretFile(id() + MASKS_FILE, ccom->getKeyContainer().masks());
}

// Returns false when the PSE loaded or was generated here, and true when the caller must call
// initRND with a key-press callback.
bool CryptoComStore::needInitRND()
{
    try {
        initKeyContainer();
        return false;
    } catch (const ccom::ctx::PseNotInitialized&) {
        // A PSE file missing or empty.
    } catch (const CryptoComError& error) {
        // Only the code for an uninitialised random generator joins the missing-PSE path; every
        // other library error propagates.
        if (error.code() != RNG_NOT_INITIALIZED) {
            throw;
        }
    }
    if (holdsKeyFile()) {
        // A new PSE would make the folder's key unusable.
        throw ccom::ctx::PseNotInitialized();
    }
    if (cryptoType() == "ccom35") {
        initRND(nullptr); // this build gathers its entropy itself
        return false;
    }
    return true;
}

void CryptoComStore::initRND(RndCallback callback)
{
    if (holdsKeyFile()) {
        throw ccom::ctx::PseNotInitialized();
    }
    // Without the instance's lock: the generation waits for key presses, and takes the lock itself
    // only to put its PSE in place.
    const ccom::KeyContainer container = library()->generateNewKeyContainer(callback);
    // The four files are written only after generation returns, so a cancelled or failed
    // generation leaves the folder as it was.
    filesys::writeSecretFile(id() + MK_FILE, container.mk());
    filesys::writeSecretFile(id() + KEK_FILE, container.kek());
    filesys::writeSecretFile(id() + MASKS_FILE, container.masks());
    filesys::writeSecretFile(id() + RAND_FILE, container.rnd());
}

void CryptoComStore::updateKeysInfo()
{
    clearKeysList();
    const std::vector<std::string> names = filesys::listFolderFiles(id() + KEYS_FOLDER, true, false, false);
    if (names.empty()) {
        return;
    }
    // The store holds one key: the first file listed, whatever its name.
    auto record = std::make_shared<KeyRecord>("", AlgorithmId(), "", cryptoType(), X509());
    // The file name is taken as listed, even without the ".key" suffix that prepareAlias adds.
    record->setAlias(names.front());
    const std::vector<X509> certificates = certificateList(CERT_USER);
    // The algorithm, certificate and parameter set come from the first user certificate; without
    // one, the record keeps empty values.
    if (!certificates.empty()) {
        const X509& certificate = certificates.front();
        record->setSignAlgorithm(certificate.signAlgorithm());
        record->setX509(certificate);
        try {
            record->setAlgParamsOid(certificate.gost3410ParamsOid());
        } catch (const std::exception&) {
            // A certificate without a readable parameter set leaves the record's empty.
        }
    }
    addKeyRecord(record);
}

void CryptoComStore::setKey(const KeyPtr& key)
{
    const PasswordCopy password(getCachedPassword(key->alias()));
    const std::string name = fullKeyAlias(id(), key->alias());
    const std::shared_ptr<CryptoCom> ccom = library();
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    // When the instance reports the key as set under the combined alias, neither the PSE nor the
    // key file is read again.
    if (ccom->isKeySet(name)) {
        return;
    }
    // The instance must hold this folder's PSE before the key is loaded onto it.
    initKeyContainer();
    ccom->setKey(name, filesys::readFile(keyPath(key->alias()), 0, 0), password.get());
}

void CryptoComStore::setKeyPassword(const KeyPtr& key, const std::wstring& password)
{
    // The cached password is dropped first and set again only after setKey succeeds, so a password
    // that fails leaves none cached.
    deleteCachedPassword(key->alias());
    const std::shared_ptr<CryptoCom> ccom = library();
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    initKeyContainer();
    ccom->setKey(fullKeyAlias(id(), key->alias()), filesys::readFile(keyPath(key->alias()), 0, 0), password);
    setCachedPassword(key->alias(), password);
}

void CryptoComStore::createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                                  std::string_view paramsOid, std::string_view, const std::wstring& password)
{
    // A store holds one key, so creation is refused once any key record exists.
    if (!getKeysList().empty()) {
        throw std::runtime_error(cp::localization.get("CP-012002"));
    }
    const std::string name = prepareAlias(alias);
    const std::shared_ptr<CryptoCom> ccom = library();
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    initKeyContainer();
    const zs::Bytes encoded =
        ccom->createNewKey(fullKeyAlias(id(), name), signAlgorithm, paramsOid, password);
    // The file is written before the record and the cache entry, so a failed write adds neither.
    filesys::writeSecretFile(keyPath(name), encoded);

    auto record = std::make_shared<KeyRecord>("", signAlgorithm, paramsOid, cryptoType(), X509());
    record->setAlias(name);
    record->setSystemId(systemId);
    addKeyRecord(record);
    setCachedPassword(name, password);
}

void CryptoComStore::changeKeyPass(const KeyPtr& key, const std::wstring& newPassword)
{
    const std::shared_ptr<CryptoCom> ccom = library();
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    // Loads the key with the cached password first, because changeKeyPassword works on whichever
    // key is current.
    setKey(key);
    filesys::writeSecretFile(keyPath(key->alias()), ccom->changeKeyPassword(newPassword));
    setCachedPassword(key->alias(), newPassword);
}

void CryptoComStore::changeKeyAlias(const KeyPtr& key, std::string_view newAlias)
{
    // Everything that can refuse is checked before a file changes.
    const PasswordCopy password(getCachedPassword(key->alias()));
    const std::string oldName = key->alias();
    const std::string name = prepareAlias(newAlias);
    // For example, "main" for a key named "main.key" gives the same file name, since prepareAlias
    // adds the suffix.
    if (name == oldName) {
        return; // writing and then removing would delete the key
    }
    const std::string target = keyPath(name);
    if (filesys::isFileExist(target)) {
        throw KeyAliasAlreadyExist(newAlias);
    }
    // Copying before removing means the old file survives a failed write. Only the file and the
    // cache entry move; the instance is not touched and no lock is taken.
    filesys::writeSecretFile(target, filesys::readFile(keyPath(oldName), 0, 0));
    (void)filesys::removeFile(keyPath(oldName));
    deleteCachedPassword(oldName);
    setCachedPassword(name, password.get());
}

void CryptoComStore::deleteKey(const KeyPtr& key)
{
    const std::shared_ptr<CryptoCom> ccom = library();
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    // Loading first means that a key the cached password does not open is not deleted.
    setKey(key);
    (void)filesys::removeFile(keyPath(key->alias()));
    deleteUserCertificate(key);
    removeKeyRecord(key);
}

void CryptoComStore::forgetKey(const KeyPtr& key)
{
    // No store lock is taken here; the instance's forgetKey takes the mutex itself.
    KeyStore::forgetKey(key);
    library()->forgetKey(fullKeyAlias(id(), key->alias()));
}

zs::Bytes CryptoComStore::getPublicKey(const KeyPtr& key)
{
    const std::shared_ptr<CryptoCom> ccom = library();
    // One lock covers both loading and reading, so the public key returned belongs to the key just
    // set.
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    setKey(key);
    return ccom->getPublicKey();
}

std::vector<zs::Bytes> CryptoComStore::sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                            bool velmo)
{
    const std::shared_ptr<CryptoCom> ccom = library();
    // The lock is held through signing, so another store cannot replace the current key between
    // setKey and the signature.
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    setKey(key);
    return signWithFileKey(*this, *ccom, key, messages, velmo);
}

bool CryptoComStore::verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                                const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo)
{
    // Verification needs neither the PSE nor a loaded key, so no lock is taken.
    return verifyWithCcom(*this, data, signature, publicKey, signAlgorithm, paramsOid, velmo);
}

std::shared_ptr<DigestEngine> CryptoComStore::digestEngine()
{
    // A new engine on each call keeps the digests of separate sessions apart from the instance's
    // own digest.
    return std::make_shared<DigestCcom>();
}

std::vector<X509> CryptoComStore::certificateList(CertType certType)
{
    return findCertificatesInFolder(id(), certType);
}
