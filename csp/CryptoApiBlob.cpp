#include "csp/CryptoApiBlob.h"

#include <algorithm>
#include <cstddef>

#include "csp/CryptoApiError.h"

namespace capi {

namespace {

constexpr uint32_t NTE_BAD_DATA = 0x80090005;
constexpr size_t BIT_LENGTH_OFFSET = 12;
constexpr size_t GOST_PARAMS_OFFSET = 16;
constexpr size_t RSA_EXPONENT_OFFSET = 16;
constexpr size_t RSA_MODULUS_OFFSET = 20;

[[noreturn]] void throwBadBlob()
{
    throw makeError(NTE_BAD_DATA, "CAPI-000008");
}

uint32_t readLe32(const zs::Bytes& blob, size_t offset)
{
    if (blob.size() < offset + 4) {
        throwBadBlob();
    }
    return static_cast<uint32_t>(blob[offset]) | static_cast<uint32_t>(blob[offset + 1]) << 8 |
           static_cast<uint32_t>(blob[offset + 2]) << 16 | static_cast<uint32_t>(blob[offset + 3]) << 24;
}

} // namespace

zs::Bytes gostPublicKeyFromBlob(const zs::Bytes& blob)
{
    const size_t n = readLe32(blob, BIT_LENGTH_OFFSET) / 8;
    if (n == 0) {
        return {};
    }
    if (blob.size() < GOST_PARAMS_OFFSET + 2 || blob[GOST_PARAMS_OFFSET] != 0x30 ||
        blob[GOST_PARAMS_OFFSET + 1] >= 0x80) {
        throwBadBlob();
    }
    const size_t keyOffset = GOST_PARAMS_OFFSET + 2 + blob[GOST_PARAMS_OFFSET + 1];
    if (blob.size() < keyOffset || blob.size() - keyOffset < n) {
        throwBadBlob();
    }
    zs::Bytes key(blob.begin() + static_cast<ptrdiff_t>(keyOffset),
                  blob.begin() + static_cast<ptrdiff_t>(keyOffset + n));
    const auto middle = key.begin() + static_cast<ptrdiff_t>(n / 2);
    std::reverse(key.begin(), middle);
    std::reverse(middle, key.end());
    return key;
}

RsaPublicKey rsaPublicKeyFromBlob(const zs::Bytes& blob)
{
    const size_t n = readLe32(blob, BIT_LENGTH_OFFSET) / 8;
    RsaPublicKey key;
    key.exponent = readLe32(blob, RSA_EXPONENT_OFFSET);
    if (blob.size() - RSA_MODULUS_OFFSET < n) {
        throwBadBlob();
    }
    // Kept least significant byte first, as the CSP exports it; callers decide on the order.
    key.modulus.assign(blob.begin() + static_cast<ptrdiff_t>(RSA_MODULUS_OFFSET),
                       blob.begin() + static_cast<ptrdiff_t>(RSA_MODULUS_OFFSET + n));
    return key;
}

} // namespace capi
