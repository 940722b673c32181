// The CryptoCom PSE folder store against the CryptoCom stand-in: PSE files and the random
// generator, the one key's life, alias safety and certificate files. Signatures are checked by
// OpenSSL's GOST engine; certificates are made and read back by OpenSSL.

#include "filestore/CryptoComStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <barrier>
#include <map>
#include <thread>

#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "common/Messages.h"
#include "filestore/CryptoComError.h"
#include "filestore/FileKeyStoreFactories.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStoreFactories.h"
#include "tests/filestore/FileKeyStoreFixture.h"

namespace filestore_cryptocomstore_test {

using namespace filestoretest;

namespace {

const std::vector<std::string> PSE_FILES = {"mk.db3", "kek.opq", "masks.db3", "rand.opq"};

// Relative path -> content of every file below the folder.
std::map<std::string, zs::Bytes> snapshot(const std::string& folder)
{
    std::map<std::string, zs::Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), folder).string()] = readAll(entry.path().string());
        }
    }
    return files;
}

ino_t inode(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A new folder with its PSE, made the way the client does.
std::unique_ptr<CryptoComStore> storeWithPse(const std::string& path)
{
    auto store = std::make_unique<CryptoComStore>(path, true);
    for (int round = 0; store->needInitRND(); ++round) {
        if (round > 3) {
            throw std::runtime_error("random initialisation does not end");
        }
        store->initRND(keyPress);
    }
    return store;
}

KeyStore::KeyPtr onlyKey(KeyStore& store)
{
    const auto keys = store.getKeysList();
    if (keys.size() != 1) {
        throw std::runtime_error("expected one key");
    }
    return keys.begin()->second;
}

std::string x509Data(const std::string& name)
{
    return std::string(MORVANE_TEST_DATA "/x509/") + name;
}

class CryptoComStoreTest : public FileStoreTest
{
protected:
    std::string pse(const std::string& name = "pse") const { return m_folder.file(name); }

    std::unique_ptr<CryptoComStore> storeWithKey(const std::string& alias = "main")
    {
        auto store = storeWithPse(pse());
        store->createNewKey(alias, 7, GOST_R_3410_2012_256, PARAMS_OID, "", PASSWORD);
        return store;
    }

    // A certificate made by OpenSSL with the serial, DER.
    zs::Bytes opensslCertificate(const std::string& serial) const
    {
        const std::string out = m_folder.file("made" + serial + ".der");
        int status = 0;
        testutil::run("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + m_folder.file("made.key") +
                          "' -subj /CN=made -days 2 -set_serial " + serial + " -outform DER -out '" + out +
                          "' 2>/dev/null",
                      &status);
        if (status != 0) {
            throw std::runtime_error("openssl req failed");
        }
        return readAll(out);
    }
};

} // namespace

