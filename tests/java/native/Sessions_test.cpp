#include "jni/Sessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/Messages.h"

namespace {

const char* const CLOSED_EN = "Session is not recognized or already closed";

class SessionsTest : public ::testing::Test
{
protected:
    void SetUp() override { zarmo_signer::localization.setLanguage(Language::ENGLISH); }
    void TearDown() override { zarmo_signer::localization.setLanguage(Language::RUSSIAN); }

    void expectUnknown(const std::string& id)
    {
        try {
            m_sessions.find(id);
            ADD_FAILURE() << "found " << id;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(CLOSED_EN, e.what());
        }
        EXPECT_THROW(m_sessions.close(id), std::runtime_error);
    }

    Sessions m_sessions;
};

TEST_F(SessionsTest, OpensSessionsWithDistinctIdsAndOwnProviders)
{
    const std::string first = m_sessions.open(false);
    const std::string second = m_sessions.open(true);
    const std::regex hex("[0-9A-F]{32}");
    EXPECT_TRUE(std::regex_match(first, hex)) << first;
    EXPECT_TRUE(std::regex_match(second, hex)) << second;
    EXPECT_NE(first, second);
    EXPECT_NE(m_sessions.find(first)->sharedProvider(), m_sessions.find(second)->sharedProvider());
    EXPECT_FALSE(m_sessions.find(first)->velmoMode());
    EXPECT_TRUE(m_sessions.find(second)->velmoMode());
    EXPECT_EQ(first, m_sessions.find(first)->id());
}

TEST_F(SessionsTest, FindsOnlyTheExactId)
{
    const std::string id = m_sessions.open(false);
    std::string lower = id;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const std::string& wrong : {lower, " " + id, id + " ", id.substr(1), std::string()}) {
        if (wrong != id) {
            expectUnknown(wrong);
        }
    }
    EXPECT_EQ(1U, m_sessions.size());
    m_sessions.close(id);
    EXPECT_EQ(0U, m_sessions.size());
    expectUnknown(id);
}

TEST_F(SessionsTest, ClosingKeepsTheOthersInOrder)
{
    const std::string a = m_sessions.open(false);
    const std::string b = m_sessions.open(false);
    const std::string c = m_sessions.open(false);
    m_sessions.close(b);
    EXPECT_EQ(2U, m_sessions.size());
    EXPECT_EQ(a, m_sessions.find(a)->id());
    EXPECT_EQ(c, m_sessions.find(c)->id());
    expectUnknown(b);
}

TEST_F(SessionsTest, RunningCallKeepsItsSessionUntilItEnds)
{
    const std::string id = m_sessions.open(false);
    std::shared_ptr<Session> running = m_sessions.find(id);
    std::weak_ptr<ICryptoProvider> provider = running->sharedProvider();
    m_sessions.close(id);
    expectUnknown(id);
    ASSERT_FALSE(provider.expired());
    EXPECT_EQ("", running->provider()->getKeyStoreId());
    running->provider()->forgetKeyStore();
    running.reset();
    EXPECT_TRUE(provider.expired());
}

TEST_F(SessionsTest, VelmoModeChangesForLaterReads)
{
    const std::string id = m_sessions.open(false);
    m_sessions.find(id)->setVelmoMode(true);
    EXPECT_TRUE(m_sessions.find(id)->velmoMode());
    m_sessions.find(id)->setVelmoMode(false);
    EXPECT_FALSE(m_sessions.find(id)->velmoMode());
}

TEST_F(SessionsTest, ManyThreadsOpenUseAndCloseWithoutLeaks)
{
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 200;
    std::vector<std::vector<std::string>> ids(THREADS);
    std::vector<std::vector<std::weak_ptr<ICryptoProvider>>> providers(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < PER_THREAD; ++i) {
                const std::string id = m_sessions.open(i % 2 == 0);
                ids[t].push_back(id);
                auto session = m_sessions.find(id);
                providers[t].push_back(session->sharedProvider());
                session->provider()->forgetKey();
                if (i % 3 == 0) {
                    m_sessions.close(id);
                    EXPECT_THROW(m_sessions.close(id), std::runtime_error);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> unique;
    for (const auto& list : ids) {
        unique.insert(list.begin(), list.end());
    }
    EXPECT_EQ(static_cast<size_t>(THREADS * PER_THREAD), unique.size());
    for (const auto& list : ids) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (i % 3 != 0) {
                m_sessions.close(list[i]);
            }
        }
    }
    EXPECT_EQ(0U, m_sessions.size());
    for (const auto& list : providers) {
        for (const auto& provider : list) {
            EXPECT_TRUE(provider.expired());
        }
    }
}

TEST_F(SessionsTest, ConcurrentCloseOfOneSessionSucceedsExactlyOnce)
{
    constexpr int THREADS = 8;
    for (int round = 0; round < 200; ++round) {
        const std::string keep = m_sessions.open(false);
        const std::string id = m_sessions.open(false);
        std::latch start(THREADS);
        std::atomic<int> closed{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&] {
                // All threads start closing at once.
                start.arrive_and_wait();
                try {
                    m_sessions.close(id);
                    ++closed;
                } catch (const std::runtime_error& e) {
                    if (std::string(e.what()) == CLOSED_EN) {
                        ++refused;
                    }
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        ASSERT_EQ(1, closed.load()) << "round " << round;
        ASSERT_EQ(THREADS - 1, refused.load());
        EXPECT_EQ(1U, m_sessions.size());
        m_sessions.close(keep);
    }
}

} // namespace
