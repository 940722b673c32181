#include "provider/PasswordManager.h"

#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "common/Random.h"

namespace {
constexpr uint32_t MASK_SIZE = 32;
}

PasswordManager::PasswordManager() : m_mask(zs::getRandomBytes(MASK_SIZE)) {}

PasswordManager::~PasswordManager()
{
    wipeAll();
    zs::secureZero(&m_mask);
}

std::string PasswordManager::applyMask(std::string_view value) const
{
    std::string result(value);
    for (size_t i = 0; i < result.size(); ++i) {
        result[i] = static_cast<char>(static_cast<uint8_t>(result[i]) ^ m_mask[i % m_mask.size()]);
    }
    return result;
}

void PasswordManager::set(PasswordType type, std::string_view id, std::string_view value)
{
    std::string masked = applyMask(value);
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string& slot = m_cache[Key(static_cast<int32_t>(type), std::string(id))];
    zs::secureZero(&slot);
    slot.swap(masked);
}

std::string PasswordManager::get(PasswordType type, std::string_view id) const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_cache.find(Key(static_cast<int32_t>(type), std::string(id)));
        if (it != m_cache.end()) {
            return applyMask(it->second);
        }
    }
    switch (type) {
    case PasswordType::PIN:
        throw PinRequired();
    case PasswordType::CONTAINER:
    case PasswordType::KEY:
        throw PasswordRequired(std::string(id));
    }
    throw std::runtime_error("Неизвестный тип пароля");
}

void PasswordManager::forget(PasswordType type, std::string_view id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_cache.find(Key(static_cast<int32_t>(type), std::string(id)));
    if (it != m_cache.end()) {
        zs::secureZero(&it->second);
        m_cache.erase(it);
    }
}

void PasswordManager::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    wipeAll();
}

void PasswordManager::wipeAll() noexcept
{
    for (auto& entry : m_cache) {
        zs::secureZero(&entry.second);
    }
    m_cache.clear();
}
