#include "csp/MessageProFactory.h"

#include <memory>
#include <optional>
#include <string_view>

#include "csp/MessageProContainer.h"
#include "provider/KeyStoreFactories.h"
#include "provider/KeyStoreNames.h"

namespace {

[[maybe_unused]] const bool installed = (installMessageProKeyStore(), true);

} // namespace

void installMessageProKeyStore()
{
    crypto::registerKeyStoreFactory(KEY_STORE_MESSAGEPRO, [](std::string_view path, bool create) {
        return std::shared_ptr<KeyStore>(std::make_shared<MessageProContainer>(path, create));
    });
    // A container on a token opened for use shows the store id as short name and its PSE path as id.
    crypto::registerKeyStoreNames([](const KeyStore& store) -> std::optional<crypto::KeyStoreNames> {
        const auto* container = dynamic_cast<const MessageProContainer*>(&store);
        if (container == nullptr || !container->isToken() || container->createNew()) {
            return std::nullopt;
        }
        const char* path = container->psePath();
        return crypto::KeyStoreNames{container->id(), path != nullptr ? path : ""};
    });
}
