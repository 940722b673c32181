#pragma once
// Message table of one component: Russian and English texts by message id.

#include <atomic>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"

enum class Language : int32_t { RUSSIAN = 0, ENGLISH = 1 };

class Localization {
public:
    using Table = std::map<std::string, std::string, std::less<>>;
    using Messages = std::map<Language, Table>;

    explicit Localization(const Messages& messages);
    ~Localization();
    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;

    // Text of the id in the current language; throws std::out_of_range for an unknown id.
    const char* get(std::string_view id) const;

    // Never throws, for what(): the current language, then the other one, then the id itself.
    const char* text(const char* id) const noexcept;

    // Ids the table holds for the language, in ascending order; empty for a language it lacks.
    std::vector<std::string_view> ids(Language language) const;

    // Values other than RUSSIAN and ENGLISH are ignored: the table holds no other language.
    void setLanguage(Language language) const;
    Language language() const { return static_cast<Language>(m_language.load(std::memory_order_relaxed)); }

    template <typename... Args>
    std::string getUtf8(std::string_view id, const Args&... args) const
    {
        return zs::replace(get(id), args...);
    }

private:
    const char* find(Language language, std::string_view id) const noexcept;

    Messages m_messages;
    mutable std::atomic<int32_t> m_language;
};
