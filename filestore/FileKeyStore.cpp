#include "filestore/FileKeyStore.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "common/Logger.h"
#include "filestore/CryptoCom.h"
#include "filestore/CryptoComError.h"
#include "filestore/DigestCcom.h"
#include "filestore/FileKeyRecord.h"
#include "filestore/FileKeyStoreContainer.h"
#include "filestore/FileKeyStoreShielder.h"
#include "pki/AlgorithmIds.h"
#include "pki/Sha.h"
#include "provider/CryptoEngine.h"
#include "provider/KeyRecord.h"

namespace {

constexpr size_t DER_MIN_SIZE = 101;
constexpr uint8_t DER_SEQUENCE = 0x30;
// What the library's own password refusal reports: no count of tries left.
constexpr int32_t NO_TRIES_COUNT = 16;

void checkCcomType(const KeyRecord& key)
{
    if (!key.cryptoType().starts_with("ccom")) {
        throw crypto::unsupported(key.cryptoType());
    }
}

// The name that keys a record's shield: its external id in decimal, or its alias while it has none.
std::string shieldName(uint64_t externalId, std::string_view alias)
{
    return externalId != 0 ? std::to_string(externalId) : std::string(alias);
}

// Whether something is at the path; an answer the system cannot give counts as yes, so that
// nothing is ever written over it.
bool pathExists(const std::string& path)
{
    std::error_code error;
    const bool found = std::filesystem::exists(path, error);
    if (error) {
        return error != std::errc::no_such_file_or_directory;
    }
    return found;
}

} // namespace

int getPrivateKeyType(const zs::Bytes& privateKey)
{
    return privateKey.size() >= DER_MIN_SIZE && privateKey[0] == DER_SEQUENCE ? 0 : 1;
}

PrivateKeyInfo getPrivateKey(const std::shared_ptr<KeyRecord>& record, std::wstring_view password)
{
    const std::shared_ptr<FileKeyRecord> key = fileKey(record);
    key->check();
    PrivateKeyInfo info;
    info.algorithm = key->signAlgorithm();
    info.algParamsOid = key->algParamsOid();
    zs::Bytes stored = key->privateKey();
    info.type = getPrivateKeyType(stored);
    if (info.type == 1) {
        const FileKeyStoreShielder shielder(shieldName(key->externalId(), key->alias()), password);
        info.key = shielder.crypt(stored, DECRYPT);
        zs::secureZero(&stored);
    } else {
        info.key = std::move(stored);
    }
    return info;
}

zs::Bytes publicKeyHash(const zs::Bytes& publicKey)
{
    return sha256(publicKey);
}

bool loadFileKey(CryptoCom& ccom, std::string_view name, const FileKeyRecord& record,
                 const PrivateKeyInfo& info, std::wstring_view password)
{
    const std::lock_guard<std::recursive_mutex> lock(ccom.mutex());
    ccom.setKey(name, info, password);
    const zs::Bytes reference = record.publicKeyHash();
    if (info.type == 0) {
        return true;
    }
    if (reference.empty()) {
        return false;
    }
    if (publicKeyHash(ccom.getPublicKey()) != reference) {
        // The shield opened under a wrong password: the loaded bytes are no key of this record.
        ccom.forgetKey(name);
        throw InvalidPassword(NO_TRIES_COUNT);
    }
    return true;
}

bool pseChanged(const ccom::KeyContainer& loaded, const ccom::KeyContainer& stored)
{
    return loaded != stored || loaded.rnd() != stored.rnd();
}

std::vector<zs::Bytes> signWithFileKey(KeyStore& store, CryptoCom& ccom, const KeyStore::KeyPtr& key,
                                       const std::vector<zs::Bytes>& messages, bool velmo)
{
    const AlgorithmId digestAlgorithm = key->digestAlgorithm();
    const std::string paramSet = gost3411::paramSet(velmo);
    std::vector<zs::Bytes> signatures;
    signatures.reserve(messages.size());
    for (const zs::Bytes& message : messages) {
        const zs::Bytes digest = store.digest(message, digestAlgorithm, DigestByteOrder::BIG, paramSet);
        signatures.push_back(ccom.sign(digest));
    }
    return signatures;
}

