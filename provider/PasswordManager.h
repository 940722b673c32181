#pragma once
// Masked cache of the PINs and passwords the user typed, by kind of secret and id.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "common/StringUtils.h"

enum class PasswordType : int32_t {
    PIN = 0,       // PIN of a token
    CONTAINER = 1, // password of a container
    KEY = 2,       // password of a key
};

// Values are held XOR-ed with a random mask drawn at construction. Thread-safe: the MessagePro
// callbacks that use it run on several threads.
class PasswordManager
{
public:
    PasswordManager();
    ~PasswordManager();
    PasswordManager(const PasswordManager&) = delete;
    PasswordManager& operator=(const PasswordManager&) = delete;

    void set(PasswordType type, std::string_view id, std::string_view value);
    // The stored value; a missing one throws PinRequired, PasswordRequired or std::runtime_error by type.
    std::string get(PasswordType type, std::string_view id) const;
    void forget(PasswordType type, std::string_view id);
    void clear();

private:
    // Test seam: reads the masked cache entries to check that released memory never holds them.
    friend struct SecretCacheProbe;

    using Key = std::pair<int32_t, std::string>;

    std::string applyMask(std::string_view value) const;
    void wipeAll() noexcept;

    mutable std::mutex m_mutex;
    std::map<Key, std::string> m_cache;
    zs::Bytes m_mask;
};
