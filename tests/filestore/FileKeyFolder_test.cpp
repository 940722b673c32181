// The key folder against the CryptoCom stand-in: which files count, how keys are named, opening a
// key only with a proven password, and the operations it refuses.

#include "filestore/FileKeyFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "tests/filestore/FileKeyStoreFixture.h"

namespace filestore_filekeyfolder_test {

using namespace filestoretest;

namespace {

std::vector<std::string> names(KeyStore& store)
{
    std::vector<std::string> result;
    for (const auto& entry : store.getKeysList()) {
        result.push_back(entry.first);
    }
    return result;
}

// A container at the path with one key of the alias, given an external id (the folder opens only
// keys that have one).
void containerWithKey(const std::string& path, const std::string& alias, uint64_t externalId)
{
    auto store = storeWithKey(path, alias);
    store->setKeyExternalId(store->findKeyByAlias(alias, false), externalId);
}

} // namespace

TEST_F(FileStoreTest, FolderListingTable)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    const std::string root = m_folder.path();
    const struct
    {
        const char* name;
        std::vector<std::string> containers; // "folder/file" relative to root
        std::vector<std::string> textFiles;
        std::string folderArgument;
        std::vector<std::string> expected;
    } cases[] = {
        {"empty folder", {}, {}, root + "/empty", {}},
        {"one container and one text file",
         {"one/keys.dat"},
         {"one/notes.txt"},
         root + "/one",
         {root + "/one/keys.dat_k"}},
        {"subfolder ignored", {"sub/inner/keys.dat"}, {}, root + "/sub", {}},
        {"same alias in two files",
         {"two/a.dat", "two/b.dat"},
         {},
         root + "/two",
         {root + "/two/a.dat_k", root + "/two/b.dat_k"}},
        {"trailing separator doubles",
         {"slash/keys.dat"},
         {},
         root + "/slash/",
         {root + "/slash//keys.dat_k"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = c.folderArgument;
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        for (const std::string& container : c.containers) {
            const std::string path = root + "/" + container;
            const std::string parent = path.substr(0, path.rfind('/'));
            mkdir(parent.c_str(), 0700);
            containerWithKey(path, "k", 11);
        }
        for (const std::string& text : c.textFiles) {
            m_folder.write(text, {'h', 'i'});
        }
        FileKeyFolder keys(c.folderArgument);
        EXPECT_EQ(keys.id(), c.folderArgument);
        EXPECT_EQ(names(keys), c.expected);
    }
    EXPECT_THROW(FileKeyFolder(root + "/missing"), filesys::ReadFolderError);
}

TEST_F(FileStoreTest, FolderOpensSignsAndForgetsKeys)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    const std::string path = m_folder.file("keys.dat");
    containerWithKey(path, "k", 31337);
    const zs::Bytes file = readAll(path);

    FileKeyFolder folder(m_folder.path());
    const auto key = folder.findKeyByAlias(fullKeyAlias(path, "k"), false);
    EXPECT_EQ(key->externalId(), 31337U);

    // Wrong password: refused by the key's public-key hash; its file untouched, nothing cached.
    EXPECT_THROW(folder.setKeyPassword(key, L"wrong"), InvalidPassword);
    EXPECT_EQ(readAll(path), file);
    EXPECT_FALSE(folder.isKeyPasswordSet(key));

    // The right password: the key's file then keeps the random state the library advanced while
    // loading the key's PSE.
    const auto stored = fileKey(FileKeyStore(path, false).findKeyByAlias("k", false));
    folder.setKeyPassword(key, PASSWORD);
    const zs::Bytes advanced = CryptoCom::instance(key->alias())->getKeyContainer().rnd();
    EXPECT_NE(advanced, stored->ccomKeyContainer().rnd());
    const auto written = fileKey(FileKeyStore(path, false).findKeyByAlias("k", false));
    EXPECT_EQ(written->ccomKeyContainer().rnd(), advanced);
    EXPECT_EQ(written->ccomKeyContainer(), stored->ccomKeyContainer());
    EXPECT_EQ(written->privateKey(), stored->privateKey());
    EXPECT_EQ(written->externalId(), 31337U);
    const zs::Bytes data = {'d', 'o', 'c'};
    const zs::Bytes signature = folder.sign(key, {data}, false).at(0);
    const zs::Bytes publicKey = folder.getPublicKey(key);
    EXPECT_TRUE(opensslVerifies(m_folder, data, signature, publicKey));
    EXPECT_TRUE(folder.verifySign(data, signature, publicKey, GOST_R_3410_2012_256, PARAMS_OID, false));
    EXPECT_FALSE(folder.verifySign({'x'}, signature, publicKey, GOST_R_3410_2012_256, PARAMS_OID, false));

    folder.forgetKey(key);
    EXPECT_THROW(folder.sign(key, {data}, false), PasswordRequired);
}

TEST_F(FileStoreTest, FolderRefusesBeforeAnyIo)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    const std::string path = m_folder.file("keys.dat");
    storeWithKey(path, "noid");
    containerWithKey(m_folder.file("other.dat"), "k", 5);
    FileKeyFolder folder(m_folder.path());
    const auto noId = folder.findKeyByAlias(fullKeyAlias(path, "noid"), false);
    const auto withId = folder.findKeyByAlias(fullKeyAlias(m_folder.file("other.dat"), "k"), false);

