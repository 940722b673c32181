#include "provider/MetaInfoContainer.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "common/Base64.h"
#include "common/CryptoProviderErrors.h"
#include "provider/CryptoEngine.h"

namespace {

// Constant-initialised, so blocks built by other units' static initialisers see it.
constexpr std::array<uint8_t, 4> MAGIC{'v', 'l', 'm', 'f'};

constexpr std::array<std::string_view, 4> SUPPORTED_CRYPTO_TYPES{"ccom33", "ccom34", "ccom341", "ccom35"};

bool hasHeader(const zs::Bytes& data)
{
    return data.size() >= MetaInfoContainer::HEADER_SIZE &&
           std::equal(MAGIC.begin(), MAGIC.end(), data.begin());
}

} // namespace

MetaInfoContainer::MetaInfoContainer()
{
    reset();
}

MetaInfoContainer::MetaInfoContainer(const zs::Bytes& data, bool createIfInvalid)
{
    if (hasHeader(data)) {
        m_data = data;
    } else if (createIfInvalid) {
        reset();
    } else {
        throw AccessDenied();
    }
}

MetaInfoContainer::MetaInfoContainer(std::string_view base64Text, bool createIfInvalid)
    : MetaInfoContainer(conv::base64_to_binary(base64Text), createIfInvalid)
{
}

void MetaInfoContainer::reset()
{
    m_data.assign(HEADER_SIZE, 0);
    std::copy(MAGIC.begin(), MAGIC.end(), m_data.begin());
}

zs::Bytes MetaInfoContainer::base64() const
{
    const std::string text = conv::binary_to_base64(m_data);
    return zs::Bytes(text.begin(), text.end());
}

zs::Bytes MetaInfoContainer::payload() const
{
    return zs::Bytes(m_data.begin() + HEADER_SIZE, m_data.end());
}

void MetaInfoContainer::setPayload(const zs::Bytes& payload)
{
    m_data.resize(HEADER_SIZE);
    m_data.insert(m_data.end(), payload.begin(), payload.end());
}

zs::Bytes MetaInfoContainer::passHash() const
{
    return zs::Bytes(m_data.begin() + PASS_HASH, m_data.begin() + PASS_HASH + PASS_HASH_SIZE);
}

void MetaInfoContainer::setPassHash(const zs::Bytes& hash)
{
    if (hash.size() != PASS_HASH_SIZE) {
        throw std::invalid_argument("Некорректная длина хеша");
    }
    std::copy(hash.begin(), hash.end(), m_data.begin() + PASS_HASH);
}

std::string MetaInfoContainer::cryptoType() const
{
    const uint8_t index = m_data[CRYPTO_TYPE];
    if (index >= SUPPORTED_CRYPTO_TYPES.size()) {
        throw UnknownCryptoType();
    }
    return std::string(SUPPORTED_CRYPTO_TYPES[index]);
}

void MetaInfoContainer::setCryptoType(std::string_view cryptoType)
{
    const auto it = std::find(SUPPORTED_CRYPTO_TYPES.begin(), SUPPORTED_CRYPTO_TYPES.end(), cryptoType);
    if (it == SUPPORTED_CRYPTO_TYPES.end()) {
        throw crypto::unsupported(cryptoType);
    }
    m_data[CRYPTO_TYPE] = static_cast<uint8_t>(it - SUPPORTED_CRYPTO_TYPES.begin());
}
