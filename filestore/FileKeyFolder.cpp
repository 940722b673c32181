#include "filestore/FileKeyFolder.h"

#include <mutex>

#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "common/Logger.h"
#include "filestore/CryptoCom.h"
#include "filestore/DigestCcom.h"
#include "filestore/FileKeyRecord.h"
#include "filestore/FileKeyStore.h"
#include "provider/CryptoEngine.h"
#include "provider/KeyRecord.h"

namespace {

void checkCcomType(const KeyRecord& key)
{
    if (!key.cryptoType().starts_with("ccom")) {
        throw crypto::unsupported(key.cryptoType());
    }
}

// The record of the external id in the key's own file, in that file's alias order.
std::shared_ptr<FileKeyRecord> recordInFile(FileKeyStore& file, uint64_t externalId)
{
    for (const auto& entry : file.getKeysList()) {
        if (entry.second->externalId() == externalId) {
            return fileKey(entry.second);
        }
    }
    throw KeyNotFound();
}

} // namespace

FileKeyFolder::FileKeyFolder(std::string_view path)
{
    (void)filesys::listFolderFiles(path, true, false, false);
    setId(path);
}

FileKeyFolder::~FileKeyFolder() = default;

std::string FileKeyFolder::cryptoType()
{
    throw FunctionNotImplemented();
}

void FileKeyFolder::setPin(const std::wstring&)
{
    throw FunctionNotImplemented();
}

void FileKeyFolder::changePin(const std::wstring&)
{
    throw FunctionNotImplemented();
}

void FileKeyFolder::createNewKey(std::string_view, uint16_t, const AlgorithmId&, std::string_view,
                                 std::string_view, const std::wstring&)
{
    throw FunctionNotImplemented();
}

void FileKeyFolder::setKeyExternalId(const KeyPtr&, uint64_t)
{
    throw FunctionNotImplemented();
}

void FileKeyFolder::changeKeyAlias(const KeyPtr&, std::string_view)
{
    throw FunctionNotImplemented();
}

void FileKeyFolder::changeKeyPass(const KeyPtr&, const std::wstring&)
{
    throw FunctionNotImplemented();
}

void FileKeyFolder::deleteKey(const KeyPtr&)
{
    throw FunctionNotImplemented();
}

zs::Bytes FileKeyFolder::importUserCertificate(const KeyPtr&, const zs::Bytes&)
{
    throw FunctionNotImplemented();
}

void FileKeyFolder::deleteUserCertificate(const KeyPtr&)
{
    throw FunctionNotImplemented();
}

zs::Bytes FileKeyFolder::importCertificate(const zs::Bytes&, CertType)
{
    throw FunctionNotImplemented();
}

void FileKeyFolder::deleteCertificate(const zs::Bytes&, CertType)
{
    throw FunctionNotImplemented();
}

KeyStore::KeyPtr FileKeyFolder::findKeyByCertificate(const zs::Bytes&, bool)
{
    throw FunctionNotImplemented();
}

X509 FileKeyFolder::findCertificateByKey(const KeyPtr&)
{
    throw FunctionNotImplemented();
}

std::vector<X509> FileKeyFolder::certificateList(CertType)
{
    throw FunctionNotImplemented();
}

std::shared_ptr<DigestEngine> FileKeyFolder::digestEngine()
{
    return std::make_shared<DigestCcom>();
}

void FileKeyFolder::updateKeysInfo()
{
    zs::Logger logger("FileKeyFolder::updateKeysInfo");
    clearKeysList();
    for (const std::string& name : filesys::listFolderFiles(id(), true, false, false)) {
        logger.debug("file: " + name);
        try {
            // The id is used as given: a trailing separator doubles.
            FileKeyStore file(id() + "/" + name, false);
            logger.debug("FileKeyStore id: " + file.id());
            for (const auto& entry : file.getKeysList()) {
                entry.second->setAlias(fullKeyAlias(file.id(), entry.second->alias()));
                logger.debug(entry.second->alias());
                addKeyRecord(entry.second);
            }
        } catch (const std::exception& error) {
            logger.error(error.what());
        }
    }
}

std::shared_ptr<CryptoCom> FileKeyFolder::setKey(const KeyPtr& key)
{
    checkCcomType(*key);
    std::wstring password = getCachedPassword(key->alias());
    const std::string name = key->alias();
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

void FileKeyFolder::setKeyPassword(const KeyPtr& key, const std::wstring& password)
{
    if (key->externalId() == 0) {
        throw EmptyExtKeyId();
    }
    checkCcomType(*key);
    const std::shared_ptr<FileKeyRecord> record = fileKey(key);
    const PrivateKeyInfo info = getPrivateKey(record, password);
    const std::string name = record->alias();
    deleteCachedPassword(name);
    const std::shared_ptr<CryptoCom> ccom = CryptoCom::instance(name);
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());

    FileKeyStore file(record->path(), false);
    const std::shared_ptr<FileKeyRecord> inFile = recordInFile(file, record->externalId());
    ccom->initKeyContainer(record->ccomKeyContainer());
    const ccom::KeyContainer container = ccom->getKeyContainer();
    record->setCcomKeyContainer(container);
    // The password is proven before the key's file is touched or the password cached; an unproven
    // one writes nothing.
    const bool proven = loadFileKey(*ccom, name, *record, info, password);
    (void)ccom->getPublicKey();
    if (proven && pseChanged(container, inFile->ccomKeyContainer())) {
        inFile->setCcomKeyContainer(container);
        file.writeKeyStore();
    }
    setCachedPassword(name, password);
}

zs::Bytes FileKeyFolder::getPublicKey(const KeyPtr& key)
{
    const std::shared_ptr<CryptoCom> ccom = setKey(key);
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    return ccom->getPublicKey();
}

std::vector<zs::Bytes> FileKeyFolder::sign(const KeyPtr& key, const std::vector<zs::Bytes>& messages,
                                           bool velmo)
{
    const std::shared_ptr<CryptoCom> ccom = setKey(key);
    const std::lock_guard<std::recursive_mutex> lock(ccom->mutex());
    return signWithFileKey(*this, *ccom, key, messages, velmo);
}

bool FileKeyFolder::verifySign(const zs::Bytes& data, const zs::Bytes& signature, const zs::Bytes& publicKey,
                               const AlgorithmId& signAlgorithm, std::string_view paramsOid, bool velmo)
{
    return verifyWithCcom(*this, data, signature, publicKey, signAlgorithm, paramsOid, velmo);
}

void FileKeyFolder::forgetKey(const KeyPtr& key)
{
    KeyStore::forgetKey(key);
    try {
        CryptoCom::instance(key->alias())->forgetKey(key->alias());
    } catch (...) {
        // Unloading is best effort: the cached password is gone already.
    }
}
