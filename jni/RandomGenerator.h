#pragma once
// Carries key presses from Java to a key store's random-generator initialisation, which runs on a
// thread of its own, and the store's requests back. Both sides poll every 10 ms.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

class ICryptoProvider;

class RandomGenerator
{
public:
    RandomGenerator(const RandomGenerator&) = delete;
    RandomGenerator& operator=(const RandomGenerator&) = delete;

    // The one generator of the process; the stores' callback reaches only this one.
    static RandomGenerator& instance();

    // Moves idle to running for the session and returns true; false when a run is going on already.
    // A run whose session has closed is waited for until its thread has stopped it.
    bool start(std::string_view sessionId = {});
    // Back to idle; the end of a run.
    void stop();
    // Clears the request and a pending key, keeping the run.
    void reset();
    // Ends the dialogue of a run started by the session: the store's waiting request gets -1 and
    // Java gets (-1, 0) until the run's thread has ended.
    void sessionClosed(std::string_view sessionId);

    void setKeyPressed(int32_t key);
    // Waits until the store asks or the run ends: (the character asked for, its number), or (-1, 0).
    std::pair<int32_t, int32_t> request();
    // On the run's thread: publishes the request and waits for a key; -1 when the run ends first.
    int32_t keyPressEvent(int32_t requestedChar, int32_t currentCharNum);

    // The callback given to the stores' initRND; the third argument and the context are unused.
    static int callback(int requestedChar, int currentCharNum, int, void*);

    // sendKeyPressEvent: key 0 starts a run on its own thread unless one is going on; any other key
    // is handed to the waiting store. Returns the store's next request, or (-1, 0).
    std::pair<int32_t, int32_t> keyPress(const std::shared_ptr<ICryptoProvider>& provider,
                                         std::string_view sessionId, int32_t key);

private:
    RandomGenerator() = default;

    bool ended() const { return !m_started.load() || m_cancelled.load(); }

    std::atomic<bool> m_started{false};
    std::atomic<int32_t> m_requestedChar{0};
    std::atomic<bool> m_requestPending{false};
    std::atomic<int32_t> m_currentCharNum{0};
    std::atomic<int32_t> m_pressedKey{0};
    std::atomic<bool> m_keyPressed{false};
    // Set when the starting session closes; cleared when the run's thread ends.
    std::atomic<bool> m_cancelled{false};

    std::mutex m_ownerMutex;
    std::string m_owner;
};

// The thread body: the provider's initRND through the callback; whatever it ends with, the run
// stops. Exceptions are swallowed.
void initRandomGenerator(RandomGenerator& generator, std::shared_ptr<ICryptoProvider> provider);
