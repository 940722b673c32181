#include "provider/KeyStoreFactories.h"

#include <gtest/gtest.h>

#include <string>

#include "common/CryptoProviderErrors.h"
#include "tests/provider/StubKeyStore.h"

namespace provider_keystorefactories_test {

// The table hands the selection parameter and flag to the type's factory, lets its errors through,
// and refuses a type without one. KEY_STORE_CAPI is used: no layer registers it.
TEST(KeyStoreFactories, RegisterCreateAndRemove)
{
    std::string seenParameter;
    bool seenCreate = false;
    crypto::registerKeyStoreFactory(KEY_STORE_CAPI, [&](std::string_view parameter, bool create) {
        seenParameter = parameter;
        seenCreate = create;
        if (parameter == "bad") {
            throw KeyNotFound();
        }
        auto store = std::make_shared<StubKeyStore>();
        store->setId(parameter);
        return std::shared_ptr<KeyStore>(store);
    });
    EXPECT_TRUE(crypto::hasKeyStoreFactory(KEY_STORE_CAPI));
    const auto store = crypto::createKeyStore(KEY_STORE_CAPI, "folder/name", true);
    EXPECT_EQ(store->id(), "folder/name");
    EXPECT_EQ(seenParameter, "folder/name");
    EXPECT_TRUE(seenCreate);
    EXPECT_THROW(crypto::createKeyStore(KEY_STORE_CAPI, "bad", false), KeyNotFound);
    EXPECT_FALSE(seenCreate);

    crypto::registerKeyStoreFactory(KEY_STORE_CAPI, nullptr);
    EXPECT_FALSE(crypto::hasKeyStoreFactory(KEY_STORE_CAPI));
    EXPECT_THROW(crypto::createKeyStore(KEY_STORE_CAPI, "folder/name", true), KeyStoreNotSelected);
}

} // namespace provider_keystorefactories_test
