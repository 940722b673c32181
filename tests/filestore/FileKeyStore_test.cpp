// The file key store against the CryptoCom stand-in: creation rules, the two private-key forms,
// signing checked by OpenSSL's GOST engine, re-protection, and that a wrong password neither
// rewrites the file nor replaces a key.

#include "filestore/FileKeyStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "filestore/FileKeyStoreContainer.h"
#include "filestore/FileKeyStoreFactories.h"
#include "filestore/FileKeyStoreShielder.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStoreFactories.h"
#include "tests/filestore/FileKeyStoreFixture.h"

namespace filestore_filekeystore_test {

using namespace filestoretest;

namespace {

ccom::KeyContainer somePse()
{
    return ccom::KeyContainer(zs::Bytes(32, 1), zs::Bytes(32, 2), zs::Bytes(32, 3), zs::Bytes(32, 4));
}

std::shared_ptr<FileKeyRecord> recordWithKey(const std::string& path, const std::string& alias,
                                             const zs::Bytes& privateKey)
{
    return std::make_shared<FileKeyRecord>(path, alias, 1, GOST_R_3410_2012_256, PARAMS_OID, "ccom34",
                                           somePse(), privateKey);
}

void writeContainer(const std::string& path, const std::vector<std::shared_ptr<FileKeyRecord>>& records)
{
    FileKeyStoreContainer::KeyMap keys;
    for (const auto& record : records) {
        keys[record->alias()] = record;
    }
    FileKeyStoreContainer::write(path, keys, {});
}

std::vector<std::string> aliases(KeyStore& store)
{
    std::vector<std::string> names;
    for (const auto& entry : store.getKeysList()) {
        names.push_back(entry.first);
    }
    return names;
}

} // namespace

TEST_F(FileStoreTest, CreationPaths)
{
    ASSERT_EQ(mkdir(m_folder.file("dir.d").c_str(), 0700), 0);
    writeContainer(m_folder.file("existing.dat"),
                   {recordWithKey(m_folder.file("existing.dat"), "kept", {1, 2})});
    const zs::Bytes existingBytes = readAll(m_folder.file("existing.dat"));
    const struct
    {
        const char* name;
        std::string path;
        bool create;
        std::string expectedId; // empty: ReadFileError
        std::vector<std::string> keys;
    } cases[] = {
        {"no dot: .dat appended", m_folder.path() + "/plain", true, m_folder.file("plain.dat"), {}},
        {"dot in the file name", m_folder.file("keys.p15"), true, m_folder.file("keys.p15"), {}},
        {"dot in a directory only", m_folder.file("dir.d/store"), true, m_folder.file("dir.d/store"), {}},
        {"missing without the flag", m_folder.file("absent"), false, "", {}},
        {"path.dat exists: opened", m_folder.file("existing"), true, m_folder.file("existing.dat"), {"kept"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expectedId.empty()) {
            EXPECT_THROW(FileKeyStore(c.path, c.create), filesys::ReadFileError);
            EXPECT_FALSE(exists(c.path));
            EXPECT_FALSE(exists(c.path + ".dat"));
            continue;
        }
        FileKeyStore store(c.path, c.create);
        EXPECT_EQ(store.id(), c.expectedId);
        EXPECT_TRUE(exists(c.expectedId));
        EXPECT_EQ(aliases(store), c.keys);
        if (c.expectedId != c.path) {
            EXPECT_FALSE(exists(c.path));
        }
    }
    // An empty container: 32 + 76 + 28 + 4 bytes.
    EXPECT_EQ(readAll(m_folder.file("plain.dat")).size(), 140U);
    EXPECT_EQ(readAll(m_folder.file("existing.dat")), existingBytes);
    // Something that exists but is not a readable file is never replaced.
    EXPECT_ANY_THROW(FileKeyStore(m_folder.file("dir.d"), true));
    // A file that is no container is refused, also with the flag.
    m_folder.write("text.dat", zs::Bytes(200, 'x'));
    EXPECT_THROW(FileKeyStore(m_folder.file("text.dat"), true), NotFileKeyStoreError);
    EXPECT_EQ(readAll(m_folder.file("text.dat")), zs::Bytes(200, 'x'));
}

TEST_F(FileStoreTest, PrivateKeyFormBoundary)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    zs::Bytes der100(100, 0x11), der101(101, 0x11);
    der100[0] = 0x30;
    der101[0] = 0x30;
    zs::Bytes other101 = der101;
    other101[0] = 0x31;
    EXPECT_EQ(getPrivateKeyType(der100), 1);
    EXPECT_EQ(getPrivateKeyType(der101), 0);
    EXPECT_EQ(getPrivateKeyType(other101), 1);
    EXPECT_EQ(getPrivateKeyType({}), 1);

    // The DER form comes back as stored; the shielded form is opened under the alias, or under the
    // decimal external id once the key has one.
    const PrivateKeyInfo der = getPrivateKey(recordWithKey("p", "k", der101), PASSWORD);
    EXPECT_EQ(der.type, 0);
    EXPECT_EQ(der.key, der101);
    EXPECT_EQ(der.algParamsOid, PARAMS_OID);

    const zs::Bytes plain(32, 0x5A);
    const auto byAlias = recordWithKey("p", "k", FileKeyStoreShielder("k", PASSWORD).crypt(plain, ENCRYPT));
    const PrivateKeyInfo shielded = getPrivateKey(byAlias, PASSWORD);
    EXPECT_EQ(shielded.type, 1);
    EXPECT_EQ(shielded.key, plain);
    const auto byId = recordWithKey("p", "k", FileKeyStoreShielder("90210", PASSWORD).crypt(plain, ENCRYPT));
    byId->setExternalId(90210);
    EXPECT_EQ(getPrivateKey(byId, PASSWORD).key, plain);
    EXPECT_NE(getPrivateKey(byId, L"other").key, plain);

    // A record that fails its check is refused before anything is decoded.
    auto incomplete = recordWithKey("p", "k", der101);
    incomplete->setCcomKeyContainer(ccom::KeyContainer());
    EXPECT_ANY_THROW(getPrivateKey(incomplete, PASSWORD));
}

class FileStoreVariant : public FileStoreTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(FileStoreVariant, EndToEnd)
{
    const std::string tag = GetParam();
    if (!defaultInstanceIs(tag.c_str())) {
        GTEST_SKIP() << "the default CryptoCom instance of this process is another build";
    }
    const std::string path = m_folder.file("store.dat");
    storeWithKey(path, "signer");