    // External id 0 is refused before the file is even looked at.
    ASSERT_TRUE(filesys::removeFile(path));
    EXPECT_THROW(folder.setKeyPassword(noId, PASSWORD), EmptyExtKeyId);

    // A file store on the same file has the key loaded in the instance the folder would use;
    // the folder still wants its own password.
    FileKeyStore same(m_folder.file("other.dat"), false);
    const auto sameKey = same.findKeyByAlias("k", false);
    same.setKeyPassword(sameKey, PASSWORD);
    EXPECT_EQ(same.sign(sameKey, {{1}}, false).size(), 1U);
    EXPECT_THROW(folder.sign(withId, {{1}}, false), PasswordRequired);
    EXPECT_THROW(folder.getPublicKey(withId), PasswordRequired);

    // The key's entry gone from its file: KeyNotFound, nothing written.
    FileKeyStore owner(m_folder.file("other.dat"), false);
    const auto ownerKey = owner.findKeyByAlias("k", false);
    owner.setKeyPassword(ownerKey, PASSWORD);
    owner.deleteKey(ownerKey);
    const zs::Bytes emptied = readAll(m_folder.file("other.dat"));
    EXPECT_THROW(folder.setKeyPassword(withId, PASSWORD), KeyNotFound);
    EXPECT_EQ(readAll(m_folder.file("other.dat")), emptied);
}

TEST_F(FileStoreTest, FolderUnsupportedSlots)
{
    FileKeyFolder folder(m_folder.path());
    EXPECT_EQ(folder.type(), KEY_STORE_FOLDER);
    EXPECT_TRUE(folder.isPinSet());
    const KeyStore::KeyPtr key =
        std::make_shared<FileKeyRecord>(m_folder.file("x"), "k", 1, GOST_R_3410_2012_256, PARAMS_OID,
                                        "ccom34", ccom::KeyContainer(), zs::Bytes{});
    EXPECT_THROW(folder.cryptoType(), FunctionNotImplemented);
    EXPECT_THROW(folder.setPin(L"1"), FunctionNotImplemented);
    EXPECT_THROW(folder.changePin(L"1"), FunctionNotImplemented);
    EXPECT_THROW(folder.createNewKey("a", 1, GOST_R_3410_2012_256, PARAMS_OID, "", L""),
                 FunctionNotImplemented);
    EXPECT_THROW(folder.deleteKey(key), FunctionNotImplemented);
    EXPECT_THROW(folder.changeKeyAlias(key, "b"), FunctionNotImplemented);
    EXPECT_THROW(folder.changeKeyPass(key, L"p"), FunctionNotImplemented);
    EXPECT_THROW(folder.setKeyExternalId(key, 1), FunctionNotImplemented);
    EXPECT_THROW(folder.importUserCertificate(key, {}), FunctionNotImplemented);
    EXPECT_THROW(folder.deleteUserCertificate(key), FunctionNotImplemented);
    EXPECT_THROW(folder.importCertificate({}, CERT_USER), FunctionNotImplemented);
    EXPECT_THROW(folder.deleteCertificate({}, CERT_USER), FunctionNotImplemented);
    EXPECT_THROW(folder.findKeyByCertificate({}, true), FunctionNotImplemented);
    EXPECT_THROW(folder.findCertificateByKey(key), FunctionNotImplemented);
    EXPECT_THROW(folder.certificateList(CERT_USER), FunctionNotImplemented);
}

} // namespace filestore_filekeyfolder_test
