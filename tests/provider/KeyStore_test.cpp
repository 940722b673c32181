#include "provider/KeyStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/PublicKey.h"
#include "pki/X509.h"
#include "provider/DigestEngine.h"
#include "provider/KeyRecord.h"
#include "tests/provider/StubKeyStore.h"

namespace provider_keystore_test {

namespace {

// A store whose "device" is a list of aliases; updateKeysInfo copies it into the key list and counts.
class TestStore : public StubKeyStore
{
public:
    explicit TestStore(KeyStoreType storeType = KEY_STORE_FILE) : m_type(storeType) {}

    std::vector<std::string> device;
    int refreshes = 0;

    std::string cryptoType() override { return "ccom35"; }
    KeyStoreType type() override { return m_type; }
    void updateKeysInfo() override
    {
        ++refreshes;
        clearKeysList();
        uint64_t externalId = 100;
        for (const auto& alias : device) {
            auto key = makeKey(alias);
            key->setExternalId(externalId++);
            addKeyRecord(key);
        }
    }

    static KeyPtr makeKey(const std::string& alias)
    {
        return std::make_shared<KeyRecord>(alias, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                           "1.2.643.7.1.2.1.1.1", "ccom35", X509());
    }

private:
    KeyStoreType m_type;
};

class KeyStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { cp::localization.setLanguage(Language::ENGLISH); }
};

TEST_F(KeyStoreTest, AliasNormalForm)
{
    struct Case
    {
        std::string stored;
        std::string searched;
        KeyStoreType type;
        bool found;
    };
    const Case cases[] = {
        {"a/b", "ab", KEY_STORE_FILE, true},
        {"ab", "a/b", KEY_STORE_FILE, true},
        {"a\\b", "a/b", KEY_STORE_FILE, true},
        {"ab", "a\\b", KEY_STORE_FILE, true},
        {"a\tb", "atb", KEY_STORE_FILE, true}, // TAB compares as the letter t
        {"a\nb", "anb", KEY_STORE_FILE, true}, // LF as n
        {"a\rb\fc\bd", "arbfcbd", KEY_STORE_FILE, true},
        {"a\tb", "a b", KEY_STORE_FILE, false},
        {"a\"b", "a\"b", KEY_STORE_FILE, true}, // quotes stay
        {"a\"b", "ab", KEY_STORE_FILE, false},
        {"Key", "key", KEY_STORE_FILE, false},  // case is significant
        {" key", "key", KEY_STORE_FILE, false}, // no trimming
        {"k1", "k1.key.bak", KEY_STORE_CRYPTOCOM, true},
        {"k1.key.bak", "k1", KEY_STORE_CRYPTOCOM, true},
        {"k1.key", "k1.key.old", KEY_STORE_CRYPTOCOM, true},
        {"k1", "k1.key.bak", KEY_STORE_FILE, false},
        {"k1", "k1.key.bak", KEY_STORE_TOKEN, false},
        {"k1", "k1.KEY", KEY_STORE_CRYPTOCOM, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + " <- " + c.searched);
        TestStore store(c.type);
        store.device = {c.stored};
        store.updateKeysInfo();
        if (c.found) {
            EXPECT_EQ(store.findKeyByAlias(c.searched, true)->alias(), c.stored);
        } else {
            EXPECT_THROW(store.findKeyByAlias(c.searched, true), KeyNotFound);
        }
    }
}

TEST_F(KeyStoreTest, FirstMatchInAliasOrder)
{
    TestStore store;
    store.device = {"b/x", "a/b", "ab"};
    store.updateKeysInfo();
    EXPECT_EQ(store.findKeyByAlias("ab", true)->alias(), "a/b"); // "a/b" sorts before "ab"
}

TEST_F(KeyStoreTest, RefreshRule)
{
    TestStore store;
    store.device = {"old"};
    store.updateKeysInfo();
    store.refreshes = 0;

    // Found in the cached list: no refresh.
    EXPECT_EQ(store.findKeyByAlias("old", true)->alias(), "old");
    EXPECT_EQ(store.refreshes, 0);

    // Added behind the list's back: a miss refreshes once and then finds.
    store.device.push_back("new");
    EXPECT_EQ(store.findKeyByAlias("new", true)->alias(), "new");
    EXPECT_EQ(store.refreshes, 1);

    // Without the cache flag the list is refreshed first; a miss is KeyNotFound at once.
    store.refreshes = 0;
    EXPECT_THROW(store.findKeyByAlias("absent", false), KeyNotFound);
    EXPECT_EQ(store.refreshes, 1);

    // With the flag, a miss refreshes exactly once before failing.
    store.refreshes = 0;
    EXPECT_THROW(store.findKeyByAlias("absent", true), KeyNotFound);
    EXPECT_EQ(store.refreshes, 1);

    // Same rule by external id.
    store.refreshes = 0;
    store.device.push_back("third");
    EXPECT_EQ(store.findKeyById(102, true)->alias(), "third");
    EXPECT_EQ(store.refreshes, 1);
    EXPECT_THROW(store.findKeyById(999, false), KeyNotFound);
    EXPECT_EQ(store.refreshes, 2);
}

TEST_F(KeyStoreTest, EmptyAliases)
{
    TestStore store;
    EXPECT_THROW(store.findKeyByAlias("", true), EmptyKeyAlias);
    EXPECT_EQ(store.refreshes, 0);
    EXPECT_THROW(store.addKeyRecord(TestStore::makeKey("")), EmptyKeyAlias);

    // A blank alias is an alias like any other.
    store.addKeyRecord(TestStore::makeKey(" "));
    EXPECT_EQ(store.findKeyByAlias(" ", true)->alias(), " ");
}

TEST_F(KeyStoreTest, KeyListOperations)
{
    TestStore store;
    auto first = TestStore::makeKey("k");
    auto second = TestStore::makeKey("k");
    store.addKeyRecord(first);
    store.addKeyRecord(second); // replaces the record under the same alias
    ASSERT_EQ(store.getKeys().size(), 1u);
    EXPECT_EQ(store.getKeys().at("k"), second);

    store.removeKeyRecord(first); // by alias
    EXPECT_TRUE(store.getKeys().empty());
    EXPECT_NO_THROW(store.removeKeyRecord(first));

    store.device = {"x", "y"};
    EXPECT_EQ(store.getKeysList().size(), 2u);
    EXPECT_EQ(store.refreshes, 1);
}

TEST_F(KeyStoreTest, PinCache)
{
    TestStore store;
    store.setId("token-1");
    EXPECT_THROW(store.getCachedPin(), PinRequired);

    store.setCachedPin(L"1234");
    EXPECT_EQ(store.getCachedPin(), L"1234");

    store.setIsUserPinDefault(true);
    EXPECT_EQ(store.getCachedPin(), L"59036142");
    store.setCachedPin(L"5678"); // clears the default mark
    EXPECT_FALSE(store.isUserPinDefault());
    EXPECT_EQ(store.getCachedPin(), L"5678");

    // The entry belongs to the store id.
    store.setId("token-2");
    EXPECT_THROW(store.getCachedPin(), PinRequired);
    store.setId("token-1");
    store.deleteCachedPin();
    EXPECT_THROW(store.getCachedPin(), PinRequired);

    // Default mark without any cached PIN.
    store.setIsUserPinDefault(true);
    EXPECT_EQ(store.getCachedPin(), L"59036142");
}

TEST_F(KeyStoreTest, PasswordCache)
{
    TestStore store;
    const std::wstring longPassword(70, L'\x416'); // longer than the mask
    store.setCachedPassword("  key one\t", longPassword);
    EXPECT_EQ(store.getCachedPassword("key one"), longPassword);
    EXPECT_EQ(store.getCachedPassword(" key one "), longPassword);
    EXPECT_TRUE(store.isKeyPasswordSet(TestStore::makeKey("key one")));
    EXPECT_TRUE(store.isKeyPasswordSet(TestStore::makeKey(" key one ")));
    EXPECT_FALSE(store.isKeyPasswordSet(TestStore::makeKey("Key one")));

    store.setCachedPassword("empty", L"");
    EXPECT_EQ(store.getCachedPassword("empty"), L"");

    try {
        store.getCachedPassword("  unknown ");
        ADD_FAILURE() << "no exception";
    } catch (const PasswordRequired& e) {
        EXPECT_EQ(e.alias(), "  unknown "); // the untrimmed name
    }

    store.deleteCachedPassword(" key one");
    EXPECT_THROW(store.getCachedPassword("key one"), PasswordRequired);

    store.setCachedPassword("k", L"secret");
    store.forgetKey(TestStore::makeKey(" k "));
    EXPECT_FALSE(store.isKeyPasswordSet(TestStore::makeKey("k")));
}

TEST_F(KeyStoreTest, ClearCache)
{
    TestStore empty;
    EXPECT_NO_THROW(empty.clearCache());

    TestStore store;
    store.setId("id");
    store.setHasPinCode(true);
    store.device = {"a"};
    store.updateKeysInfo();
    store.setCachedPin(L"1");
    store.setCachedPassword("a", L"2");
    store.clearCache();
    EXPECT_TRUE(store.getKeys().empty());
    EXPECT_THROW(store.getCachedPin(), PinRequired);
    EXPECT_THROW(store.getCachedPassword("a"), PasswordRequired);
    EXPECT_EQ(store.id(), "id");
    EXPECT_TRUE(store.hasPinCode());
    // The mask stays: new entries work.
    store.setCachedPin(L"3");
    EXPECT_EQ(store.getCachedPin(), L"3");
}

TEST_F(KeyStoreTest, OptionalOperationsAreNotImplemented)
{
    TestStore store;
    auto key = TestStore::makeKey("k");
    EXPECT_THROW(store.createNewRsaKey("k", 1, L"p", 2048), FunctionNotImplemented);
    EXPECT_THROW(store.initRND(nullptr), FunctionNotImplemented);
    EXPECT_THROW(store.importCertificateCrl({1}), FunctionNotImplemented);
    EXPECT_THROW(store.getRsaPublicKey(key), FunctionNotImplemented);
    EXPECT_THROW(store.rsaSign(key, {{1}}, {SHA_256}), FunctionNotImplemented);
    EXPECT_FALSE(store.needInitRND());
    EXPECT_EQ(store.defaultUserPin(), L"59036142");
}

} // namespace

} // namespace provider_keystore_test
