#include "jni/Sessions.h"

#include <algorithm>
#include <stdexcept>

#include "common/Hex.h"
#include "common/Logger.h"
#include "common/Messages.h"
#include "common/Random.h"
#include "provider/CryptoProviderRU.h"

namespace {
constexpr unsigned SESSION_ID_BYTES = 16;
} // namespace

std::mutex Sessions::m_mutex;

Session::Session(std::string id, std::shared_ptr<ICryptoProvider> provider, bool velmoMode)
    : m_id(std::move(id)), m_provider(std::move(provider)), m_velmoMode(velmoMode)
{
}

std::string Sessions::open(bool velmoMode)
{
    zs::Logger logger("Sessions::open");
    std::string id = conv::bytes_to_hex(zs::getRandomBytes(SESSION_ID_BYTES));
    auto session = std::make_shared<Session>(id, getCryptoProvider(), velmoMode);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.push_back(std::move(session));
    return id;
}

std::shared_ptr<Session> Sessions::find(std::string_view id) const
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& session : m_sessions) {
            if (session->id() == id) {
                return session;
            }
        }
    }
    throw std::runtime_error(zarmo_signer::localization.get("ZS-001001"));
}

void Sessions::close(std::string_view id)
{
    zs::Logger logger("Sessions::close");
    std::shared_ptr<Session> removed;
    {
        // Found and removed under one lock: of several calls closing one id, exactly one succeeds.
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                     [&](const auto& session) { return session->id() == id; });
        if (it == m_sessions.end()) {
            throw std::runtime_error(zarmo_signer::localization.get("ZS-001001"));
        }
        removed = std::move(*it);
        m_sessions.erase(it);
    }
    // The session and its provider may end here, outside the table's lock.
}

size_t Sessions::size() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessions.size();
}

Sessions& Sessions::instance()
{
    static Sessions sessions;
    return sessions;
}