    // A fresh store on the file, as after a restart.
    FileKeyStore store(path, false);
    KeyStore::KeyPtr key = store.findKeyByAlias("signer", false);
    const auto record = fileKey(key);
    EXPECT_EQ(record->cryptoType(), tag);
    const bool shielded = tag != "ccom35";
    EXPECT_EQ(getPrivateKeyType(record->privateKey()), shielded ? 1 : 0);
    EXPECT_THROW(store.sign(key, {}, false), PasswordRequired);

    store.setKeyPassword(key, PASSWORD);
    EXPECT_TRUE(store.isKeyPasswordSet(key));
    const zs::Bytes publicKey = store.getPublicKey(key);
    ASSERT_EQ(publicKey.size(), 64U);
    EXPECT_EQ(conv::bytes_to_hex(record->publicKeyHash()), rhashSha256(m_folder, publicKey));

    const zs::Bytes data = {'p', 'a', 'y', 'm', 'e', 'n', 't', ' ', '4', '2'};
    const std::vector<zs::Bytes> signatures = store.sign(key, {data, {}}, false);
    ASSERT_EQ(signatures.size(), 2U);
    EXPECT_TRUE(opensslVerifies(m_folder, data, signatures[0], publicKey));
    EXPECT_TRUE(opensslVerifies(m_folder, {}, signatures[1], publicKey));
    EXPECT_FALSE(opensslVerifies(m_folder, {'x'}, signatures[0], publicKey));
    EXPECT_TRUE(store.verifySign(data, signatures[0], publicKey, GOST_R_3410_2012_256, PARAMS_OID, false));
    EXPECT_FALSE(store.verifySign({'x'}, signatures[0], publicKey, GOST_R_3410_2012_256, PARAMS_OID, false));
    // Verification needs no key: a store opened without any password does it.
    FileKeyStore other(path, false);
    EXPECT_TRUE(other.verifySign(data, signatures[0], publicKey, GOST_R_3410_2012_256, PARAMS_OID, false));

