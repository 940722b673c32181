#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/KeyIdText.h"
#include "jni/KeyValues.h"
#include "jni/RandomGenerator.h"
#include "provider/CryptoProviderRU.h"
#include "provider/KeyStoreType.h"

namespace {

TEST(KeyIdTextTest, OnlyDecimalDigitsWithBlanksAround)
{
    struct Row
    {
        const char* text;
        uint64_t id;
    };
    const Row good[] = {{"7", 7}, {" 7", 7},    {"\t42 \n", 42},
                        {"0", 0}, {"0042", 42}, {"18446744073709551615", 18446744073709551615ULL}};
    for (const Row& row : good) {
        EXPECT_EQ(row.id, parseKeyId(row.text)) << row.text;
    }
    // A signed or partly read number would be written to the token for good.
    const char* invalid[] = {"", "  ", "abc", "42abc", "-1", "+5", "4 2", "0x10", "1e3", "１２"};
    for (const char* text : invalid) {
        try {
            parseKeyId(text);
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ("stoull", e.what()) << text;
        }
    }
    for (const char* text : {"18446744073709551616", "99999999999999999999999"}) {
        try {
            parseKeyId(text);
            ADD_FAILURE() << text;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ("stoull", e.what()) << text;
        }
    }
}

TEST(NewKeyDescriptionTest, SystemIdLowBitsAndMessageProAlias)
{
    KeyInfo key = newKeyDescription(KEY_STORE_FILE, "store", "alias", 65537, "1.2.643.7.1.1.1.1", "1.2.3");
    EXPECT_EQ("alias", key.alias);
    EXPECT_EQ(1, key.systemId);
    EXPECT_EQ("1.2.643.7.1.1.1.1", key.signAlgorithmOid);
    EXPECT_EQ("1.2.3", key.algParamsOid);
    EXPECT_EQ(0xFFFF, newKeyDescription(KEY_STORE_FILE, "", "", -1, "", "").systemId);
    EXPECT_EQ("container", newKeyDescription(KEY_STORE_MESSAGEPRO, "container", "alias", 0, "", "").alias);
}

// A provider whose store asks for three characters through the callback.
class AskingProvider : public CryptoProviderRU
{
public:
    enum class Fault { None, AtOnce, AfterFirstKey };

    explicit AskingProvider(Fault fault = Fault::None) : m_fault(fault) {}

    bool needInitRND() override { return m_need; }
    void initRND(KeyStore::RndCallback callback) override
    {
        const int running = ++m_running;
        int expected = m_maxRunning.load();
        while (running > expected && !m_maxRunning.compare_exchange_weak(expected, running)) {
        }
        ++m_runs;
        struct Leave
        {
            std::atomic<int>& running;
            ~Leave() { --running; }
        } leave{m_running};
        if (m_fault == Fault::AtOnce) {
            throw std::runtime_error("store failed");
        }
        for (int i = 0; i < 3; ++i) {
            const int key = callback('A' + i, i + 1, 3, nullptr);
            {
                const std::lock_guard<std::mutex> lock(m_keysMutex);
                m_keys.push_back(key);
            }
            if (key < 0) {
                // A store may take a while to wind down once it is answered -1.
                std::this_thread::sleep_for(m_windDown);
                return;
            }
            if (m_fault == Fault::AfterFirstKey) {
                throw std::runtime_error("store failed");
            }
        }
        m_need = false;
    }

    std::vector<int> keys()
    {
        const std::lock_guard<std::mutex> lock(m_keysMutex);
        return m_keys;
    }

