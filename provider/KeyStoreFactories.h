#pragma once
// Factories of the key stores that are built above the provider core (file stores, tokens, ...),
// one per key-store type. Each layer registers its own when the library is loaded; the key-store
// selection builds stores through createKeyStore.

#include <functional>
#include <memory>
#include <string_view>

#include "provider/KeyStoreType.h"

class KeyStore;

namespace crypto {

// (selection parameter, creation flag) -> the new store.
using KeyStoreFactory = std::function<std::shared_ptr<KeyStore>(std::string_view parameter, bool create)>;

// Replaces the factory of the type; an empty factory removes it. Safe from any thread.
void registerKeyStoreFactory(KeyStoreType type, KeyStoreFactory factory);
bool hasKeyStoreFactory(KeyStoreType type);
// The store the type's factory builds (its errors pass through); KeyStoreNotSelected when no
// factory is registered for the type.
std::shared_ptr<KeyStore> createKeyStore(KeyStoreType type, std::string_view parameter, bool create);

} // namespace crypto