    // A new external id: the shield is re-made under the decimal id; the key stays the same.
    const zs::Bytes before = getPrivateKey(key, PASSWORD).key;
    store.setKeyExternalId(key, 4242);
    {
        FileKeyStore reread(path, false);
        const auto moved = fileKey(reread.findKeyByAlias("signer", false));
        EXPECT_EQ(moved->externalId(), 4242U);
        if (shielded) {
            EXPECT_EQ(getPrivateKey(moved, PASSWORD).key, before);
            EXPECT_EQ(FileKeyStoreShielder("4242", PASSWORD).crypt(moved->privateKey(), DECRYPT), before);
        }
        reread.setKeyPassword(moved, PASSWORD);
        EXPECT_EQ(reread.getPublicKey(moved), publicKey);
    }

    // A new password: the old one no longer opens the key, the new one does.
    key = store.findKeyByAlias("signer", false);
    store.changeKeyPass(key, L"new password");
    {
        FileKeyStore reread(path, false);
        const auto changed = reread.findKeyByAlias("signer", false);
        if (shielded) {
            EXPECT_NE(getPrivateKey(changed, PASSWORD).key, before);
            EXPECT_EQ(getPrivateKey(changed, L"new password").key, before);
        }
        EXPECT_THROW(reread.setKeyPassword(changed, PASSWORD), InvalidPassword);
        EXPECT_FALSE(reread.isKeyPasswordSet(changed));
        reread.setKeyPassword(changed, L"new password");
        EXPECT_EQ(reread.getPublicKey(changed), publicKey);
        const zs::Bytes signature = reread.sign(changed, {data}, false).at(0);
        EXPECT_TRUE(opensslVerifies(m_folder, data, signature, publicKey));
    }

