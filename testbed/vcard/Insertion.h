#pragma once
// A card in a vpcd reader slot: a TCP client of the reader driver that serves one Card on its own
// thread. Destroying it (or remove()) pulls the card out.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "Card.h"

namespace vcard {

class Insertion
{
public:
    // Connects to 127.0.0.1:port, retrying while the driver does not listen yet; throws
    // std::runtime_error when it still cannot after the time-out.
    Insertion(std::shared_ptr<Card> card, uint16_t port,
              std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~Insertion();
    Insertion(const Insertion&) = delete;
    Insertion& operator=(const Insertion&) = delete;

    void remove();
    // False once the card was removed, pulled by a handler, or the reader hung up.
    bool inserted() const { return m_serving.load(); }

private:
    void serve();

    std::shared_ptr<Card> m_card;
    int m_fd = -1;
    std::atomic<bool> m_serving{true};
    std::thread m_thread;
};

} // namespace vcard
