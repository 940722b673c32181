#include "provider/DigestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pki/AlgorithmId.h"

namespace provider_digestengine_test {

namespace {

// Records its calls and notices when another engine runs between its init and doFinal.
class RecordingEngine : public DigestEngine
{
public:
    void init(const AlgorithmId&, std::string_view paramSet) override
    {
        enter();
        calls.push_back("init:" + std::string(paramSet));
        std::this_thread::yield();
    }
    void update(const zs::Bytes& data) override
    {
        check();
        calls.push_back("update:" + std::to_string(data.size()));
        if (failOnUpdate) {
            s_owner = nullptr;
            throw std::runtime_error("engine failure");
        }
        std::this_thread::yield();
    }
    zs::Bytes doFinal(Endian) override
    {
        check();
        calls.push_back("final");
        s_owner = nullptr;
        return {1, 2, 3};
    }

    std::vector<std::string> calls;
    bool failOnUpdate = false;
    static std::atomic<int> s_interleavings;

private:
    void enter()
    {
        RecordingEngine* expected = nullptr;
        if (!s_owner.compare_exchange_strong(expected, this)) {
            ++s_interleavings;
            s_owner = this;
        }
    }
    void check()
    {
        if (s_owner.load() != this) {
            ++s_interleavings;
        }
    }

    static std::atomic<RecordingEngine*> s_owner;
};

std::atomic<int> RecordingEngine::s_interleavings{0};
std::atomic<RecordingEngine*> RecordingEngine::s_owner{nullptr};

TEST(DigestEngine, OneShotSequence)
{
    RecordingEngine engine;
    const AlgorithmId algorithm;
    EXPECT_EQ(engine.digest({9, 9}, algorithm, Endian::LITTLE, "1.2.643.2.2.30.1"), (zs::Bytes{1, 2, 3}));
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"init:1.2.643.2.2.30.1", "update:2", "final"}));

    engine.calls.clear();
    engine.digest({}, algorithm, Endian::BIG, "");
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"init:", "final"})); // no update for empty data
}

TEST(DigestEngine, EngineErrorReleasesTheLock)
{
    RecordingEngine failing;
    failing.failOnUpdate = true;
    const AlgorithmId algorithm;
    EXPECT_THROW(failing.digest({1}, algorithm, Endian::LITTLE, ""), std::runtime_error);

    RecordingEngine next; // would dead-lock if the lock were still held
    EXPECT_EQ(next.digest({1}, algorithm, Endian::LITTLE, ""), (zs::Bytes{1, 2, 3}));
}

TEST(DigestEngine, ConcurrentOneShotDigestsNeverInterleave)
{
    RecordingEngine::s_interleavings = 0;
    const AlgorithmId algorithm;
    auto run = [&algorithm] {
        RecordingEngine engine;
        for (int i = 0; i < 2000; ++i) {
            engine.digest({1, 2, 3, 4}, algorithm, Endian::LITTLE, "");
        }
    };
    std::thread a(run);
    std::thread b(run);
    a.join();
    b.join();
    EXPECT_EQ(RecordingEngine::s_interleavings.load(), 0);
}

} // namespace

} // namespace provider_digestengine_test