    // A new alias: the key moves in the file and keeps working.
    key = store.findKeyByAlias("signer", false);
    store.changeKeyAlias(key, "renamed");
    {
        FileKeyStore reread(path, false);
        EXPECT_EQ(aliases(reread), std::vector<std::string>{"renamed"});
        const auto renamed = reread.findKeyByAlias("renamed", false);
        reread.setKeyPassword(renamed, L"new password");
        EXPECT_EQ(reread.getPublicKey(renamed), publicKey);
    }
    store.forgetKey(store.findKeyByAlias("renamed", false));
    EXPECT_THROW(store.sign(store.findKeyByAlias("renamed", false), {data}, false), PasswordRequired);
}

INSTANTIATE_TEST_SUITE_P(Builds, FileStoreVariant, ::testing::Values("ccom34", "ccom35"));

TEST_P(FileStoreVariant, WrongPasswordChangesNothing)
{
    const std::string tag = GetParam();
    if (!defaultInstanceIs(tag.c_str())) {
        GTEST_SKIP() << "the default CryptoCom instance of this process is another build";
    }
    const std::string path = m_folder.file("store.dat");
    storeWithKey(path, "a");
    storeWithKey(path, "b");
    const zs::Bytes file = readAll(path);

    FileKeyStore store(path, false);
    const auto key = store.findKeyByAlias("a", false);
    // Without a cached password nothing can be deleted.
    EXPECT_THROW(store.deleteKey(key), PasswordRequired);
    EXPECT_EQ(readAll(path), file);

    // A wrong password is refused, for a shielded key by its public-key hash, before any write.
    EXPECT_THROW(store.setKeyPassword(key, L"wrong"), InvalidPassword);
    EXPECT_EQ(readAll(path), file);
    EXPECT_FALSE(store.isKeyPasswordSet(key));
    EXPECT_THROW(store.sign(key, {{1}}, false), PasswordRequired);
    // So nothing can re-protect the key under it.
    EXPECT_THROW(store.changeKeyPass(key, L"new"), PasswordRequired);
    EXPECT_THROW(store.setKeyExternalId(key, 7), PasswordRequired);
    EXPECT_EQ(readAll(path), file);

    // The right password opens the key. Only then is the file written: it keeps the random state
    // the library advanced while loading the key's PSE; the keys themselves are carried over.
    const auto storedA = fileKey(FileKeyStore(path, false).findKeyByAlias("a", false));
    const auto storedB = fileKey(FileKeyStore(path, false).findKeyByAlias("b", false));
    store.setKeyPassword(key, PASSWORD);
    const zs::Bytes advanced = CryptoCom::instance(fullKeyAlias(path, "a"))->getKeyContainer().rnd();
    EXPECT_NE(advanced, storedA->ccomKeyContainer().rnd());
    {
        FileKeyStore reread(path, false);
        const auto a = fileKey(reread.findKeyByAlias("a", false));
        const auto b = fileKey(reread.findKeyByAlias("b", false));
        EXPECT_EQ(a->ccomKeyContainer().rnd(), advanced);
        EXPECT_EQ(a->ccomKeyContainer(), storedA->ccomKeyContainer());
        EXPECT_EQ(a->privateKey(), storedA->privateKey());
        EXPECT_EQ(b->ccomKeyContainer().rnd(), storedB->ccomKeyContainer().rnd());
        EXPECT_EQ(b->privateKey(), storedB->privateKey());
    }
    EXPECT_EQ(store.sign(key, {{1}}, false).size(), 1U);

    store.deleteKey(key);
    FileKeyStore reread(path, false);
    EXPECT_EQ(aliases(reread), std::vector<std::string>{"b"});
    const auto b = reread.findKeyByAlias("b", false);
    reread.setKeyPassword(b, PASSWORD);
    EXPECT_EQ(reread.getPublicKey(b).size(), 64U);
}

// A shielded key written without its public-key hash cannot be proven: a wrong password loads
// garbage, but no operation re-protects it under that password.
TEST_F(FileStoreTest, UnprovenShieldedKeyIsNeverReprotected)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    const std::string path = m_folder.file("legacy.dat");
    auto created = storeWithKey(path, "old");
    const auto record = fileKey(created->findKeyByAlias("old", false));
    const zs::Bytes plain = getPrivateKey(record, PASSWORD).key;
    record->setPublicKeyHash({});
    writeContainer(path, {record});
    const zs::Bytes file = readAll(path);

    FileKeyStore store(path, false);
    const auto key = store.findKeyByAlias("old", false);
    store.setKeyPassword(key, L"wrong");
    EXPECT_THROW(store.changeKeyPass(key, L"new"), AccessDenied);
    EXPECT_THROW(store.setKeyExternalId(key, 5), AccessDenied);
    EXPECT_THROW(store.changeKeyAlias(key, "other"), AccessDenied);
    EXPECT_EQ(readAll(path), file);
    FileKeyStore reread(path, false);
    EXPECT_EQ(getPrivateKey(reread.findKeyByAlias("old", false), PASSWORD).key, plain);
}

