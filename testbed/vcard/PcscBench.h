#pragma once
// A private PC/SC service for one test process: pcscd with one vpcd reader pair, run in mount and
// network namespaces of this process so that neither a machine-wide daemon nor a parallel test
// sees it. Needs root (CAP_SYS_ADMIN) for the namespaces.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "Card.h"
#include "Insertion.h"

namespace vcard {

class PcscBench
{
public:
    // TCP port of the first reader of a vpcd configuration; the second is the next one.
    static constexpr uint16_t FIRST_PORT = 35963;

    // Moves this process into private mount and network namespaces (the first call only; threads
    // started before stay outside, so call it before starting any). Returns why it cannot (for a
    // skip message), or the empty text once inside.
    static std::string enterPrivateNamespaces();

    // Starts pcscd with the readers "<friendlyName> 00 00" and "<friendlyName> 00 01", or with no
    // reader for an empty name, and waits until the service lists them. Throws std::runtime_error
    // when the namespaces, the packages or the daemon fail.
    explicit PcscBench(const std::string& friendlyName);
    // Stops the daemon by its pid.
    ~PcscBench();
    PcscBench(const PcscBench&) = delete;
    PcscBench& operator=(const PcscBench&) = delete;

    std::string reader(int slot = 0) const;
    uint16_t port(int slot = 0) const { return static_cast<uint16_t>(FIRST_PORT + slot); }
    pid_t pid() const { return m_pid; }

    // Puts the card into the slot's reader and waits until the service reports it present.
    std::unique_ptr<Insertion> insert(std::shared_ptr<Card> card, int slot = 0);
    // Waits until the service reports a card in the slot's reader (present) or none; throws
    // std::runtime_error after the time-out.
    void waitForCard(int slot, bool present,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Stops the daemon now; its socket folder stays empty, so the service is missing from then on.
    void stop();

private:
    void release() noexcept;

    std::string m_name;
    std::string m_configDir;
    std::string m_logFile;
    pid_t m_pid = -1;
    bool m_mounted = false;
};

// Waits until the running service reports a card in the named reader (present) or none; throws
// std::runtime_error after the time-out.
void waitForReader(const std::string& name, bool present,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace vcard
