#pragma once
// Tag-length-value element of command data: a one-byte length, or 00 Lh Ll for values over 255 bytes.

#include "pki/Tlv.h"

namespace apdu {

class Tlv : public ::Tlv
{
public:
    Tlv(uint8_t tag, zs::Bytes value) : ::Tlv(tag, std::move(value)) {}

    zs::Bytes dataLength() const override;
};

} // namespace apdu
