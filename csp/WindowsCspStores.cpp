#include "csp/WindowsCspStores.h"

#include <memory>

#include "csp/SignalComContainer.h"
#include "csp/ViPNetContainer.h"
#include "provider/KeyStoreFactories.h"

namespace capi {

namespace {

// A new container with the create flag, else the named one.
template <typename Store> std::shared_ptr<KeyStore> makeStore(std::string_view parameter, bool create)
{
    if (create) {
        return std::make_shared<Store>();
    }
    return std::make_shared<Store>(parameter);
}

} // namespace

void registerWindowsStores()
{
    crypto::registerKeyStoreFactory(KEY_STORE_SIGNALCOM, makeStore<SignalComContainer>);
    crypto::registerKeyStoreFactory(KEY_STORE_VIPNET, makeStore<ViPNetContainer>);
}

void unregisterWindowsStores()
{
    crypto::registerKeyStoreFactory(KEY_STORE_SIGNALCOM, {});
    crypto::registerKeyStoreFactory(KEY_STORE_VIPNET, {});
}

#if defined(_WIN32)
namespace {
[[maybe_unused]] const bool storesRegistered = (registerWindowsStores(), true);
} // namespace
#endif

} // namespace capi