bool verifyWithCcom(KeyStore& store, const zs::Bytes& data, const zs::Bytes& signature,
                    const zs::Bytes& publicKey, const AlgorithmId& signAlgorithm, std::string_view paramsOid,
                    bool velmo)
{
    const zs::Bytes digest = store.digest(data, getDigestAlgorithm(signAlgorithm), DigestByteOrder::BIG,
                                          gost3411::paramSet(velmo));
    return CryptoCom::instance("")->verifySign(digest, signature, publicKey, signAlgorithm, paramsOid);
}

FileKeyStore::FileKeyStore(std::string_view path, bool create)
{
    zs::Logger logger("FileKeyStore::FileKeyStore");
    setId(path);
    try {
        FileKeyStoreContainer::checkVersion(
            filesys::readFile(path, FileKeyStoreContainer::MIN_SIZE, FileKeyStoreContainer::MAX_SIZE));
        return;
    } catch (const filesys::ReadFileError&) {
        // Only a file that is not there is created; one that exists but cannot be read is left alone.
        if (!create || pathExists(std::string(path))) {
            throw;
        }
    }
    std::string target(path);
    if (target.find('.') == std::string::npos) {
        target += ".dat";
        setId(target);
        if (pathExists(target)) {
            // Never overwrite: an existing container of that name is opened instead.
            FileKeyStoreContainer::checkVersion(
                filesys::readFile(target, FileKeyStoreContainer::MIN_SIZE, FileKeyStoreContainer::MAX_SIZE));
            return;
        }
    }
    writeKeyStore();
}

FileKeyStore::~FileKeyStore() = default;

std::string FileKeyStore::cryptoType()
{
    throw FunctionNotImplemented();
}

void FileKeyStore::setPin(const std::wstring&)
{
    throw FunctionNotImplemented();
}

void FileKeyStore::changePin(const std::wstring&)
{
    throw FunctionNotImplemented();
}

zs::Bytes FileKeyStore::importUserCertificate(const KeyPtr&, const zs::Bytes&)
{
    throw FunctionNotImplemented();
}

void FileKeyStore::deleteUserCertificate(const KeyPtr&)
{
    throw FunctionNotImplemented();
}

zs::Bytes FileKeyStore::importCertificate(const zs::Bytes&, CertType)
{
    throw FunctionNotImplemented();
}

void FileKeyStore::deleteCertificate(const zs::Bytes&, CertType)
{
    throw FunctionNotImplemented();
}

KeyStore::KeyPtr FileKeyStore::findKeyByCertificate(const zs::Bytes&, bool)
{
    throw FunctionNotImplemented();
}

X509 FileKeyStore::findCertificateByKey(const KeyPtr&)
{
    throw FunctionNotImplemented();
}

std::vector<X509> FileKeyStore::certificateList(CertType)
{
    throw FunctionNotImplemented();
}

std::shared_ptr<DigestEngine> FileKeyStore::digestEngine()
{
    return std::make_shared<DigestCcom>();
}

void FileKeyStore::updateKeysInfo()
{
    clearKeysList();
    FileKeyStoreContent content = FileKeyStoreContainer::read(id());
    m_crc2Rand = content.crc2Rand;
    for (const auto& record : content.records) {
        addKeyRecord(record);
    }
}

void FileKeyStore::writeKeyStore()
{
    FileKeyStoreContainer::write(id(), getKeys(), m_crc2Rand);
}

std::shared_ptr<CryptoCom> FileKeyStore::setKey(const KeyPtr& key)
{
    checkCcomType(*key);
    std::wstring password = getCachedPassword(key->alias());
    const std::string name = fullKeyAlias(id(), key->alias());
    std::shared_ptr<CryptoCom> ccom = CryptoCom::instance(name);
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    if (ccom->isKeySet(name)) {
        zs::secureZero(&password);
        return ccom;
    }
    try {
        const std::shared_ptr<FileKeyRecord> record = fileKey(key);
        const PrivateKeyInfo info = getPrivateKey(record, password);
        ccom->initKeyContainer(record->ccomKeyContainer());
        record->setCcomKeyContainer(ccom->getKeyContainer());
        loadFileKey(*ccom, name, *record, info, password);
    } catch (...) {
        zs::secureZero(&password);
        throw;
    }
    zs::secureZero(&password);
    return ccom;
}