TEST_F(CryptoComStoreTest, ConstructionAndPseFiles)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    // Without the flag a folder lacking rand.opq is refused with code 101.
    auto store = storeWithPse(pse());
    const auto files = snapshot(pse());
    for (const std::string& name : PSE_FILES) {
        EXPECT_FALSE(files.at(name).empty()) << name;
    }
    EXPECT_NO_THROW(CryptoComStore(pse(), true));
    EXPECT_EQ(snapshot(pse()), files);

    std::filesystem::copy(pse(), pse("norand"), std::filesystem::copy_options::recursive);
    std::filesystem::remove(pse("norand") + "/rand.opq");
    try {
        CryptoComStore opened(pse("norand"), false);
        ADD_FAILURE() << "opened without rand.opq";
    } catch (const ccom::ctx::PseNotInitialized& error) {
        EXPECT_EQ(error.code(), 101);
    }
    EXPECT_THROW(CryptoComStore(pse("missing"), false), filesys::ReadFolderError);

    // Keys: the first file of "/keys/" whatever its name; no "/keys/" folder fails every listing.
    EXPECT_TRUE(store->getKeysList().empty());
    filesys::writeFile(pse() + "/keys/one", zs::Bytes{'1'});
    filesys::writeFile(pse() + "/keys/two.key", zs::Bytes{'2'});
    const auto keys = store->getKeysList();
    ASSERT_EQ(keys.size(), 1U);
    const std::string alias = keys.begin()->second->alias();
    EXPECT_TRUE(alias == "one" || alias == "two.key") << alias;
    std::filesystem::remove_all(pse() + "/keys");
    EXPECT_THROW(store->getKeysList(), filesys::ReadFolderError);
    EXPECT_THROW(store->createNewKey("k", 1, GOST_R_3410_2012_256, PARAMS_OID, "", PASSWORD),
                 filesys::ReadFolderError);
    std::filesystem::create_directory(pse() + "/keys");

    // The instance holds this PSE: loading it again reads the files and writes nothing.
    const int reads = m_standIn.calls("CCOM_PSERead");
    store->initKeyContainer();
    EXPECT_EQ(m_standIn.calls("CCOM_PSERead"), reads);
    EXPECT_EQ(snapshot(pse()), files);

    // After another folder's PSE it is loaded again, and rand.opq and masks.db3 are rewritten.
    auto other = storeWithPse(pse("other"));
    const ino_t mk = inode(pse() + "/mk.db3");
    const ino_t rand = inode(pse() + "/rand.opq");
    const ino_t masks = inode(pse() + "/masks.db3");
    EXPECT_FALSE(store->needInitRND());
    EXPECT_EQ(inode(pse() + "/mk.db3"), mk);
    EXPECT_NE(inode(pse() + "/rand.opq"), rand);
    EXPECT_NE(inode(pse() + "/masks.db3"), masks);
}

TEST_F(CryptoComStoreTest, RandomInitialisationBy34Library)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    CryptoComStore store(pse(), true);
    EXPECT_TRUE(store.needInitRND());
    EXPECT_TRUE(snapshot(pse()).empty()); // the 3.4 library needs key presses first
    store.initRND(keyPress);
    EXPECT_FALSE(store.needInitRND());

    // The library refuses the folder's PSE (it must load it again after another folder's).
    auto other = storeWithPse(pse("other"));
    m_standIn.failNext("CCOM_PSERead", 4);
    EXPECT_TRUE(store.needInitRND());
    (void)storeWithPse(pse("third"));
    m_standIn.failNext("CCOM_PSERead", 1);
    try {
        (void)store.needInitRND();
        ADD_FAILURE() << "code 1 answered";
    } catch (const CryptoComError& error) {
        EXPECT_EQ(error.code(), 1);
    }

    // An empty kek.opq is an incomplete PSE.
    filesys::writeFile(pse() + "/kek.opq", zs::Bytes{});
    EXPECT_THROW(store.initKeyContainer(), ccom::ctx::PseNotInitialized);
    EXPECT_TRUE(store.needInitRND());
}

TEST_F(CryptoComStoreTest, RandomInitialisationBy35LibraryWritesPseItself)
{
    ASSERT_TRUE(defaultInstanceIs("ccom35"));
    CryptoComStore store(pse(), true);
    EXPECT_FALSE(store.needInitRND());
    const auto files = snapshot(pse());
    for (const std::string& name : PSE_FILES) {
        EXPECT_FALSE(files.at(name).empty()) << name;
    }

    auto other = storeWithPse(pse("other"));
    m_standIn.failNext("CCOM_PSERead", 4);
    EXPECT_FALSE(store.needInitRND());
    EXPECT_NE(snapshot(pse()).at("mk.db3"), files.at("mk.db3")); // a new PSE
    EXPECT_NO_THROW(store.initKeyContainer());
}

