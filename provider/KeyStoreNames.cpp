#include "provider/KeyStoreNames.h"

#include <mutex>
#include <utility>

namespace crypto {

namespace {

std::mutex& lookupMutex()
{
    static std::mutex mutex;
    return mutex;
}

KeyStoreNamesLookup& lookup()
{
    static KeyStoreNamesLookup function;
    return function;
}

} // namespace

void registerKeyStoreNames(KeyStoreNamesLookup function)
{
    const std::lock_guard<std::mutex> lock(lookupMutex());
    lookup() = std::move(function);
}

bool hasKeyStoreNames()
{
    const std::lock_guard<std::mutex> lock(lookupMutex());
    return static_cast<bool>(lookup());
}

std::optional<KeyStoreNames> keyStoreNames(const KeyStore& store)
{
    KeyStoreNamesLookup function;
    {
        const std::lock_guard<std::mutex> lock(lookupMutex());
        function = lookup();
    }
    if (!function) {
        return std::nullopt;
    }
    return function(store);
}

} // namespace crypto
