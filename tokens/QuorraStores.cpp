#include "tokens/QuorraStores.h"

#include <mutex>
#include <utility>

#include "tokens/Quorra.h"

namespace quorra {

namespace {

// Function-local: factories are registered from static initialisers of other layers.
struct Registry
{
    std::mutex mutex;
    StoreFactory factory;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

void setStoreFactory(StoreFactory factory)
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.factory = std::move(factory);
}

bool hasStoreFactory()
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<bool>(r.factory);
}

std::shared_ptr<Quorra> makeStore(const std::string& reader)
{
    StoreFactory factory;
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        factory = r.factory;
    }
    if (factory) {
        return factory(reader);
    }
    return std::make_shared<Quorra>(reader);
}

} // namespace quorra
