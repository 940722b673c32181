#pragma once
// Text as Java holds it (UTF-16 code units) and as the library holds it (UTF-8). Both directions
// are total: a lone surrogate, and every maximal ill-formed subpart of UTF-8, become U+FFFD.

#include <string>
#include <string_view>

namespace jtext {

// Surrogate pairs become one four-byte sequence.
std::string utf16ToUtf8(std::u16string_view text);

// Characters above U+FFFF become surrogate pairs.
std::u16string utf8ToUtf16(std::string_view text);

} // namespace jtext
