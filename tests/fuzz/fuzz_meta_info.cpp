// Key meta-information blocks as read from token labels (Base64) and data objects (bytes).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "common/CryptoProviderErrors.h"
#include "provider/MetaInfoContainer.h"

namespace {

void readAll(const MetaInfoContainer& block)
{
    (void)block.payload();
    (void)block.passHash();
    (void)block.hasPass();
    (void)block.base64();
    try {
        (void)block.cryptoType();
    } catch (const UnknownCryptoType&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool flag = size > 0 && (data[0] & 1) != 0;
    const zs::Bytes bytes(data, data + size);
    try {
        readAll(MetaInfoContainer(bytes, flag));
    } catch (const AccessDenied&) {
    }
    try {
        readAll(MetaInfoContainer(std::string_view(reinterpret_cast<const char*>(data), size), flag));
    } catch (const AccessDenied&) {
    } catch (const std::invalid_argument&) { // not Base64
    }
    return 0;
}