zs::Bytes FileKeyStore::getPublicKey(const KeyPtr& key)
{
    const std::shared_ptr<CryptoCom> ccom = setKey(key);
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    return ccom->getPublicKey();
}

std::vector<zs::Bytes> FileKeyStore::sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                          bool velmo)
{
    const std::shared_ptr<CryptoCom> ccom = setKey(key);
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    return signWithFileKey(*this, *ccom, key, messages, velmo);
}

bool FileKeyStore::verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                              const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo)
{
    return verifyWithCcom(*this, data, signature, publicKey, signAlgorithm, paramsOid, velmo);
}

void FileKeyStore::createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                                std::string_view paramsOid, std::string_view, const std::wstring& password)
{
    // The key map is written whole: it must hold the file's keys, and the alias must be new.
    updateKeysInfo();
    const KeyMap keys = getKeys();
    if (keys.find(zs::trim(alias)) != keys.end()) {
        throw KeyAliasAlreadyExist(alias);
    }
    const std::shared_ptr<CryptoCom> ccom = CryptoCom::instance("");
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    ccom->initKeyContainer(m_keyContainer);
    m_keyContainer.clear();

    const std::string name = fullKeyAlias(id(), alias);
    // Only the ccom35 build protects a new key itself; for the others the shield below does.
    const bool libraryPassword = ccom->cryptoType() == "ccom35";
    PrivateKeyInfo info;
    info.key = ccom->createNewKey(name, signAlgorithm, paramsOid,
                                  libraryPassword ? std::wstring_view(password) : L"");
    info.algorithm = signAlgorithm;
    info.algParamsOid = paramsOid;
    info.type = getPrivateKeyType(info.key);
    if (!libraryPassword && info.type == 0) {
        // A key in DER form made without password would be stored unprotected.
        throw AccessDenied();
    }
    ccom->setKey(name, info, password);
    const zs::Bytes hash = publicKeyHash(ccom->getPublicKey());

    zs::Bytes stored;
    if (info.type == 1) {
        const FileKeyStoreShielder shielder(shieldName(0, zs::trim(alias)), password);
        stored = shielder.crypt(info.key, ENCRYPT);
    } else {
        stored = info.key;
    }
    auto record = std::make_shared<FileKeyRecord>(id(), alias, systemId, signAlgorithm, paramsOid,
                                                  ccom->cryptoType(), ccom->getKeyContainer(), stored);
    record->setPublicKeyHash(hash);
    zs::secureZero(&stored);
    addKeyRecord(record);
    writeKeyStore();
    setCachedPassword(record->alias(), password);
}

void FileKeyStore::setKeyPassword(const KeyPtr& key, const std::wstring& password)
{
    checkCcomType(*key);
    const PrivateKeyInfo info = getPrivateKey(key, password);
    const std::string alias = key->alias();
    deleteCachedPassword(alias);
    const std::string name = fullKeyAlias(id(), alias);
    const std::shared_ptr<CryptoCom> ccom = CryptoCom::instance(name);
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());

    updateKeysInfo();
    const std::shared_ptr<FileKeyRecord> record = fileKey(findKeyByAlias(alias, true));
    ccom->initKeyContainer(record->ccomKeyContainer());
    const ccom::KeyContainer container = ccom->getKeyContainer();
    // The password is proven before anything is written or cached; an unproven one writes nothing.
    const bool proven = loadFileKey(*ccom, name, *record, info, password);
    (void)ccom->getPublicKey(); // the loaded key works
    if (proven && pseChanged(container, record->ccomKeyContainer())) {
        record->setCcomKeyContainer(container);
        writeKeyStore();
    }
    setCachedPassword(alias, password);
}

void FileKeyStore::deleteKey(const KeyPtr& key)
{
    if (key->cryptoType().starts_with("ccom")) {
        setKey(key);
    }
    removeKeyRecord(key);
    writeKeyStore();
}