TEST_F(CryptoComStoreTest, PseIsNeverRegeneratedOverAKey)
{
    ASSERT_TRUE(defaultInstanceIs("ccom35"));
    auto store = storeWithKey();
    auto other = storeWithPse(pse("other"));
    const auto files = snapshot(pse());

    m_standIn.failNext("CCOM_PSERead", 4);
    EXPECT_THROW(store->needInitRND(), ccom::ctx::PseNotInitialized);
    EXPECT_EQ(snapshot(pse()), files);

    filesys::writeFile(pse() + "/kek.opq", zs::Bytes{});
    const auto damaged = snapshot(pse());
    EXPECT_THROW(store->needInitRND(), ccom::ctx::PseNotInitialized);
    EXPECT_THROW(store->initRND(nullptr), ccom::ctx::PseNotInitialized);
    EXPECT_EQ(snapshot(pse()), damaged);

    // The key still opens once its PSE file is back.
    filesys::writeFile(pse() + "/kek.opq", files.at("kek.opq"));
    CryptoComStore reopened(pse(), false);
    const auto key = onlyKey(reopened);
    reopened.setKeyPassword(key, PASSWORD);
    EXPECT_FALSE(reopened.getPublicKey(key).empty());
}

TEST_F(CryptoComStoreTest, PseFilesWrittenInOrderEachWhole)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    // A target that cannot be replaced stops the sequence there: the files before it are new,
    // those after it untouched.
    for (size_t blocked = 0; blocked < PSE_FILES.size(); ++blocked) {
        SCOPED_TRACE(PSE_FILES[blocked]);
        const std::string folder = pse("order" + std::to_string(blocked));
        CryptoComStore store(folder, true);
        ASSERT_TRUE(std::filesystem::create_directory(folder + "/" + PSE_FILES[blocked]));
        EXPECT_THROW(store.initRND(keyPress), filesys::WriteFileError);
        for (size_t i = 0; i < PSE_FILES.size(); ++i) {
            const std::string path = folder + "/" + PSE_FILES[i];
            if (i < blocked) {
                EXPECT_FALSE(readAll(path).empty()) << PSE_FILES[i];
            } else if (i > blocked) {
                EXPECT_FALSE(std::filesystem::exists(path)) << PSE_FILES[i];
            }
        }
        // No temporary file is left behind.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            EXPECT_NE(entry.path().filename().string().rfind(".mvtmp", 0), 0U) << entry.path();
        }
    }
}

TEST(CryptoComStoreAlias, PrepareAlias)
{
    const struct
    {
        const char* alias;
        const char* name;
    } accepted[] = {{"main", "main.key"}, {"main.key", "main.key"}, {"a.key.old", "a.key.old"},
                    {"", ".key"},         {"..key", "..key"},       {"ключ", "ключ.key"}};
    for (const auto& c : accepted) {
        EXPECT_EQ(CryptoComStore::prepareAlias(c.alias), c.name) << c.alias;
    }
    for (const std::string& alias :
         std::vector<std::string>{"../x", "a/b", "a\\b", "/abs", ".", "..", std::string("a\0b", 3)}) {
        EXPECT_THROW(CryptoComStore::prepareAlias(alias), std::invalid_argument) << alias;
    }
}

