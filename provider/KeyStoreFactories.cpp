#include "provider/KeyStoreFactories.h"

#include <map>
#include <mutex>
#include <utility>

#include "common/CryptoProviderErrors.h"

namespace crypto {

namespace {

std::mutex& factoriesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<KeyStoreType, KeyStoreFactory>& factories()
{
    static std::map<KeyStoreType, KeyStoreFactory> table;
    return table;
}

KeyStoreFactory factoryOf(KeyStoreType type)
{
    const std::lock_guard<std::mutex> lock(factoriesMutex());
    const auto found = factories().find(type);
    return found == factories().end() ? KeyStoreFactory() : found->second;
}

} // namespace

void registerKeyStoreFactory(KeyStoreType type, KeyStoreFactory factory)
{
    const std::lock_guard<std::mutex> lock(factoriesMutex());
    if (factory) {
        factories()[type] = std::move(factory);
    } else {
        factories().erase(type);
    }
}

bool hasKeyStoreFactory(KeyStoreType type)
{
    return static_cast<bool>(factoryOf(type));
}

std::shared_ptr<KeyStore> createKeyStore(KeyStoreType type, std::string_view parameter, bool create)
{
    // Called outside the table's lock: a factory may take long (files, devices).
    const KeyStoreFactory factory = factoryOf(type);
    if (!factory) {
        throw KeyStoreNotSelected();
    }
    return factory(parameter, create);
}

} // namespace crypto
