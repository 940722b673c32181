#include "common/Encoding.h"

#include <map>

namespace encoding {

const std::array<uint16_t, 128> CP1251_UNICODE = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

const std::map<uint16_t, char>& unicodeToCp1251()
{
    static const std::map<uint16_t, char> table = [] {
        std::map<uint16_t, char> inverse;
        for (size_t i = 0; i < CP1251_UNICODE.size(); ++i) {
            inverse.emplace(CP1251_UNICODE[i], static_cast<char>(0x80 + i));
        }
        return inverse;
    }();
    return table;
}

void appendWide(std::wstring& out, char32_t c)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (c > 0xFFFF) {
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(c));
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c <= 0x7F) {
        out.push_back(static_cast<char>(c));
    } else if (c <= 0x7FF) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0xFFFF) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= MAX_CODE_POINT) {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        appendUtf8(out, REPLACEMENT);
    }
}

// CP866 <-> Windows-1251 letter moves, applied up to the first zero byte.
char cp866ByteToCp1251(uint8_t b)
{
    if (b >= 0x80 && b <= 0xAF) {
        return static_cast<char>(b + 0x40);
    }
    if (b >= 0xE0 && b <= 0xEF) {
        return static_cast<char>(b + 0x10);
    }
    if (b == 0xF0) {
        return static_cast<char>(0xA8); // Ё
    }
    if (b == 0xF1) {
        return static_cast<char>(0xB8); // ё
    }
    return static_cast<char>(b);
}

char cp1251ByteToCp866(uint8_t b)
{
    if (b >= 0xC0 && b <= 0xEF) {
        return static_cast<char>(b - 0x40);
    }
    if (b >= 0xF0) {
        return static_cast<char>(b - 0x10);
    }
    if (b == 0xA8) {
        return static_cast<char>(0xF0);
    }
    if (b == 0xB8) {
        return static_cast<char>(0xF1);
    }
    return static_cast<char>(b);
}

template <typename Map> std::string mapUntilZero(std::string_view text, Map map)
{
    std::string result(text);
    for (char& c : result) {
        if (c == '\0') {
            break;
        }
        c = map(static_cast<uint8_t>(c));
    }
    return result;
}

} // namespace

std::wstring cp1251_to_utf16(std::string_view text)
{
    std::wstring result;
    result.reserve(text.size());
    for (const char ch : text) {
        const auto b = static_cast<uint8_t>(ch);
        result.push_back(static_cast<wchar_t>(b < 0x80 ? b : CP1251_UNICODE[b - 0x80]));
    }
    return result;
}

std::wstring utf8_to_utf16(std::string_view text)
{
    std::wstring result;
    result.reserve(text.size());
    const size_t n = text.size();
    // Continuation bits are taken without checking their tag bits; a sequence cut short by the end
    // of the text gives one character with the missing bits as zero.
    auto cont = [&](size_t i) -> char32_t {
        return i < n ? static_cast<char32_t>(static_cast<uint8_t>(text[i]) & 0x3F) : 0;
    };
    size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            result.push_back(static_cast<wchar_t>(lead));
            i += 1;
        } else if (lead >= 0xC0 && lead <= 0xDF) {
            appendWide(result, (static_cast<char32_t>(lead & 0x1F) << 6) | cont(i + 1));
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            appendWide(result, (static_cast<char32_t>(lead & 0x0F) << 12) | (cont(i + 1) << 6) | cont(i + 2));
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            const char32_t c = (static_cast<char32_t>(lead & 0x07) << 18) | (cont(i + 1) << 12) |
                               (cont(i + 2) << 6) | cont(i + 3);
            appendWide(result, c <= MAX_CODE_POINT ? c : REPLACEMENT);
            i += 4;
        } else {
            // A stray continuation byte or a byte that never starts a sequence.
            appendWide(result, REPLACEMENT);
            i += 1;
        }
    }
    return result;
}

std::string utf16_to_utf8(std::wstring_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                const auto low = static_cast<char32_t>(text[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        appendUtf8(result, c);
    }
    return result;
}

std::string utf16_to_cp1251(std::wstring_view text)
{
    const auto& table = unicodeToCp1251();
    std::string result;
    result.reserve(text.size());
    for (const wchar_t wc : text) {
        const auto c = static_cast<char32_t>(wc);
        if (c <= 0x7F) {
            result.push_back(static_cast<char>(c));
            continue;
        }
        // Looked up by the whole value: a character above U+FFFF has no byte.
        const auto it = c <= 0xFFFF ? table.find(static_cast<uint16_t>(c)) : table.end();
        result.push_back(it != table.end() ? it->second : '?');
    }
    return result;
}

std::string utf8_to_cp1251(std::string_view text)
{
    return utf16_to_cp1251(utf8_to_utf16(text));
}

std::string cp1251_to_utf8(std::string_view text)
{
    return utf16_to_utf8(cp1251_to_utf16(text));
}

std::string cp866_to_cp1251(std::string_view text)
{
    return mapUntilZero(text, cp866ByteToCp1251);
}

std::string cp1251_to_cp866(std::string_view text)
{
    return mapUntilZero(text, cp1251ByteToCp866);
}

std::string utf8_to_cp866(std::string_view text)
{
    return cp1251_to_cp866(utf8_to_cp1251(text));
}

std::string cp866_to_utf8(std::string_view text)
{
    return cp1251_to_utf8(cp866_to_cp1251(text));
}

#ifdef _WIN32
std::string utf8_to_sys(std::string_view text)
{
    return utf8_to_cp1251(text);
}
std::string sys_to_utf8(std::string_view text)
{
    return cp1251_to_utf8(text);
}
std::wstring sys_to_utf16(std::string_view text)
{
    return cp1251_to_utf16(text);
}
std::string utf16_to_sys(std::wstring_view text)
{
    return utf16_to_cp1251(text);
}
#else
std::string utf8_to_sys(std::string_view text)
{
    return std::string(text);
}
std::string sys_to_utf8(std::string_view text)
{
    return std::string(text);
}
std::wstring sys_to_utf16(std::string_view text)
{
    return utf8_to_utf16(text);
}
std::string utf16_to_sys(std::wstring_view text)
{
    return utf16_to_utf8(text);
}
#endif

bool isValidUTF8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {
            i += 1;
        } else if (b >= 0xC0 && b <= 0xDF) {
            if (i + 1 >= text.size() || (static_cast<uint8_t>(text[i + 1]) & 0xC0) != 0x80) {
                return false;
            }
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace encoding