TEST_F(FileStoreTest, AliasesStayUnique)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    const std::string path = m_folder.file("store.dat");
    storeWithKey(path, "a");
    auto store = storeWithKey(path, "b");
    const zs::Bytes file = readAll(path);
    EXPECT_THROW(storeWithKey(path, "a"), KeyAliasAlreadyExist);
    const auto b = store->findKeyByAlias("b", false);
    EXPECT_THROW(store->changeKeyAlias(b, "a"), KeyAliasAlreadyExist);
    EXPECT_EQ(readAll(path), file);
    // A store that never listed its keys still keeps them when it makes a new one.
    FileKeyStore fresh(path, false);
    while (fresh.needInitRND()) {
        fresh.initRND(keyPress);
    }
    fresh.createNewKey("c", 1, GOST_R_3410_2012_256, PARAMS_OID, "", PASSWORD);
    FileKeyStore reread(path, false);
    EXPECT_EQ(aliases(reread), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(FileStoreTest, UnsupportedSlotsAndIdentity)
{
    FileKeyStore store(m_folder.file("s.dat"), true);
    EXPECT_EQ(store.type(), KEY_STORE_FILE);
    EXPECT_TRUE(store.isPinSet());
    EXPECT_THROW(store.cryptoType(), FunctionNotImplemented);
    EXPECT_THROW(store.setPin(L"1"), FunctionNotImplemented);
    EXPECT_THROW(store.changePin(L"1"), FunctionNotImplemented);
    EXPECT_THROW(store.certificateList(CERT_USER), FunctionNotImplemented);
    EXPECT_THROW(store.importCertificate({}, CERT_USER), FunctionNotImplemented);
    EXPECT_THROW(store.deleteCertificate({}, CERT_USER), FunctionNotImplemented);
    EXPECT_THROW(store.findKeyByCertificate({}, true), FunctionNotImplemented);
    const auto foreign = recordWithKey(store.id(), "k", {1});
    foreign->setCryptoType("cryptopro");
    EXPECT_THROW(store.setKeyPassword(foreign, PASSWORD), UnsupportedCryptoType);
    store.setCachedPassword("k", PASSWORD);
    EXPECT_THROW(store.sign(foreign, {}, false), UnsupportedCryptoType);
}

// Selection through the provider core's factories.
TEST_F(FileStoreTest, SelectableThroughFactories)
{
    installFileKeyStores();
    const auto file = crypto::createKeyStore(KEY_STORE_FILE, m_folder.path() + "/chosen", true);
    EXPECT_EQ(file->type(), KEY_STORE_FILE);
    EXPECT_EQ(file->id(), m_folder.file("chosen.dat"));
    const auto folder = crypto::createKeyStore(KEY_STORE_FOLDER, m_folder.path(), false);
    EXPECT_EQ(folder->type(), KEY_STORE_FOLDER);
    EXPECT_EQ(folder->id(), m_folder.path());
    EXPECT_THROW(crypto::createKeyStore(KEY_STORE_FILE, m_folder.file("none"), false),
                 filesys::ReadFileError);

    crypto::registerKeyStoreFactory(KEY_STORE_FOLDER, nullptr);
    EXPECT_FALSE(crypto::hasKeyStoreFactory(KEY_STORE_FOLDER));
    EXPECT_THROW(crypto::createKeyStore(KEY_STORE_FOLDER, m_folder.path(), false), KeyStoreNotSelected);
    installFileKeyStores();
    EXPECT_TRUE(crypto::hasKeyStoreFactory(KEY_STORE_FOLDER));
}

// Builds other than ccom35 make keys without a library password and rely on the shield; a key such
// a build returned in the DER form would be stored unprotected, so it is refused, nothing written.
TEST_F(FileStoreTest, UnprotectedDerKeyIsRefused)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    const std::string path = m_folder.file("store.dat");
    const auto store = storeWithKey(path, "a");
    const zs::Bytes file = readAll(path);
    while (store->needInitRND()) {
        store->initRND(keyPress);
    }
    m_standIn.protectNextRawExport();
    EXPECT_THROW(store->createNewKey("b", 7, GOST_R_3410_2012_256, PARAMS_OID, "", PASSWORD), AccessDenied);
    EXPECT_EQ(readAll(path), file);
    EXPECT_EQ(aliases(*store), std::vector<std::string>{"a"});
    EXPECT_THROW(store->getCachedPassword("b"), PasswordRequired);
}

namespace {

FileKeyStore* g_initialising = nullptr;
bool g_askedDuringInit = false;

int probingKeyPress(int request, int requests, int flags, void* data)
{
    g_askedDuringInit = g_askedDuringInit || g_initialising->needInitRND();
    return keyPress(request, requests, flags, data);
}

} // namespace

// While the random generator is being initialised the store asks for it, even when it already
// holds a PSE for the next key.
TEST_F(FileStoreTest, NeedsRandomWhileInitialising)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    FileKeyStore store(m_folder.file("s.dat"), true);
    store.initRND(keyPress);
    ASSERT_FALSE(store.needInitRND());
    g_initialising = &store;
    store.initRND(probingKeyPress);
    g_initialising = nullptr;
    EXPECT_TRUE(g_askedDuringInit);
    EXPECT_FALSE(store.needInitRND());
}

} // namespace filestore_filekeystore_test