TEST_F(CryptoComStoreTest, KeyLifeSignedAndCheckedByOpenssl)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    auto store = storeWithKey();
    ASSERT_EQ(store->getKeys().size(), 1U);
    const auto created = store->getKeys().begin()->second; // as createNewKey made it
    EXPECT_EQ(created->alias(), "main.key");
    EXPECT_EQ(created->systemId(), 7);
    EXPECT_EQ(created->signAlgorithm(), GOST_R_3410_2012_256);
    EXPECT_TRUE(exists(pse() + "/keys/main.key"));

    const auto files = snapshot(pse());
    try {
        store->createNewKey("second", 7, GOST_R_3410_2012_256, PARAMS_OID, "", PASSWORD);
        ADD_FAILURE() << "second key made";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), cp::localization.get("CP-012002"));
    }
    EXPECT_EQ(snapshot(pse()), files);

    // Without a certificate a listed key has neither algorithm nor parameter set.
    CryptoComStore bare(pse(), false);
    EXPECT_EQ(onlyKey(bare)->signAlgorithm(), AlgorithmId());
    EXPECT_TRUE(onlyKey(bare)->algParamsOid().empty());
    EXPECT_EQ(created->algParamsOid(), PARAMS_OID);

    // A fresh store knows no password: the key stays unusable until the right one is set.
    const zs::Bytes user = readAll(x509Data("gost2012_256_a.der"));
    store->importUserCertificate(created, user);
    CryptoComStore opened(pse(), false);
    const auto key = onlyKey(opened);
    EXPECT_EQ(key->alias(), "main.key");
    EXPECT_EQ(key->signAlgorithm(), X509(user).signAlgorithm());
    EXPECT_THROW(opened.sign(key, {{'a'}}, false), PasswordRequired);
    EXPECT_THROW(opened.setKeyPassword(key, L"wrong"), InvalidPassword);
    EXPECT_THROW(opened.sign(key, {{'a'}}, false), PasswordRequired);
    opened.setKeyPassword(key, PASSWORD);
    const std::vector<zs::Bytes> messages = {{'o', 'n', 'e'}, {'t', 'w', 'o'}, {'t', 'h', 'r', 'e', 'e'}};
    const std::vector<zs::Bytes> signatures = opened.sign(key, messages, false);
    ASSERT_EQ(signatures.size(), 3U);
    const zs::Bytes publicKey = opened.getPublicKey(key);
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(opensslVerifies(m_folder, messages[i], signatures[i], publicKey));
        EXPECT_FALSE(opensslVerifies(m_folder, messages[(i + 1) % 3], signatures[i], publicKey));
        EXPECT_TRUE(opened.verifySign(messages[i], signatures[i], publicKey, GOST_R_3410_2012_256, PARAMS_OID,
                                      false));
    }
    zs::Bytes tampered = signatures[0];
    tampered[5] ^= 1;
    EXPECT_FALSE(
        opened.verifySign(messages[0], tampered, publicKey, GOST_R_3410_2012_256, PARAMS_OID, false));

    // A new password re-protects the key file.
    store->changeKeyPass(created, L"new password");
    CryptoComStore again(pse(), false);
    const auto reread = onlyKey(again);
    EXPECT_THROW(again.setKeyPassword(reread, PASSWORD), InvalidPassword);
    again.setKeyPassword(reread, L"new password");
}

