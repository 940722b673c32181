#pragma once
// Names a key-store family above the provider core shows in the store information in place of the
// store's own (a MessagePro container on a token: its id as short name, its PSE path as id). The
// layer registers its lookup when the library is loaded; without one no store has such names.

#include <functional>
#include <optional>
#include <string>

class KeyStore;

namespace crypto {

struct KeyStoreNames
{
    std::string shortName;
    std::string id;
};

using KeyStoreNamesLookup = std::function<std::optional<KeyStoreNames>(const KeyStore&)>;

// Replaces the lookup; an empty one removes it. Safe from any thread.
void registerKeyStoreNames(KeyStoreNamesLookup lookup);
// The names of the store, empty when no lookup gives any.
std::optional<KeyStoreNames> keyStoreNames(const KeyStore& store);
bool hasKeyStoreNames();

} // namespace crypto
