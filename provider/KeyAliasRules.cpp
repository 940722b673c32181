#include "provider/KeyAliasRules.h"

#include <array>
#include <cstdint>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "common/Encoding.h"

namespace {

// Windows-1251 bytes an alias may not hold, in the order they are tested: control characters but
// line feed and carriage return, DEL, and the punctuation and symbols of the upper half.
// Cyrillic letters, Ё, ё, « and » pass.
constexpr std::array<uint8_t, 72> FORBIDDEN = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x11,
    0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x7F,
    0x80, 0x85, 0x86, 0x87, 0x89, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x99, 0x9A, 0x9C, 0x9D,
    0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA9, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xBC, 0xBD, 0xBE, 0xBF};

} // namespace

void checkKeyAliasSyntax(std::string_view alias)
{
    if (alias.empty()) {
        throw EmptyKeyAlias();
    }
    // A NUL would cut the alias short in the stores and libraries that keep C strings, so that it
    // could name another key.
    if (!encoding::isValidUTF8(alias) || alias.find('\0') != std::string_view::npos) {
        throw InvalidKeyAlias({});
    }
    const std::string converted = encoding::utf8_to_cp1251(alias);
    for (const uint8_t forbidden : FORBIDDEN) {
        if (converted.find(static_cast<char>(forbidden)) != std::string::npos) {
            throw InvalidKeyAlias(encoding::cp1251_to_utf8(std::string(1, static_cast<char>(forbidden))));
        }
    }
}
