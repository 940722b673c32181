// Text crossing between Java and the library: any bytes as UTF-8, any code units as UTF-16.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/JavaText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string units = jtext::utf8ToUtf16(bytes);
    // Well-formed UTF-16 out, and the UTF-8 made of it comes back unchanged.
    const std::string utf8 = jtext::utf16ToUtf8(units);
    if (jtext::utf8ToUtf16(utf8) != units || jtext::utf16ToUtf8(jtext::utf8ToUtf16(utf8)) != utf8) {
        std::abort();
    }
    std::u16string raw(size / 2, u'\0');
    for (size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const std::string fromRaw = jtext::utf16ToUtf8(raw);
    if (jtext::utf16ToUtf8(jtext::utf8ToUtf16(fromRaw)) != fromRaw) {
        std::abort();
    }
    return 0;
}