// Two folders share the library's one PSE and one loaded key: signing in both at once must
// still sign each message with its own folder's key.
TEST_F(CryptoComStoreTest, ConcurrentSigningInTwoFoldersOfOneLibrary)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    struct Folder
    {
        std::unique_ptr<CryptoComStore> store;
        KeyStore::KeyPtr key;
        zs::Bytes publicKey;
        std::vector<zs::Bytes> signatures;
    };
    std::vector<Folder> folders(2);
    for (size_t i = 0; i < folders.size(); ++i) {
        Folder& folder = folders[i];
        folder.store = storeWithPse(pse("pse" + std::to_string(i)));
        folder.store->createNewKey("main", 7, GOST_R_3410_2012_256, PARAMS_OID, "", PASSWORD);
        folder.key = folder.store->getKeys().begin()->second;
        folder.publicKey = folder.store->getPublicKey(folder.key);
    }
    ASSERT_NE(folders[0].publicKey, folders[1].publicKey);

    // Several documents per call, as group signing sends them: the other folder's key may be
    // loaded while one call is still signing.
    std::vector<zs::Bytes> documents;
    for (uint8_t n = 0; n < 64; ++n) {
        documents.push_back({'p', 'a', 'y', n});
    }
    constexpr int ROUNDS = 4;
    // Each round both threads start signing together.
    std::barrier start(static_cast<std::ptrdiff_t>(folders.size()));
    std::vector<std::thread> threads;
    for (Folder& folder : folders) {
        threads.emplace_back([&folder, &documents, &start] {
            for (int round = 0; round < ROUNDS; ++round) {
                start.arrive_and_wait();
                const auto signatures = folder.store->sign(folder.key, documents, false);
                folder.signatures.insert(folder.signatures.end(), signatures.begin(), signatures.end());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Folder& folder : folders) {
        ASSERT_EQ(folder.signatures.size(), ROUNDS * documents.size());
        for (size_t i = 0; i < folder.signatures.size(); ++i) {
            ASSERT_TRUE(folder.store->verifySign(documents[i % documents.size()], folder.signatures[i],
                                                 folder.publicKey, GOST_R_3410_2012_256, PARAMS_OID, false))
                << i;
        }
    }
    EXPECT_TRUE(opensslVerifies(m_folder, documents.back(), folders[1].signatures.back(), folders[1].publicKey));
}

TEST_F(CryptoComStoreTest, ChangeKeyAliasKeepsTheKeySafe)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    auto store = storeWithKey();
    const auto key = onlyKey(*store);
    store->importUserCertificate(key, readAll(x509Data("gost2012_256_a.der")));
    const zs::Bytes keyFile = readAll(pse() + "/keys/main.key");

    // Same file name: nothing happens (the key file must not be removed).
    store->changeKeyAlias(key, "main");
    store->changeKeyAlias(key, "main.key");
    EXPECT_EQ(readAll(pse() + "/keys/main.key"), keyFile);

    // Refusals change no file.
    const auto files = snapshot(m_folder.path());
    for (const char* alias : {"../x", "a/b", ".."}) {
        EXPECT_THROW(store->changeKeyAlias(key, alias), std::invalid_argument) << alias;
    }
    filesys::writeFile(pse() + "/keys/taken.key", zs::Bytes{'t'});
    EXPECT_THROW(store->changeKeyAlias(key, "taken"), KeyAliasAlreadyExist);
    CryptoComStore fresh(pse(), false);
    EXPECT_THROW(fresh.changeKeyAlias(key, "new"), PasswordRequired);
    std::filesystem::remove(pse() + "/keys/taken.key");
    EXPECT_EQ(snapshot(m_folder.path()), files);

    store->changeKeyAlias(key, "new");
    EXPECT_EQ(readAll(pse() + "/keys/new.key"), keyFile);
    EXPECT_FALSE(exists(pse() + "/keys/main.key"));
    EXPECT_FALSE(store->getCachedPassword("new.key").empty());
    EXPECT_THROW(store->getCachedPassword("main.key"), PasswordRequired);
    const auto renamed = onlyKey(*store);
    EXPECT_EQ(renamed->alias(), "new.key");
    EXPECT_EQ(store->sign(renamed, {{'x'}}, false).size(), 1U);
}

TEST_F(CryptoComStoreTest, DeleteKeyKeepsPse)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    auto store = storeWithKey();
    const auto key = onlyKey(*store);
    store->importUserCertificate(key, readAll(x509Data("gost2012_256_a.der")));
    store->importCertificate(readAll(x509Data("rsa_v3.der")), CERT_OTHER);

    CryptoComStore fresh(pse(), false);
    EXPECT_THROW(fresh.deleteKey(onlyKey(fresh)), PasswordRequired);
    EXPECT_TRUE(exists(pse() + "/keys/main.key"));

    const auto before = snapshot(pse());
    store->deleteKey(key);
    const auto after = snapshot(pse());
    EXPECT_EQ(after.count("keys/main.key"), 0U);
    EXPECT_EQ(after.count("cert.pem"), 0U);
    EXPECT_EQ(after.count("008F0102.pem"), 1U);
    for (const std::string& name : PSE_FILES) {
        EXPECT_EQ(after.at(name), before.at(name)) << name;
    }
    EXPECT_TRUE(store->getKeysList().empty());
    store->createNewKey("again", 1, GOST_R_3410_2012_256, PARAMS_OID, "", PASSWORD);
    EXPECT_EQ(onlyKey(*store)->alias(), "again.key");
}

