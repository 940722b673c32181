#pragma once
// Open client sessions: each one owns the crypto provider that its natives work on.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "provider/ICryptoProvider.h"

// A session's provider held for one use: the session's lock is kept until the use ends, so the
// operations of one session never overlap, whatever threads the client calls them from.
class ProviderUse
{
public:
    ProviderUse(std::recursive_mutex& mutex, std::shared_ptr<ICryptoProvider> provider)
        : m_lock(mutex), m_provider(std::move(provider))
    {
    }

    ICryptoProvider* operator->() const { return m_provider.get(); }
    ICryptoProvider& operator*() const { return *m_provider; }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    std::shared_ptr<ICryptoProvider> m_provider;
};

class Session
{
public:
    Session(std::string id, std::shared_ptr<ICryptoProvider> provider, bool velmoMode);

    const std::string& id() const { return m_id; }
    // For one operation, or several that belong together: held, the session's lock is taken.
    ProviderUse provider() const { return ProviderUse(m_mutex, m_provider); }
    // Without the lock: for the random-generator thread, which runs beside the session's calls.
    const std::shared_ptr<ICryptoProvider>& sharedProvider() const { return m_provider; }
    bool velmoMode() const { return m_velmoMode.load(); }
    void setVelmoMode(bool velmoMode) { m_velmoMode.store(velmoMode); }

private:
    const std::string m_id;
    const std::shared_ptr<ICryptoProvider> m_provider;
    std::atomic<bool> m_velmoMode;
    mutable std::recursive_mutex m_mutex;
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
