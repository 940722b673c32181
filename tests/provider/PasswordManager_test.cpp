#include "provider/PasswordManager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/CryptoProviderErrors.h"

namespace provider_passwordmanager_test {

namespace {

TEST(PasswordManager, RoundTrip)
{
    PasswordManager manager;
    const std::string longValue(100, 'x'); // longer than the 32-byte mask
    const std::string binary("\x00\xFF\x80 a\n", 6);
    manager.set(PasswordType::KEY, "alias", longValue);
    manager.set(PasswordType::PIN, "token", binary);
    manager.set(PasswordType::CONTAINER, "pse", "");
    EXPECT_EQ(manager.get(PasswordType::KEY, "alias"), longValue);
    EXPECT_EQ(manager.get(PasswordType::PIN, "token"), binary);
    EXPECT_EQ(manager.get(PasswordType::CONTAINER, "pse"), ""); // empty is a value, not a miss

    manager.set(PasswordType::KEY, "alias", "short");
    EXPECT_EQ(manager.get(PasswordType::KEY, "alias"), "short");
}

TEST(PasswordManager, MissesByType)
{
    PasswordManager manager;
    EXPECT_THROW(manager.get(PasswordType::PIN, "id"), PinRequired);
    for (const PasswordType type : {PasswordType::CONTAINER, PasswordType::KEY}) {
        try {
            manager.get(type, " /path/pse ");
            ADD_FAILURE() << "no exception";
        } catch (const PasswordRequired& e) {
            EXPECT_EQ(e.alias(), " /path/pse ");
        }
    }
    try {
        manager.get(static_cast<PasswordType>(7), "id");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Неизвестный тип пароля");
    }
    // Other types can still be stored and read.
    manager.set(static_cast<PasswordType>(7), "id", "v");
    EXPECT_EQ(manager.get(static_cast<PasswordType>(7), "id"), "v");
}

TEST(PasswordManager, EntriesAreIndependentByTypeAndId)
{
    PasswordManager manager;
    manager.set(PasswordType::CONTAINER, "same", "container");
    manager.set(PasswordType::KEY, "same", "key");
    manager.set(PasswordType::KEY, "Same", "other");
    EXPECT_EQ(manager.get(PasswordType::CONTAINER, "same"), "container");
    EXPECT_EQ(manager.get(PasswordType::KEY, "same"), "key");

    manager.forget(PasswordType::KEY, "same");
    EXPECT_THROW(manager.get(PasswordType::KEY, "same"), PasswordRequired);
    EXPECT_EQ(manager.get(PasswordType::CONTAINER, "same"), "container");
    EXPECT_EQ(manager.get(PasswordType::KEY, "Same"), "other");
    EXPECT_NO_THROW(manager.forget(PasswordType::PIN, "never stored"));

    manager.clear();
    EXPECT_THROW(manager.get(PasswordType::CONTAINER, "same"), PasswordRequired);
    manager.set(PasswordType::PIN, "t", "1234"); // usable after clear
    EXPECT_EQ(manager.get(PasswordType::PIN, "t"), "1234");
}

// Run under the sanitizers (and TSan when built with it): concurrent callbacks must not corrupt the map.
TEST(PasswordManager, ConcurrentUse)
{
    PasswordManager manager;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&manager, t] {
            for (int i = 0; i < 500; ++i) {
                const std::string id = std::to_string(t) + ":" + std::to_string(i % 17);
                manager.set(PasswordType::KEY, id, id + "-secret");
                EXPECT_EQ(manager.get(PasswordType::KEY, id), id + "-secret");
                if (i % 5 == 0) {
                    manager.forget(PasswordType::KEY, id);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

} // namespace

} // namespace provider_passwordmanager_test
