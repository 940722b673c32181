#include "provider/ProductProbes.h"

#include <map>
#include <mutex>
#include <utility>

namespace crypto {

namespace {

std::mutex& probesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<Product, ProductProbe>& probes()
{
    static std::map<Product, ProductProbe> table;
    return table;
}

} // namespace

void registerProductProbe(Product product, ProductProbe probe)
{
    const std::lock_guard<std::mutex> lock(probesMutex());
    if (probe.cryptoType || probe.version) {
        probes()[product] = std::move(probe);
    } else {
        probes().erase(product);
    }
}

std::optional<ProductProbe> productProbe(Product product)
{
    const std::lock_guard<std::mutex> lock(probesMutex());
    const auto found = probes().find(product);
    if (found == probes().end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace crypto