void FileKeyStore::changeKeyInfo(const KeyPtr& key, uint64_t externalId, std::string_view alias,
                                 const std::wstring& password)
{
    const std::shared_ptr<FileKeyRecord> record = fileKey(findKeyByAlias(key->alias(), true));
    const std::string oldAlias = record->alias();
    const std::string newAlias = zs::trim(alias);
    if (newAlias != oldAlias && getKeys().count(newAlias) != 0) {
        throw KeyAliasAlreadyExist(newAlias);
    }
    std::wstring oldPassword = getCachedPassword(oldAlias);
    const std::string oldName = fullKeyAlias(id(), oldAlias);
    zs::Bytes stored = record->privateKey();
    try {
        if (getPrivateKeyType(stored) == 1) {
            if (record->publicKeyHash().empty()) {
                // Nothing to prove the password against: the shield is never re-made blind.
                throw AccessDenied();
            }
            PrivateKeyInfo info = getPrivateKey(record, oldPassword);
            const std::shared_ptr<CryptoCom> ccom = CryptoCom::instance(oldName);
            loadFileKey(*ccom, oldName, *record, info, oldPassword);
            const FileKeyStoreShielder shielder(shieldName(externalId, newAlias), password);
            zs::secureZero(&stored);
            stored = shielder.crypt(info.key, ENCRYPT);
        } else {
            const std::shared_ptr<CryptoCom> ccom = CryptoCom::instance(oldName);
            const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
            if (!ccom->isKeySet(oldName)) {
                throw KeyNotSelected();
            }
            stored = ccom->changeKeyPassword(password);
        }
    } catch (...) {
        zs::secureZero(&oldPassword);
        zs::secureZero(&stored);
        throw;
    }
    zs::secureZero(&oldPassword);
    deleteCachedPassword(oldAlias);
    removeKeyRecord(record);
    record->setAlias(newAlias);
    record->setExternalId(externalId);
    record->setPrivateKey(stored);
    zs::secureZero(&stored);
    addKeyRecord(record);
    writeKeyStore();
    setCachedPassword(newAlias, password);
}

void FileKeyStore::setKeyExternalId(const KeyPtr& key, uint64_t externalId)
{
    setKey(key);
    std::wstring password = getCachedPassword(key->alias());
    try {
        changeKeyInfo(key, externalId, key->alias(), password);
    } catch (...) {
        zs::secureZero(&password);
        throw;
    }
    zs::secureZero(&password);
}

void FileKeyStore::changeKeyAlias(const KeyPtr& key, std::string_view newAlias)
{
    const std::shared_ptr<CryptoCom> ccom = setKey(key);
    std::wstring password = getCachedPassword(key->alias());
    try {
        changeKeyInfo(key, key->externalId(), newAlias, password);
    } catch (...) {
        zs::secureZero(&password);
        throw;
    }
    zs::secureZero(&password);
    ccom->changeAlias(fullKeyAlias(id(), zs::trim(newAlias)));
}

void FileKeyStore::changeKeyPass(const KeyPtr& key, const std::wstring& newPassword)
{
    setKey(key);
    changeKeyInfo(key, key->externalId(), key->alias(), newPassword);
}

bool FileKeyStore::needInitRND()
{
    const std::shared_ptr<CryptoCom> ccom = CryptoCom::instance("");
    if (ccom->isRndInitializationInProcess()) {
        return true;
    }
    if (m_keyContainer.empty()) {
        try {
            m_keyContainer = ccom->getKeyContainer();
        } catch (const CryptoComError&) {
            if (ccom->type() == "ccom35") {
                initRND(nullptr);
            }
        }
    }
    return m_keyContainer.empty();
}

void FileKeyStore::initRND(RndCallback callback)
{
    m_keyContainer = CryptoCom::instance("")->generateNewKeyContainer(callback);
}

void FileKeyStore::forgetKey(const KeyPtr& key)
{
    KeyStore::forgetKey(key);
    try {
        const std::string name = fullKeyAlias(id(), key->alias());
        CryptoCom::instance(name)->forgetKey(name);
    } catch (...) {
        // Unloading is best effort: the cached password is gone already.
    }
}
