#pragma once
// Products above the provider core that the crypto-type scan asks for (CryptoCom in filestore/,
// MessagePro in csp/). Each layer registers its probe when the library is loaded; a product
// without a probe counts as not installed.

#include <functional>
#include <optional>
#include <string>

namespace crypto {

enum class Product {
    CryptoCom,
    MessagePro,
};

struct ProductProbe
{
    // The product's crypto-type id; throws when the product is missing or unusable.
    std::function<std::string()> cryptoType;
    // The product's version text; throws as cryptoType.
    std::function<std::string()> version;
};

// Replaces the product's probe; a probe with no functions removes it. Safe from any thread.
void registerProductProbe(Product product, ProductProbe probe);
std::optional<ProductProbe> productProbe(Product product);

} // namespace crypto
