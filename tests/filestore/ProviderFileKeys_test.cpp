// Key management through the provider on a file key store against the CryptoCom stand-in: the
// file read back by a fresh store, and signatures of a renamed key checked by OpenSSL.

#include <gtest/gtest.h>

#include "common/CryptoProviderErrors.h"
#include "filestore/FileKeyStore.h"
#include "filestore/FileKeyStoreFactories.h"
#include "pki/Gost3410ECParams.h"
#include "provider/CryptoProviderRU.h"
#include "provider/KeyRecord.h"
#include "tests/filestore/FileKeyStoreFixture.h"

namespace filestore_providerfilekeys_test {

using namespace filestoretest;

namespace {

KeyInfo newKey(const std::string& alias, const std::string& paramsOid = PARAMS_OID)
{
    KeyInfo key;
    key.alias = alias;
    key.systemId = 7;
    key.signAlgorithmOid = GOST_R_3410_2012_256.oid().toString();
    key.algParamsOid = paramsOid;
    return key;
}

std::vector<std::string> aliasesInFile(const std::string& path)
{
    FileKeyStore store(path, false);
    std::vector<std::string> names;
    for (const auto& entry : store.getKeysList()) {
        names.push_back(entry.first);
    }
    return names;
}

} // namespace

TEST_F(FileStoreTest, KeyManagementThroughTheProvider)
{
    ASSERT_TRUE(defaultInstanceIs("ccom34"));
    installFileKeyStores();
    const std::string path = m_folder.file("provider.dat");
    CryptoProviderRU provider;
    provider.selectKeyStore(KEY_STORE_FILE, path, true);
    // Every new key uses up the generator's state: it is initialised again before each.
    const auto initRandom = [&] {
        for (int round = 0; provider.needInitRND(); ++round) {
            ASSERT_LT(round, 4);
            provider.initRND(keyPress);
        }
    };
    initRandom();
    provider.createNewKey(newKey(" first "), PASSWORD);
    KeyInfo info = provider.getKeyInfo();
    EXPECT_EQ("first", info.alias);
    EXPECT_EQ(7, info.systemId);
    EXPECT_EQ("ccom34", info.cryptoType);
    EXPECT_FALSE(info.cryptoName.empty());
    EXPECT_EQ(PARAMS_OID, info.algParamsOid);
    EXPECT_EQ(std::vector<std::string>{"first"}, aliasesInFile(path));

    // Refused before anything is written.
    const zs::Bytes file = readAll(path);
    EXPECT_THROW(provider.createNewKey(newKey("second", "1.2.643.7.1.2.1.2.1"), PASSWORD),
                 Gost3410ECParamsIncompatible);
    EXPECT_THROW(provider.createNewKey(newKey("fir\tst"), PASSWORD), InvalidKeyAlias);
    EXPECT_THROW(provider.createNewKey(newKey("first"), PASSWORD), KeyAliasAlreadyExist);
    EXPECT_EQ(readAll(path), file);

    initRandom();
    provider.createNewKey(newKey("second"), PASSWORD);
    ASSERT_EQ(2u, provider.getKeys().size());
    EXPECT_EQ("first", provider.setKey("first").alias);
    // Creation left the password cached; forgetting it asks for it again.
    EXPECT_FALSE(provider.getKeyInfo().loginRequired);
    provider.clearKeyCache();
    EXPECT_TRUE(provider.getKeyInfo().loginRequired);
    provider.setKeyPassword(PASSWORD);
    EXPECT_FALSE(provider.getKeyInfo().loginRequired);

    provider.setKeyExternalId(4242);
    EXPECT_THROW(provider.setKeyExternalId(1), KeyIdAlreadySet);
    provider.setKey("second");
    provider.setKeyPassword(PASSWORD);
    EXPECT_THROW(provider.setKeyExternalId(4242), KeyIdAlreadyExist);

    provider.setKey("first");
    EXPECT_THROW(provider.changeKeyAlias("first"), KeyAliasAlreadyExist);
    provider.changeKeyAlias("renamed");
    EXPECT_EQ((std::vector<std::string>{"renamed", "second"}), aliasesInFile(path));

    // A fresh store on the file sees the id and signs with the renamed key.
    FileKeyStore reread(path, false);
    const KeyStore::KeyPtr key = reread.findKeyByAlias("renamed", false);
    EXPECT_EQ(4242u, key->externalId());
    reread.setKeyPassword(key, PASSWORD);
    const zs::Bytes data = {'r', 'e', 'n', 'a', 'm', 'e', 'd'};
    const std::vector<zs::Bytes> signatures = reread.sign(key, {data}, false);
    ASSERT_EQ(1u, signatures.size());
    EXPECT_TRUE(opensslVerifies(m_folder, data, signatures[0], reread.getPublicKey(key)));

    provider.deleteKey();
    EXPECT_THROW(provider.getKeyInfo(), KeyNotFound);
    EXPECT_EQ(path, provider.getKeyStoreId());
    EXPECT_EQ(std::vector<std::string>{"second"}, aliasesInFile(path));
    provider.clearCache();
    provider.setKey("second");
    EXPECT_TRUE(provider.getKeyInfo().loginRequired);
}

} // namespace filestore_providerfilekeys_test
