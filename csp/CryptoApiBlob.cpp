#include "csp/CryptoApiBlob.h"

#include <algorithm>
#include <cstddef>

#include "csp/CryptoApiAlgorithms.h"
#include "csp/CryptoApiError.h"
#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "pki/Gost3410ECParams.h"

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

void appendLe32(zs::Bytes& to, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        to.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

zs::Bytes blobHeader(uint8_t version, uint32_t algorithmId, const char magic[4], uint32_t bits)
{
    zs::Bytes blob{static_cast<uint8_t>(PUBLICKEYBLOB), version, 0, 0};
    appendLe32(blob, algorithmId);
    blob.insert(blob.end(), magic, magic + 4);
    appendLe32(blob, bits);
    return blob;
}

} // namespace

zs::Bytes reverseHalves(const zs::Bytes& value)
{
    zs::Bytes result = value;
    const auto middle = result.begin() + static_cast<ptrdiff_t>(result.size() / 2);
    std::reverse(result.begin(), middle);
    std::reverse(middle, result.end());
    return result;
}

zs::Bytes makePublicKeyBlob(const AlgorithmId& signAlgorithm, const ObjectIdentifier& paramSet,
                            const zs::Bytes& publicKey)
{
    const zs::Bytes params = der::encode(
        std::vector<zs::Bytes>{der::encode(paramSet), der::encode(getDigestAlgorithmParams(signAlgorithm))});
    const uint32_t bits = 2 * static_cast<uint32_t>(getKeyParamBits(paramSet));
    zs::Bytes blob = blobHeader(0x20, getKeyAlgorithmId(signAlgorithm), "MAG1", bits);
    blob.insert(blob.end(), params.begin(), params.end());
    const zs::Bytes key = reverseHalves(publicKey);
    blob.insert(blob.end(), key.begin(), key.end());
    return blob;
}

zs::Bytes makeRsaPublicKeyBlob(const RsaPublicKey& key)
{
    const auto first = std::find_if(key.modulus.begin(), key.modulus.end(), [](uint8_t b) { return b != 0; });
    const zs::Bytes modulus(first, key.modulus.end());
    zs::Bytes blob = blobHeader(0x02, getKeyAlgorithmId(RSA_ENCRYPTION), "RSA1",
                                static_cast<uint32_t>(modulus.size() * 8));
    appendLe32(blob, static_cast<uint32_t>(key.exponent));
    blob.insert(blob.end(), modulus.rbegin(), modulus.rend());
    return blob;
}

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
    return reverseHalves(zs::Bytes(blob.begin() + static_cast<ptrdiff_t>(keyOffset),
                                   blob.begin() + static_cast<ptrdiff_t>(keyOffset + n)));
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
