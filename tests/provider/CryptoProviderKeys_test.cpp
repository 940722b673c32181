#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "pki/AlgorithmIds.h"
#include "pki/Gost3410ECParams.h"
#include "provider/CryptoEngine.h"
#include "provider/CryptoProviderRU.h"
#include "tests/provider/StubKeyStore.h"

namespace provider_cryptoproviderkeys_test {

namespace {

const std::string PARAMS_A = "1.2.643.2.2.35.1";
const std::string PARAMS_512_A = "1.2.643.7.1.2.1.2.1";

// A store whose keys live in a map standing for the device: the key list is re-read from it, and
// every change is counted.
class MemoryKeyStore : public StubKeyStore
{
public:
    explicit MemoryKeyStore(KeyStoreType kind = KEY_STORE_FILE) : m_type(kind) {}

    KeyStoreType type() override { return m_type; }

    void updateKeysInfo() override
    {
        clearKeysList();
        for (const auto& entry : m_device) {
            addKeyRecord(entry.second);
        }
    }

    void createNewKey(std::string_view alias, uint16_t systemId, const AlgorithmId& signAlgorithm,
                      std::string_view paramsOid, std::string_view cryptoType,
                      const std::wstring& password) override
    {
        ++created;
        lastPassword = password;
        // A store that names its new key itself and takes the key's name as its own id.
        const std::string name = m_namesKeysItself ? "named by the store" : std::string(alias);
        put(name, signAlgorithm, paramsOid, cryptoType)->setSystemId(systemId);
        if (m_namesKeysItself) {
            setId(name);
        }
    }

    void changeKeyAlias(const KeyPtr& key, std::string_view newAlias) override
    {
        m_device.erase(key->alias());
        key->setAlias(newAlias);
        m_device[key->alias()] = key;
    }
    void setKeyExternalId(const KeyPtr& key, uint64_t id) override { key->setExternalId(id); }
    void setKeyPassword(const KeyPtr& key, const std::wstring& password) override
    {
        setCachedPassword(key->alias(), password);
    }
    void changeKeyPass(const KeyPtr&, const std::wstring& password) override { lastPassword = password; }
    void deleteKey(const KeyPtr& key) override
    {
        m_device.erase(key->alias());
        removeKeyRecord(key);
    }

    KeyPtr put(const std::string& alias, const AlgorithmId& algorithm = GOST_R_3410_2012_256,
               std::string_view paramsOid = PARAMS_A, std::string_view cryptoType = "ccom35")
    {
        auto key = std::make_shared<KeyRecord>(alias, algorithm, paramsOid, cryptoType, X509());
        m_device[alias] = key;
        return key;
    }
    void namesKeysItself() { m_namesKeysItself = true; }
    size_t size() const { return m_device.size(); }

    int created = 0;
    std::wstring lastPassword;

private:
    KeyStoreType m_type;
    bool m_namesKeysItself = false;
    std::map<std::string, KeyPtr> m_device;
};

class TestProvider : public CryptoProviderRU
{
public:
    void use(const std::string& id, const std::shared_ptr<KeyStore>& store)
    {
        store->setId(id);
        cacheKeyStore(id, store, true);
        setKeyStoreId(id);
    }
    bool cached(const std::string& id) const { return cachedKeyStore(id) != nullptr; }
    std::string alias() const { return currentKeyAlias(); }
};

template <typename Error, typename Call> std::string failure(Call&& call)
{
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other error: " << e.what();
        return {};
    }
    ADD_FAILURE() << "no error";
    return {};
}

class ProviderKeysTest : public ::testing::Test
{
protected:
    void SetUp() override { m_provider.use("store", m_store); }

    KeyInfo description(const std::string& alias, const std::string& paramsOid = PARAMS_A)
    {
        KeyInfo key;
        key.alias = alias;
        key.systemId = 3;
        key.signAlgorithmOid = GOST_R_3410_2012_256.oid().toString();
        key.algParamsOid = paramsOid;
        key.cryptoType = "ccom35";
        return key;
    }

