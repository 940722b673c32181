#pragma once
// Open client sessions: each one owns the crypto provider that its natives work on.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "provider/ICryptoProvider.h"

class Session
{
public:
    Session(std::string id, std::shared_ptr<ICryptoProvider> provider, bool velmoMode);

    const std::string& id() const { return m_id; }
    const std::shared_ptr<ICryptoProvider>& provider() const { return m_provider; }
    bool velmoMode() const { return m_velmoMode.load(); }
    void setVelmoMode(bool velmoMode) { m_velmoMode.store(velmoMode); }

private:
    const std::string m_id;
    const std::shared_ptr<ICryptoProvider> m_provider;
    std::atomic<bool> m_velmoMode;
};

class Sessions
{
public:
    Sessions() = default;
    Sessions(const Sessions&) = delete;
    Sessions& operator=(const Sessions&) = delete;

    // Opens a session with a new provider; returns its id of 32 upper-case hexadecimal digits.
    std::string open(bool velmoMode);
    // The session with exactly this id; throws std::runtime_error "ZS-001001" when none is open.
    std::shared_ptr<Session> find(std::string_view id) const;
    // Removes the session; it ends when the last call working on it returns.
    void close(std::string_view id);

    size_t size() const;

    // The table of the process.
    static Sessions& instance();

private:
    static std::mutex m_mutex;

    std::vector<std::shared_ptr<Session>> m_sessions;
};
