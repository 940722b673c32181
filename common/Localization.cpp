#include "common/Localization.h"

Localization::Localization(const Messages& messages) : m_messages(messages), m_language(0) {}

Localization::~Localization() = default;

const char* Localization::find(Language language, std::string_view id) const noexcept
{
    const auto table = m_messages.find(language);
    if (table == m_messages.end()) {
        return nullptr;
    }
    const auto entry = table->second.find(id);
    return entry == table->second.end() ? nullptr : entry->second.c_str();
}

const char* Localization::get(std::string_view id) const
{
    const char* result = find(language(), id);
    if (result == nullptr) {
        throw std::out_of_range("map::at");
    }
    return result;
}

const char* Localization::text(const char* id) const noexcept
{
    if (id == nullptr) {
        return "";
    }
    const Language current = language();
    if (const char* result = find(current, id)) {
        return result;
    }
    const Language other = current == Language::RUSSIAN ? Language::ENGLISH : Language::RUSSIAN;
    if (const char* result = find(other, id)) {
        return result;
    }
    return id;
}

std::vector<std::string_view> Localization::ids(Language language) const
{
    std::vector<std::string_view> result;
    const auto table = m_messages.find(language);
    if (table != m_messages.end()) {
        result.reserve(table->second.size());
        for (const auto& entry : table->second) {
            result.emplace_back(entry.first);
        }
    }
    return result;
}

void Localization::setLanguage(Language language) const
{
    if (language != Language::RUSSIAN && language != Language::ENGLISH) {
        return;
    }
    m_language.store(static_cast<int32_t>(language), std::memory_order_relaxed);
}
