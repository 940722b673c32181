#pragma once
// One DER element with a single-byte tag and definite length, and the DER decoding error.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "common/StringUtils.h"

// The one exception of every malformed or unexpected DER input.
class Asn1DecodingError : public std::exception
{
public:
    const char* what() const noexcept override;
};

class Tlv
{
public:
    Tlv(uint8_t tag, zs::Bytes value);
    // Parses the first element of the bytes; what follows it is ignored.
    explicit Tlv(std::span<const uint8_t> der);
    explicit Tlv(const zs::Bytes& der) : Tlv(std::span<const uint8_t>(der)) {}
    Tlv(const Tlv&) = default;
    Tlv& operator=(const Tlv&) = default;
    Tlv(Tlv&&) = default;
    Tlv& operator=(Tlv&&) = default;
    ~Tlv() = default;

    uint8_t tag() const noexcept { return m_tag; }
    zs::Bytes value() const { return m_value; }
    const zs::Bytes& valueRef() const noexcept { return m_value; }
    // Bytes of the input the parsed element occupied (header and contents); 0 for a built element.
    size_t parsedSize() const noexcept { return m_parsedSize; }

    // lengthOctets of the current value's length.
    virtual zs::Bytes dataLength() const;
    // Tag, length octets and value.
    zs::Bytes data() const;

private:
    uint8_t m_tag = 0;
    zs::Bytes m_value;
    size_t m_parsedSize = 0;
};

// DER length octets of a length: short form up to 127, else 0x81..0x84 and the length.
zs::Bytes lengthOctets(uint64_t length);

// Value of the first record with the tag in a flat list of (tag, one-byte length, value) records
// from the start offset; empty when not found or when a record runs past the end of the list.
zs::Bytes findTagValue(uint8_t tag, const zs::Bytes& records, uint8_t offset);
