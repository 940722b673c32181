#include "jni/RandomGenerator.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "provider/ICryptoProvider.h"

namespace {

constexpr std::chrono::milliseconds POLL{10};

} // namespace

RandomGenerator& RandomGenerator::instance()
{
    static RandomGenerator generator;
    return generator;
}

bool RandomGenerator::start(std::string_view sessionId)
{
    for (;;) {
        {
            // The owner and the running flag change together, so a closing session never misses its
            // run, and a run is seen as cancelled for as long as it has not stopped.
            const std::lock_guard<std::mutex> lock(m_ownerMutex);
            bool idle = false;
            if (m_started.compare_exchange_strong(idle, true)) {
                m_owner = sessionId;
                m_cancelled = false;
                m_requestPending = false;
                m_currentCharNum = 0;
                m_keyPressed = false;
                return true;
            }
            if (!m_cancelled) {
                return false;
            }
        }
        // The run of a closed session is ending: its store has been answered -1 and its thread stops
        // the run once the store returns. Joining it would end this dialogue with the old one.
        std::this_thread::sleep_for(POLL);
    }
}

void RandomGenerator::stop()
{
    m_requestPending = false;
    m_currentCharNum = 0;
    m_keyPressed = false;
    {
        const std::lock_guard<std::mutex> lock(m_ownerMutex);
        m_owner.clear();
        m_cancelled = false;
        m_started = false;
    }
}

void RandomGenerator::reset()
{
    m_requestPending = false;
    m_currentCharNum = 0;
    m_keyPressed = false;
}

void RandomGenerator::sessionClosed(std::string_view sessionId)
{
    const std::lock_guard<std::mutex> lock(m_ownerMutex);
    if (m_started && !sessionId.empty() && m_owner == sessionId) {
        m_cancelled = true;
    }
}

void RandomGenerator::setKeyPressed(int32_t key)
{
    m_pressedKey = key;
    m_keyPressed = true;
    m_requestPending = false;
}

std::pair<int32_t, int32_t> RandomGenerator::request()
{
    while (!ended() && !m_requestPending) {
        std::this_thread::sleep_for(POLL);
    }
    if (m_cancelled) {
        return {-1, 0};
    }
    return {m_requestPending ? m_requestedChar.load() : -1, m_currentCharNum.load()};
}

int32_t RandomGenerator::keyPressEvent(int32_t requestedChar, int32_t currentCharNum)
{
    // The values first: whoever sees the request pending sees them.
    m_requestedChar = requestedChar;
    m_currentCharNum = currentCharNum;
    m_requestPending = true;
    for (;;) {
        if (m_cancelled) {
            break;
        }
        if (m_keyPressed) {
            const int32_t key = m_pressedKey;
            m_requestPending = false;
            m_currentCharNum = 0;
            m_keyPressed = false;
            return key;
        }
        if (!m_started) {
            break;
        }
        std::this_thread::sleep_for(POLL);
    }
    m_requestPending = false;
    m_currentCharNum = 0;
    return -1;
}

int RandomGenerator::callback(int requestedChar, int currentCharNum, int, void*)
{
    return instance().keyPressEvent(requestedChar, currentCharNum);
}

void initRandomGenerator(RandomGenerator& generator, std::shared_ptr<ICryptoProvider> provider)
{
    if (provider == nullptr) {
        return;
    }
    try {
        provider->initRND(&RandomGenerator::callback);
    } catch (...) {
        // The store's failure ends the dialogue like a normal end; Java learns the outcome from
        // needInitRND.
    }
    generator.stop();
}

std::pair<int32_t, int32_t> RandomGenerator::keyPress(const std::shared_ptr<ICryptoProvider>& provider,
                                                      std::string_view sessionId, int32_t key)
{
    if (!provider->needInitRND()) {
        return {-1, 0};
    }
    if (key == 0) {
        if (start(sessionId)) {
            try {
                std::thread(initRandomGenerator, std::ref(*this), provider).detach();
            } catch (...) {
                stop();
                throw;
            }
        }
    } else {
        setKeyPressed(key);
    }
    return request();
}
