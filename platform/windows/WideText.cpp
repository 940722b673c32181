#include "platform/windows/WideText.h"

#include "common/Encoding.h"

namespace winsys {

std::string toUtf8(std::u16string_view text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        // Where wchar_t holds code points, a surrogate pair becomes one character.
        if constexpr (sizeof(wchar_t) == 4) {
            if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            }
        }
        wide.push_back(static_cast<wchar_t>(unit));
    }
    return encoding::utf16_to_utf8(wide);
}

} // namespace winsys
