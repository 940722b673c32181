/*
 * Computes the length field of a command TLV: a 255-byte value gives FF, a 300-byte value 00 01
 * 2C.
 */
#include "tokens/ApduTlv.h"

namespace apdu {

zs::Bytes Tlv::dataLength() const
{
    const size_t n = valueRef().size();
    if (n <= 255) {
        return {static_cast<uint8_t>(n)};
    }
    return {0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

} // namespace apdu
