#include "common/Encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "tests/RunCommand.h"

namespace common_encoding_test {

namespace {

std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

// Converts with the system's iconv, an implementation independent of the code under test.
std::string iconvConvert(const char* from, const char* to, const std::string& input)
{
    char path[] = "/tmp/iconv_inXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    const std::string command = std::string("iconv -f ") + from + " -t " + to + " " + path;
    int status = 0;
    const std::string output = testutil::run(command, &status);
    EXPECT_EQ(status, 0) << command;
    unlink(path);
    return output;
}

TEST(Encoding, Cp1251HighBytesMatchIconvBothWays)
{
    // One iconv run over all high bytes but 0x98, one per line.
    std::string input;
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (b != 0x98) {
            input += static_cast<char>(b);
            input += '\n';
        }
    }
    const std::string converted = iconvConvert("CP1251", "UTF-8", input);
    size_t pos = 0;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string cp1251(1, static_cast<char>(b));
        std::string expected;
        if (b == 0x98) {
            // 0x98 is undefined in Windows-1251; here it stands for U+0098.
            expected = bytes({0xC2, 0x98});
        } else {
            const size_t end = converted.find('\n', pos);
            ASSERT_NE(end, std::string::npos) << std::hex << b;
            expected = converted.substr(pos, end - pos);
            pos = end + 1;
        }
        EXPECT_EQ(encoding::cp1251_to_utf8(cp1251), expected) << std::hex << b;
        EXPECT_EQ(encoding::utf8_to_cp1251(expected), cp1251) << std::hex << b;
    }
    EXPECT_EQ(pos, converted.size());
}

TEST(Encoding, Cp1251Table)
{
    struct Case
    {
        int byte;
        wchar_t wide;
    };
    const Case cases[] = {{0x98, 0x0098}, {0xA8, 0x0401}, {0xB9, 0x2116}, {0x88, 0x20AC}, {0x41, 0x41}};
    for (const auto& c : cases) {
        EXPECT_EQ(encoding::cp1251_to_utf16(std::string(1, static_cast<char>(c.byte))),
                  std::wstring(1, c.wide));
        EXPECT_EQ(encoding::utf16_to_cp1251(std::wstring(1, c.wide)),
                  std::string(1, static_cast<char>(c.byte)));
    }
    // Unmappable characters: one '?' each, including characters above U+FFFF whose low 16 bits
    // equal a table entry (U+10401 must not become Ё).
    EXPECT_EQ(encoding::utf16_to_cp1251(L"\u00E9a\u4E2D"), "?a?");
    EXPECT_EQ(encoding::utf16_to_cp1251(std::wstring(1, static_cast<wchar_t>(0x10401))), "?");
    EXPECT_EQ(encoding::utf16_to_cp1251(L""), "");
    EXPECT_EQ(encoding::cp1251_to_utf16(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(Encoding, Utf8ToWide)
{
    struct Case
    {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {bytes({0xC3, 0xA9}), L"\u00E9"},
        {bytes({0xE2, 0x82, 0xAC}), L"\u20AC"},
        {bytes({0x61, 0xC3}), L"a\u00C0"}, // cut short: missing bits are zero
        {bytes({0xE2, 0x82}), L"\u2080"},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), std::wstring(1, static_cast<wchar_t>(0x1F600))},
        {bytes({0x80, 0x61}), L"\uFFFD"
                              L"a"}, // stray continuation byte
        {bytes({0xFF}), L"\uFFFD"},
        {bytes({0xD0, 0x9F, 0xD1, 0x80}), L"\u041F\u0440"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoding::utf8_to_utf16(c.utf8), c.wide) << c.utf8;
    }
}

TEST(Encoding, WideToUtf8MatchesIconv)
{
    const std::wstring wide =
        std::wstring(L"a\u00E9\u20AC\u041F") + static_cast<wchar_t>(0x1F600) + static_cast<wchar_t>(0x10FFFF);
    const std::string utf8 = encoding::utf16_to_utf8(wide);
    std::string utf32;
    for (wchar_t c : wide) {
        const auto v = static_cast<uint32_t>(c);
        utf32 += bytes({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
    }
    EXPECT_EQ(utf8, iconvConvert("UTF-32BE", "UTF-8", utf32));
    EXPECT_EQ(encoding::utf16_to_utf8(std::wstring(1, static_cast<wchar_t>(0x1F600))),
              bytes({0xF0, 0x9F, 0x98, 0x80}));
    EXPECT_EQ(encoding::utf8_to_utf16(utf8), wide);
}

TEST(Encoding, Cp866LettersMatchIconv)
{
    std::string cp866;
    for (int b = 0x80; b <= 0xAF; ++b) {
        cp866.push_back(static_cast<char>(b));
    }
    for (int b = 0xE0; b <= 0xF1; ++b) {
        cp866.push_back(static_cast<char>(b));
    }
    const std::string cp1251 = iconvConvert("CP866", "CP1251", cp866);
    EXPECT_EQ(encoding::cp866_to_cp1251(cp866), cp1251);
    EXPECT_EQ(encoding::cp1251_to_cp866(cp1251), cp866);
    EXPECT_EQ(encoding::cp866_to_utf8(cp866), iconvConvert("CP866", "UTF-8", cp866));
    EXPECT_EQ(encoding::utf8_to_cp866(encoding::cp866_to_utf8(cp866)), cp866);
}

TEST(Encoding, Cp866StopsAtZeroAndKeepsOtherBytes)
{
    // Letters before the zero byte move (ё included), the byte after it stays.
    EXPECT_EQ(encoding::cp866_to_cp1251(bytes({0x8F, 0xE0, 0xF1, 0x00, 0x80})),
              bytes({0xCF, 0xF0, 0xB8, 0x00, 0x80}));
    EXPECT_EQ(encoding::cp1251_to_cp866(bytes({0xA8, 0x41, 0x00, 0xC0})), bytes({0xF0, 0x41, 0x00, 0xC0}));
    // Box drawing and other non-letters are left alone.
    EXPECT_EQ(encoding::cp866_to_cp1251(bytes({0xB0, 0xDF, 0xF2, 0x41})), bytes({0xB0, 0xDF, 0xF2, 0x41}));
}

TEST(Encoding, SystemTextIsUtf8)
{
    const std::string text = bytes({0xD0, 0x9F, 0x61});
    EXPECT_EQ(encoding::utf8_to_sys(text), text);
    EXPECT_EQ(encoding::sys_to_utf8(text), text);
    EXPECT_EQ(encoding::sys_to_utf16(text), L"\u041Fa");
    EXPECT_EQ(encoding::utf16_to_sys(L"\u041Fa"), text);
}

TEST(Encoding, IsValidUtf8)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"a", true},
        {bytes({0xD0, 0x9F, 0xD1, 0x80}), true},
        {bytes({0xC0, 0x80}), true}, // overlong two-byte forms pass
        {bytes({0xC3, 0x41}), false},
        {bytes({0xE2, 0x82, 0xAC}), false}, // three-byte sequences are refused
        {bytes({0xF0, 0x9F, 0x98, 0x80}), false},
        {bytes({0xFF, 0x61, 0x61}), false},
        {bytes({0xFF}), false},
        {bytes({0x61, 0xC3}), false},
        {bytes({0x61, 0x62, 0xFF}), false},
        {bytes({0x80}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoding::isValidUTF8(c.text), c.valid) << testing::PrintToString(c.text);
    }
}

} // namespace

} // namespace common_encoding_test
