#pragma once
// Key meta-information block kept on tokens: a 64-byte header with magic "vlmf", then a free payload.
//
// Header: 0..3 magic, 4 maxTries, 5 failedTries, 6..37 passHash, 38 cryptoType index,
// 39..63 reserved (zero when fresh, kept as read).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/StringUtils.h"

class MetaInfoContainer
{
public:
    static constexpr size_t HEADER_SIZE = 64;
    static constexpr size_t PASS_HASH_SIZE = 32;

    // A fresh header and no payload.
    MetaInfoContainer();
    // Takes the bytes when they hold a full header with the magic; otherwise a fresh block when
    // createIfInvalid is set, else AccessDenied.
    MetaInfoContainer(const zs::Bytes& data, bool createIfInvalid);
    // The same for the Base64 form; text that is not Base64 always throws.
    MetaInfoContainer(std::string_view base64Text, bool createIfInvalid);

    zs::Bytes data() const { return m_data; }
    // Base64 of the whole block as ASCII bytes.
    zs::Bytes base64() const;
    zs::Bytes payload() const;
    // Keeps the header and replaces everything behind it.
    void setPayload(const zs::Bytes& payload);

    uint8_t maxTries() const { return m_data[MAX_TRIES]; }
    void setMaxTries(uint8_t n) { m_data[MAX_TRIES] = n; }
    uint8_t failedTries() const { return m_data[FAILED_TRIES]; }
    void setFailedTries(uint8_t n) { m_data[FAILED_TRIES] = n; }
    zs::Bytes passHash() const;
    // Requires exactly 32 bytes (std::invalid_argument otherwise).
    void setPassHash(const zs::Bytes& hash);
    bool hasPass() const { return maxTries() != 0; }
    // "ccom33", "ccom34", "ccom341" or "ccom35"; another header value throws UnknownCryptoType.
    std::string cryptoType() const;
    // Only the four ids above; any other throws UnsupportedCryptoType.
    void setCryptoType(std::string_view cryptoType);

private:
    static constexpr size_t MAX_TRIES = 4;
    static constexpr size_t FAILED_TRIES = 5;
    static constexpr size_t PASS_HASH = 6;
    static constexpr size_t CRYPTO_TYPE = 38;

    void reset();

    zs::Bytes m_data;
};
