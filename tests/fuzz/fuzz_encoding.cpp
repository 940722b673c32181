// Text conversions over arbitrary bytes: none may crash, and the round trips that must hold do.
#include "common/Encoding.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::wstring wide = encoding::utf8_to_utf16(text);
    const std::string utf8 = encoding::utf16_to_utf8(wide);
    (void)encoding::isValidUTF8(text);
    // UTF-8 produced by the encoder decodes back to the same characters.
    if (encoding::utf8_to_utf16(utf8) != wide) {
        std::abort();
    }
    // Every Windows-1251 byte has a character and comes back unchanged.
    if (encoding::utf8_to_cp1251(encoding::cp1251_to_utf8(text)) != text) {
        std::abort();
    }
    (void)encoding::cp866_to_utf8(text);
    (void)encoding::utf8_to_cp866(text);
    return 0;
}
