#include "provider/CryptoProviderRU.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace provider_cryptoproviderru_test {

namespace {

// Puts a provider into the states that key-store and key selection reach.
class SelectedProvider : public CryptoProviderRU
{
public:
    void select(const std::string& store, const std::string& key)
    {
        setKeyStoreId(store);
        setCurrentKeyAlias(key);
    }
    std::string alias() const { return currentKeyAlias(); }
};

TEST(CryptoProviderRUTest, FreshProviderHasNothingToForget)
{
    auto provider = getCryptoProvider();
    EXPECT_EQ("", provider->getKeyStoreId());
    provider->forgetKey();
    provider->forgetKeyStore();
    EXPECT_EQ("", provider->getKeyStoreId());
    EXPECT_NE(provider, getCryptoProvider());
}

TEST(CryptoProviderRUTest, ForgetKeyKeepsTheStoreAndForgetKeyStoreForgetsBoth)
{
    SelectedProvider provider;
    provider.select("store 1", "key 1");
    provider.forgetKey();
    EXPECT_EQ("store 1", provider.getKeyStoreId());
    EXPECT_EQ("", provider.alias());

    provider.select("store 2", "key 2");
    provider.forgetKeyStore();
    EXPECT_EQ("", provider.getKeyStoreId());
    EXPECT_EQ("", provider.alias());
}

TEST(CryptoProviderRUTest, ConcurrentLockedOperationsOfAllProvidersShareOneLock)
{
    auto first = getCryptoProvider();
    auto second = getCryptoProvider();
    std::atomic<bool> done{false};
    std::unique_lock<std::mutex> held(CryptoProviderRU::mutex());
    std::thread other([&] {
        second->forgetKeyStore();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    // Unlocked reads do not wait.
    EXPECT_EQ("", first->getKeyStoreId());
    held.unlock();
    other.join();
    EXPECT_TRUE(done.load());
}

TEST(CryptoProviderRUTest, StateReadsAndWritesFromManyThreads)
{
    SelectedProvider provider;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            const std::string id = provider.getKeyStoreId();
            EXPECT_TRUE(id.empty() || id.rfind("a rather long key store id", 0) == 0) << id;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        provider.select("a rather long key store id that does not fit in place " + std::to_string(i), "key");
        provider.forgetKeyStore();
    }
    stop = true;
    reader.join();
}

} // namespace

} // namespace provider_cryptoproviderru_test
