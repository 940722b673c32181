#include "provider/CryptoEngine.h"

#include "common/CryptoProviderErrors.h"

namespace crypto {

namespace {

template <size_t N> std::string_view findName(const std::array<NameRow, N>& table, std::string_view id)
{
    for (const auto& [rowId, name] : table) {
        if (rowId == id) {
            return name;
        }
    }
    throw UnknownCryptoType();
}

} // namespace

std::string getName(std::string_view id)
{
    return std::string(findName(CRYPTO_NAMES, id));
}

UnsupportedCryptoType unsupported(std::string_view id)
{
    return UnsupportedCryptoType(id, id.empty() ? std::string() : getName(id));
}

} // namespace crypto
