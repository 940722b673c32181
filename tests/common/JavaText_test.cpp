#include "common/JavaText.h"

#include <gtest/gtest.h>

namespace common_javatext_test {

namespace {

TEST(JavaText, Utf8ToUtf16ReplacesMaximalSubparts)
{
    struct Case
    {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        // The example of U+FFFD substitution in chapter 3 of the Unicode Standard.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xEF\xBF\xBF\xE0\xA0\x80\xDF\xBF", u"\uFFFF\u0800\u07FF"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.utf16, jtext::utf8ToUtf16(c.utf8)) << c.utf8;
    }
}

TEST(JavaText, Utf16ToUtf8JoinsPairsAndReplacesLoneSurrogates)
{
    struct Case
    {
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\U0001D11E", "\xF0\x9D\x84\x9E"},
        {u"\u0401\u044F", "\xD0\x81\xD1\x8F"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},
        {std::u16string(1, char16_t(0xDC00)) + std::u16string(1, char16_t(0xD800)),
         "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.utf8, jtext::utf16ToUtf8(c.utf16));
    }
}

} // namespace

} // namespace common_javatext_test
