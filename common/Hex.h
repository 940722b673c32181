#pragma once
// Hexadecimal text of byte strings and integers; output digits are upper case.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/StringUtils.h"

namespace conv {

std::string bytes_to_hex(const zs::Bytes& bytes);

// Both cases of "a"-"f" are accepted. An odd length or a non-hexadecimal character throws
// std::invalid_argument with the text of "ZS-0005".
zs::Bytes hex_to_bytes(std::string_view text);

// The n lowest bytes of the value, most significant first; n above 8 is taken as 8. Without keep,
// leading zero digits are dropped (all-zero bytes give the empty text); with keep, 2n digits.
std::string int_to_hex(uint64_t value, uint8_t n, bool keep);

} // namespace conv