    std::shared_ptr<MemoryKeyStore> m_store = std::make_shared<MemoryKeyStore>();
    TestProvider m_provider;
};

TEST(ProviderKeysFreshTest, NothingSelected)
{
    TestProvider provider;
    EXPECT_EQ(KeyStoreNotSelected().what(), failure<KeyStoreNotSelected>([&] { provider.getKeys(); }));
    // The key is looked up before the store.
    failure<KeyNotSelected>([&] { provider.getKeyInfo(); });
    failure<EmptyKeyAlias>([&] { provider.setKey(""); });
    failure<EmptyExtKeyId>([&] { provider.setKeyExternalId(0); });
    provider.clearKeyCache();
    provider.clearKeyStoreCache();
    provider.clearCache();
}

TEST_F(ProviderKeysTest, ListsSelectsAndDescribesKeys)
{
    m_store->put("b");
    m_store->put("a")->setExternalId(77);
    m_store->put("no name", GOST_R_3410_2012_256, "1.2.3.4");
    failure<KeyNotSelected>([&] { m_provider.getKeyInfo(); });
    m_provider.clearKeyCache();

    const std::vector<KeyInfo> keys = m_provider.getKeys();
    ASSERT_EQ(3u, keys.size());
    EXPECT_EQ("a", keys[0].alias);
    EXPECT_EQ(77u, keys[0].id);
    EXPECT_EQ("1.2.643.7.1.1.1.1", keys[0].signAlgorithmOid);
    EXPECT_EQ(GOST_R_3410_2012_256.name(), keys[0].signAlgorithmName);
    EXPECT_EQ("1.2.643.7.1.1.2.2", keys[0].digestAlgorithmOid);
    EXPECT_EQ(PARAMS_A, keys[0].algParamsOid);
    EXPECT_FALSE(keys[0].algParamsName.empty());
    EXPECT_EQ(crypto::getName("ccom35"), keys[0].cryptoName);
    EXPECT_TRUE(keys[0].loginRequired);
    // An unknown parameter set still gives a description, named by its OID.
    EXPECT_EQ("no name", keys[2].alias);
    EXPECT_EQ("1.2.3.4", keys[2].algParamsName);

    EXPECT_EQ("b", m_provider.setKey("  b\t").alias);
    EXPECT_EQ("b", m_provider.alias());
    failure<KeyNotFound>([&] { m_provider.setKey("c"); });
    EXPECT_EQ("b", m_provider.alias());

    m_provider.setKeyPassword(L"secret");
    EXPECT_FALSE(m_provider.getKeyInfo().loginRequired);
    m_provider.clearKeyCache();
    EXPECT_TRUE(m_provider.getKeyInfo().loginRequired);
}

TEST_F(ProviderKeysTest, AliasRules)
{
    m_store->put("taken");
    struct Row
    {
        std::string alias;
        std::string expected; // empty: accepted
    };
    const std::string invalidUtf8 = InvalidKeyAlias({}).what();
    const Row rows[] = {
        {"with\ttab", InvalidKeyAlias("\t").what()},
        {"line\nfeed", ""},
        {"cr\rlf", ""},
        {"Ёлка «ключ»", ""},
        // Blanks and control characters at the ends are trimmed away first.
        {std::string("a\x01") + "b\x1f" + "c", InvalidKeyAlias("\x01").what()},
        {std::string("a\x1f") + "b\x01" + "c", InvalidKeyAlias("\x01").what()},
        {"del\x7f", InvalidKeyAlias("\x7f").what()},
        {"sign §", InvalidKeyAlias("§").what()},
        {"№ 1", invalidUtf8},
        {"quote \xe2\x80\x9c", invalidUtf8},
        {"bad \xc3", invalidUtf8},
        {"bad \xd0\xd0", invalidUtf8},
        // A NUL would cut the alias short where it is kept as a C string.
        {std::string("fir\0st", 6), invalidUtf8},
        {std::string("taken\0", 6), invalidUtf8},
        {"  taken ", KeyAliasAlreadyExist("taken").what()},
        {"   ", EmptyKeyAlias().what()},
    };
    for (const Row& row : rows) {
        const int before = m_store->created;
        try {
            m_provider.createNewKey(description(row.alias), L"p");
            EXPECT_EQ("", row.expected) << row.alias;
            EXPECT_EQ(before + 1, m_store->created) << row.alias;
        } catch (const std::exception& e) {
            EXPECT_EQ(row.expected, e.what()) << row.alias;
            EXPECT_EQ(before, m_store->created) << row.alias;
        }
    }
}

TEST_F(ProviderKeysTest, CreatedKeyBecomesCurrent)
{
    KeyInfo key = description(" new key ");
    key.digestAlgorithmOid = "ignored";
    m_provider.createNewKey(key, L"pass");
    EXPECT_EQ("new key", m_provider.alias());
    const KeyInfo current = m_provider.getKeyInfo();
    EXPECT_EQ("new key", current.alias);
    EXPECT_EQ(3, current.systemId);
    EXPECT_EQ(L"pass", m_store->lastPassword);
}

TEST_F(ProviderKeysTest, ParameterSetOfAnotherFamilyFailsBeforeTheAlias)
{
    // The alias is invalid too: the parameter set is reported, and nothing is created.
    failure<Gost3410ECParamsIncompatible>(
        [&] { m_provider.createNewKey(description("a\tb", PARAMS_512_A), L"p"); });
    failure<UnsupportedAlgorithm>([&] {
        KeyInfo key = description("a");
        key.signAlgorithmOid = "1.2.3";
        m_provider.createNewKey(key, L"p");
    });
    EXPECT_EQ(0, m_store->created);
    EXPECT_EQ(0u, m_store->size());
}

TEST_F(ProviderKeysTest, StoreThatNamesItsKeyIsFiledUnderItsNewId)
{
    m_store->namesKeysItself();
    m_provider.createNewKey(description("wanted"), L"p");
    EXPECT_EQ("named by the store", m_provider.getKeyStoreId());
    EXPECT_EQ("named by the store", m_provider.alias());
    EXPECT_FALSE(m_provider.cached("store"));
    EXPECT_TRUE(m_provider.cached("named by the store"));
    EXPECT_EQ("named by the store", m_provider.getKeyInfo().alias);
}

TEST_F(ProviderKeysTest, StoreThatNamesItsKeyWithOthersKeepsTheSelection)
{
    m_store->namesKeysItself();
    m_store->put("older");
    m_provider.createNewKey(description("wanted"), L"p");
    EXPECT_EQ("store", m_provider.getKeyStoreId());
    EXPECT_EQ("", m_provider.alias());
    EXPECT_EQ(2u, m_store->size());
}

TEST_F(ProviderKeysTest, RenameAndPasswordsNeedAChangeableKey)
{
    m_store->put("key");
    m_store->put("other");
    m_provider.setKey("key");
    failure<KeyAliasAlreadyExist>([&] { m_provider.changeKeyAlias("key"); });
    failure<KeyAliasAlreadyExist>([&] { m_provider.changeKeyAlias(" other"); });
    failure<InvalidKeyAlias>([&] { m_provider.changeKeyAlias(std::string("x\x02") + "y"); });
    failure<InvalidKeyAlias>([&] { m_provider.changeKeyAlias(std::string("other\0", 6)); });
    EXPECT_EQ("key", m_provider.alias());
    m_provider.changeKeyAlias(" renamed ");
    EXPECT_EQ("renamed", m_provider.alias());
    EXPECT_EQ("renamed", m_provider.getKeyInfo().alias);

    m_provider.changeKeyPassword(L"new");
    EXPECT_EQ(L"new", m_store->lastPassword);

    m_store->put("fixed")->setIsChangeable(false);
    m_provider.setKey("fixed");
    failure<AccessDenied>([&] { m_provider.changeKeyAlias("free"); });
    failure<AccessDenied>([&] { m_provider.changeKeyPassword(L"x"); });
    failure<AccessDenied>([&] { m_provider.setKeyExternalId(5); });
    failure<AccessDenied>([&] { m_provider.deleteKey(); });
    // Giving the password needs no permission.
    m_provider.setKeyPassword(L"x");
    EXPECT_EQ(3u, m_store->size());
}

TEST_F(ProviderKeysTest, ExternalIdIsSetOnceAndUnique)
{
    m_store->put("other")->setExternalId(42);
    m_store->put("key");
    failure<EmptyExtKeyId>([&] { m_provider.setKeyExternalId(0); });
    m_provider.setKey("key");
    EXPECT_EQ(m_provider.getKeyInfo().id, 0u);
    EXPECT_EQ(KeyIdAlreadyExist(42).what(),
              failure<KeyIdAlreadyExist>([&] { m_provider.setKeyExternalId(42); }));
    m_provider.setKeyExternalId(18446744073709551615ULL);
    EXPECT_EQ(18446744073709551615ULL, m_provider.getKeyInfo().id);
    failure<KeyIdAlreadySet>([&] { m_provider.setKeyExternalId(7); });
    failure<KeyIdAlreadySet>([&] { m_provider.setKeyExternalId(42); });
}

TEST_F(ProviderKeysTest, DeletedKeyIsGoneButStaysNamed)
{
    m_store->put("key");
    m_provider.setKey("key");
    m_provider.deleteKey();
    EXPECT_EQ("key", m_provider.alias());
    failure<KeyNotFound>([&] { m_provider.getKeyInfo(); });
    EXPECT_EQ("store", m_provider.getKeyStoreId());
    m_provider.clearKeyCache();
}

TEST(ProviderKeysContainerTest, DeletingTheKeyOfACryptoApiContainerForgetsTheStore)
{
    for (const KeyStoreType kind :
         {KEY_STORE_CRYPTOPRO, KEY_STORE_SIGNALCOM, KEY_STORE_VIPNET, KEY_STORE_CAPI}) {
        TestProvider provider;
        auto store = std::make_shared<MemoryKeyStore>(kind);
        store->put("key");
        provider.use("container", store);
        provider.setKey("key");
        provider.setKeyPassword(L"secret");
        provider.deleteKey();
        EXPECT_EQ("", provider.getKeyStoreId()) << kind;
        EXPECT_EQ("", provider.alias()) << kind;
        failure<KeyStoreNotSelected>([&] { provider.getKeys(); });
        EXPECT_FALSE(store->isKeyPasswordSet(
            std::make_shared<KeyRecord>("key", GOST_R_3410_2012_256, PARAMS_A, "ccom35", X509())));
    }
}

// A store whose cache clearing fails.
class FailingCacheStore : public MemoryKeyStore
{
public:
    void clearCache() override { throw KeyBlocked(); }
};

TEST(ProviderKeysCacheTest, ClearingNeverFails)
{
    TestProvider provider;
    auto failing = std::make_shared<FailingCacheStore>();
    auto good = std::make_shared<MemoryKeyStore>();
    good->put("k");
    good->setKeyPassword(good->findKeyByAlias("k", true), L"p");
    provider.use("b", good);
    provider.use("a", failing);
    provider.clearKeyStoreCache();
    // Map order: the failing store comes first, the one after it keeps its cache.
    provider.clearCache();
    EXPECT_TRUE(good->isKeyPasswordSet(good->findKeyByAlias("k", true)));

    provider.use("b", good);
    provider.setKey("k");
    provider.clearKeyStoreCache();
    EXPECT_FALSE(good->isKeyPasswordSet(good->findKeyByAlias("k", true)));
}

} // namespace

} // namespace provider_cryptoproviderkeys_test
