#include "filestore/FileKeyStoreFactories.h"

#include <memory>
#include <string_view>

#include "filestore/CryptoComStore.h"
#include "filestore/FileKeyFolder.h"
#include "filestore/FileKeyStore.h"
#include "provider/KeyStoreFactories.h"

namespace {

[[maybe_unused]] const bool installed = (installFileKeyStores(), true);

} // namespace

void installFileKeyStores()
{
    crypto::registerKeyStoreFactory(KEY_STORE_FILE, [](std::string_view path, bool create) {
        return std::shared_ptr<KeyStore>(std::make_shared<FileKeyStore>(path, create));
    });
    crypto::registerKeyStoreFactory(KEY_STORE_FOLDER, [](std::string_view path, bool) {
        return std::shared_ptr<KeyStore>(std::make_shared<FileKeyFolder>(path));
    });
    crypto::registerKeyStoreFactory(KEY_STORE_CRYPTOCOM, [](std::string_view path, bool create) {
        return std::shared_ptr<KeyStore>(std::make_shared<CryptoComStore>(path, create));
    });
}