TEST_F(CryptoComStoreTest, CertificateFiles)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    auto store = storeWithKey();
    CryptoComStore fresh(pse(), false);

    // Serial 193 is the INTEGER 00 C1.
    const zs::Bytes other = opensslCertificate("193");
    EXPECT_EQ(store->importCertificate(other, CERT_OTHER), (zs::Bytes{0x00, 0xC1}));
    const std::string written = pse() + "/00C1.pem";
    ASSERT_TRUE(exists(written));
    EXPECT_EQ(testutil::run("openssl x509 -in '" + written + "' -noout -serial"), "serial=C1\n");
    const auto listed = store->certificateList(CERT_OTHER);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].id(), (zs::Bytes{0x00, 0xC1}));
    EXPECT_EQ(listed[0].data(), other);
    store->deleteCertificate(listed[0].id(), CERT_OTHER);
    EXPECT_FALSE(exists(written));

    // The user certificate.
    const zs::Bytes user = readAll(x509Data("gost2012_256_a.der"));
    EXPECT_EQ(store->importCertificate(user, CERT_USER),
              zs::Bytes({'/', 'c', 'e', 'r', 't', '.', 'p', 'e', 'm'}));
    EXPECT_EQ(testutil::run("openssl x509 -in '" + pse() + "/cert.pem' -noout -serial"), "serial=1234\n");
    EXPECT_THROW(fresh.findCertificateByKey(nullptr), CertificateNotFound); // key list never loaded
    const auto key = fresh.findKeyByCertificate({}, false);
    EXPECT_EQ(key->alias(), "main.key");
    EXPECT_EQ(fresh.findCertificateByKey(nullptr).data(), user);
    EXPECT_EQ(key->algParamsOid(), X509(user).gost3410ParamsOid());
    EXPECT_EQ(key->signAlgorithm(), X509(user).signAlgorithm());
    store->deleteCertificate({0x55}, CERT_USER);
    EXPECT_FALSE(exists(pse() + "/cert.pem"));

    // One CA file: a second import replaces it.
    EXPECT_EQ(store->importCertificate(readAll(x509Data("crafted_v1.der")), CERT_AUTHORITY),
              (zs::Bytes{0x00, 0x8F}));
    EXPECT_EQ(store->importCertificate(other, CERT_AUTHORITY), (zs::Bytes{0x00, 0xC1}));
    EXPECT_EQ(testutil::run("openssl x509 -in '" + pse() + "/cacert.pem' -noout -serial"), "serial=C1\n");
    store->deleteCertificate({}, CERT_AUTHORITY);
    EXPECT_FALSE(exists(pse() + "/cacert.pem"));

    // Refusals write nothing.
    const auto files = snapshot(pse());
    for (const int type : {4, -1}) {
        for (const auto& call :
             {std::function<void()>([&] { store->importCertificate(other, CertType(type)); }),
              std::function<void()>([&] { store->deleteCertificate({0x01}, CertType(type)); })}) {
            try {
                call();
                ADD_FAILURE() << "type " << type << " accepted";
            } catch (const std::invalid_argument& error) {
                EXPECT_EQ(std::string(error.what()), cp::localization.get("CP-012003"));
            }
        }
    }
    EXPECT_ANY_THROW(store->importCertificate({0x30, 0x03, 0x02, 0x01, 0x01}, CERT_OTHER));
    // A certificate only in the subfolder is not removed by an id.
    std::filesystem::create_directory(pse() + "/cert");
    filesys::writeFile(pse() + "/cert/00C1.pem", other);
    store->deleteCertificate({0x00, 0xC1}, CERT_OTHER);
    EXPECT_TRUE(exists(pse() + "/cert/00C1.pem"));
    std::filesystem::remove(pse() + "/cert/00C1.pem");
    EXPECT_EQ(snapshot(pse()), files);
}

TEST_F(CryptoComStoreTest, SelectableThroughFactories)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    installFileKeyStores();
    const auto created = crypto::createKeyStore(KEY_STORE_CRYPTOCOM, pse(), true);
    EXPECT_EQ(created->type(), KEY_STORE_CRYPTOCOM);
    EXPECT_EQ(created->id(), pse());
    EXPECT_EQ(created->cryptoType(), "ccom34");
    EXPECT_TRUE(std::filesystem::is_directory(pse() + "/keys"));
    EXPECT_THROW(crypto::createKeyStore(KEY_STORE_CRYPTOCOM, pse(), false), ccom::ctx::PseNotInitialized);
    EXPECT_THROW(created->setPin(L"1"), FunctionNotImplemented);
    EXPECT_THROW(created->setKeyExternalId(nullptr, 1), FunctionNotImplemented);
}

} // namespace filestore_cryptocomstore_test
