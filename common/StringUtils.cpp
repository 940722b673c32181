#include "common/StringUtils.h"

namespace zs {

namespace detail {

std::string replaceArgs(std::string_view format, const std::string_view* args, size_t count)
{
    std::string result;
    result.reserve(format.size());
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9') {
            const size_t index = static_cast<size_t>(format[i + 1] - '1');
            if (index < count) {
                result.append(args[index]);
                ++i;
                continue;
            }
        }
        result.push_back(c);
    }
    return result;
}

} // namespace detail

void secureZero(void* data, size_t size)
{
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        p[i] = 0;
    }
}

void secureZero(Bytes* bytes)
{
    if (bytes == nullptr) {
        return;
    }
    secureZero(bytes->data(), bytes->size());
    bytes->clear();
}

void secureZero(std::string* text)
{
    if (text == nullptr) {
        return;
    }
    secureZero(text->data(), text->size());
    text->clear();
}

void secureZero(std::wstring* text)
{
    if (text == nullptr) {
        return;
    }
    secureZero(text->data(), text->size() * sizeof(wchar_t));
    text->clear();
}

std::wstring mask(std::wstring_view text, std::wstring_view maskText)
{
    std::wstring result(text);
    if (maskText.empty()) {
        return result;
    }
    for (size_t i = 0; i < result.size(); ++i) {
        result[i] = static_cast<wchar_t>(result[i] ^ maskText[i % maskText.size()]);
    }
    return result;
}

} // namespace zs
