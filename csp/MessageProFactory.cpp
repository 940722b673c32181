#include "csp/MessageProFactory.h"

#include <memory>
#include <string_view>

#include "csp/MessageProContainer.h"
#include "provider/KeyStoreFactories.h"

namespace {

[[maybe_unused]] const bool installed = (installMessageProKeyStore(), true);

} // namespace

void installMessageProKeyStore()
{
    crypto::registerKeyStoreFactory(KEY_STORE_MESSAGEPRO, [](std::string_view path, bool create) {
        return std::shared_ptr<KeyStore>(std::make_shared<MessageProContainer>(path, create));
    });
}
