#pragma once
// Base64 of RFC 4648, standard and URL-safe alphabets, always with "=" padding.

#include <string>
#include <string_view>

#include "common/StringUtils.h"

namespace conv {

std::string binary_to_base64(const zs::Bytes& bytes);
std::string string_to_base64(std::string_view text);
std::string binary_to_base64UrlSafe(const zs::Bytes& bytes);

// Strict decoders: line feeds and carriage returns between characters are skipped, the input ends
// at its first zero byte, and only "=" may follow the data. Padding must make the count of
// characters a multiple of 4 and unused bits must be zero. Anything else throws
// std::invalid_argument with the text of "ZS-0001".
zs::Bytes base64_to_binary(std::string_view text);
std::string base64_to_string(std::string_view text);
zs::Bytes base64UrlSafe_to_binary(std::string_view text);

} // namespace conv