    std::atomic<bool> m_need{true};
    std::atomic<int> m_runs{0};
    std::chrono::milliseconds m_windDown{0};
    std::atomic<int> m_maxRunning{0};

private:
    Fault m_fault;
    std::atomic<int> m_running{0};
    std::mutex m_keysMutex;
    std::vector<int> m_keys;
};

using Pair = std::pair<int32_t, int32_t>;
const Pair END{-1, 0};

// Waits until the initialisation thread has let the provider go.
bool released(const std::weak_ptr<ICryptoProvider>& provider)
{
    for (int i = 0; i < 500 && !provider.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return provider.expired();
}

class RandomGeneratorTest : public ::testing::Test
{
protected:
    RandomGenerator& generator = RandomGenerator::instance();
};

TEST_F(RandomGeneratorTest, DialogueOfThreeCharacters)
{
    auto provider = std::make_shared<AskingProvider>();
    std::weak_ptr<ICryptoProvider> weak = provider;
    EXPECT_EQ(Pair('A', 1), generator.keyPress(provider, "s", 0));
    // Key 0 again while the run goes on: the same request, no second run.
    EXPECT_EQ(Pair('A', 1), generator.keyPress(provider, "s", 0));
    EXPECT_EQ(Pair('B', 2), generator.keyPress(provider, "s", 'x'));
    EXPECT_EQ(Pair('C', 3), generator.keyPress(provider, "s", 'y'));
    EXPECT_EQ(END, generator.keyPress(provider, "s", 'z'));
    EXPECT_EQ((std::vector<int>{'x', 'y', 'z'}), provider->keys());
    EXPECT_EQ(1, provider->m_runs.load());
    // The store needs nothing more: nothing starts.
    EXPECT_EQ(END, generator.keyPress(provider, "s", 0));
    EXPECT_EQ(1, provider->m_runs.load());
    provider.reset();
    EXPECT_TRUE(released(weak));
}

TEST_F(RandomGeneratorTest, ConcurrentKeyZeroCallsStartOneRun)
{
    auto provider = std::make_shared<AskingProvider>();
    std::weak_ptr<ICryptoProvider> weak = provider;
    std::vector<std::thread> callers;
    std::vector<Pair> results(8);
    for (size_t i = 0; i < results.size(); ++i) {
        callers.emplace_back([&, i] { results[i] = generator.keyPress(provider, "s", 0); });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    for (const Pair& result : results) {
        EXPECT_EQ(Pair('A', 1), result);
    }
    EXPECT_EQ(1, provider->m_runs.load());
    EXPECT_EQ(1, provider->m_maxRunning.load());
    EXPECT_EQ(Pair('B', 2), generator.keyPress(provider, "s", '1'));
    EXPECT_EQ(Pair('C', 3), generator.keyPress(provider, "s", '2'));
    EXPECT_EQ(END, generator.keyPress(provider, "s", '3'));
    provider.reset();
    EXPECT_TRUE(released(weak));
}

TEST_F(RandomGeneratorTest, StoreFailureEndsTheDialogue)
{
    for (const auto fault : {AskingProvider::Fault::AtOnce, AskingProvider::Fault::AfterFirstKey}) {
        auto provider = std::make_shared<AskingProvider>(fault);
        std::weak_ptr<ICryptoProvider> weak = provider;
        Pair first = generator.keyPress(provider, "s", 0);
        if (fault == AskingProvider::Fault::AfterFirstKey) {
            EXPECT_EQ(Pair('A', 1), first);
            first = generator.keyPress(provider, "s", 'k');
        }
        EXPECT_EQ(END, first);
        provider.reset();
        EXPECT_TRUE(released(weak));
    }
}

TEST_F(RandomGeneratorTest, KeyWhileIdleIsDroppedByTheNextRun)
{
    auto provider = std::make_shared<AskingProvider>();
    std::weak_ptr<ICryptoProvider> weak = provider;
    EXPECT_EQ(END, generator.keyPress(provider, "s", 'q'));
    EXPECT_EQ(Pair('A', 1), generator.keyPress(provider, "s", 0));
    EXPECT_TRUE(provider->keys().empty());
    generator.sessionClosed("s");
    provider.reset();
    EXPECT_TRUE(released(weak));
}

TEST_F(RandomGeneratorTest, ClosingTheStartingSessionEndsTheRun)
{
    auto provider = std::make_shared<AskingProvider>();
    std::weak_ptr<ICryptoProvider> weak = provider;
    EXPECT_EQ(Pair('A', 1), generator.keyPress(provider, "owner", 0));
    generator.sessionClosed("another");
    generator.sessionClosed("");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(provider->keys().empty());
    generator.sessionClosed("owner");
    // The waiting store gets -1; the thread ends and lets the provider go.
    auto observer = provider;
    provider.reset();
    for (int i = 0; i < 500 && observer->keys().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(std::vector<int>{-1}, observer->keys());
    observer.reset();
    EXPECT_TRUE(released(weak));

    // A new run may start afterwards.
    auto next = std::make_shared<AskingProvider>();
    std::weak_ptr<ICryptoProvider> nextWeak = next;
    EXPECT_EQ(Pair('A', 1), generator.keyPress(next, "second", 0));
    generator.sessionClosed("second");
    next.reset();
    EXPECT_TRUE(released(nextWeak));
}

// A session closes in the middle of its dialogue and another session starts one at once, while the
// closed one's store is still winding down: the new dialogue gets a run and a thread of its own and
// initialises its store, and the old store never sees the new keys.
TEST_F(RandomGeneratorTest, KeyZeroAfterAClosedSessionsRunWaitsForItsThread)
{
    auto abandoned = std::make_shared<AskingProvider>();
    abandoned->m_windDown = std::chrono::milliseconds(200);
    std::weak_ptr<ICryptoProvider> abandonedWeak = abandoned;
    EXPECT_EQ(Pair('A', 1), generator.keyPress(abandoned, "first", 0));
    EXPECT_EQ(Pair('B', 2), generator.keyPress(abandoned, "first", 'x'));
    generator.sessionClosed("first");

    auto next = std::make_shared<AskingProvider>();
    std::weak_ptr<ICryptoProvider> nextWeak = next;
    EXPECT_EQ(Pair('A', 1), generator.keyPress(next, "second", 0));
    EXPECT_EQ(Pair('B', 2), generator.keyPress(next, "second", '1'));
    EXPECT_EQ(Pair('C', 3), generator.keyPress(next, "second", '2'));
    EXPECT_EQ(END, generator.keyPress(next, "second", '3'));
    EXPECT_FALSE(next->needInitRND());
    EXPECT_EQ((std::vector<int>{'1', '2', '3'}), next->keys());
    EXPECT_EQ((std::vector<int>{'x', -1}), abandoned->keys());
    EXPECT_TRUE(abandoned->needInitRND());
    abandoned.reset();
    next.reset();
    EXPECT_TRUE(released(abandonedWeak));
    EXPECT_TRUE(released(nextWeak));
}

} // namespace
