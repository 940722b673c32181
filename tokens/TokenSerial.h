#pragma once
// Store ids formed from the serial field of a token's CK_TOKEN_INFO.

#include <p11-kit-1/p11-kit/pkcs11.h>

#include <string>
#include <string_view>

#include "common/StringUtils.h"

namespace rutoken {

// The 16 serial characters trimmed, upper-cased, given a leading "0" when their count is odd and
// read as hexadecimal (std::invalid_argument "ZS-0005" for a non-hexadecimal character).
zs::Bytes serialData(const CK_TOKEN_INFO& info);
// Serial bytes 0 to 3 as a big-endian number in 10 decimal digits; an empty serial gives 0.
// DeviceNotInitialized for a serial of 1 to 3 bytes.
std::string storeId(const zs::Bytes& serial);
// The id read back as a number, its low 32 bits in 8 upper-case hexadecimal digits: the serial text
// the module reports. std::invalid_argument or std::out_of_range when the id is no decimal number.
std::string pkcs11Serial(std::string_view storeId);

} // namespace rutoken

namespace jacarta {

// The 16 serial characters without surrounding blanks and control characters, upper-cased.
std::string storeId(const CK_TOKEN_INFO& info);

} // namespace jacarta
