#include "common/StringUtils.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace common_stringutils_test {

namespace {

struct ReplaceCase {
    std::string format;
    std::vector<std::string> args;
    std::string expected;
};

std::string apply(const ReplaceCase& c)
{
    switch (c.args.size()) {
    case 0: return zs::replace(c.format);
    case 1: return zs::replace(c.format, c.args[0]);
    case 2: return zs::replace(c.format, c.args[0], c.args[1]);
    default: return zs::replace(c.format, c.args[0], c.args[1], c.args[2]);
    }
}

TEST(Replace, Table)
{
    const ReplaceCase cases[] = {
        {"%1%2.%3", {"lib", "name", "so"}, "libname.so"},
        {"File %1 not found", {"%1"}, "File %1 not found"},
        {"%1 and %2", {"%2", "x"}, "%2 and x"}, // inserted text is not scanned again
        {"%1 and %1", {"a"}, "a and a"},
        {"%10", {"x"}, "x0"},                    // "%1" matches the start of "%10"
        {"%2 only", {"a"}, "%2 only"},           // no argument: stays
        {"no placeholders", {"a", "b"}, "no placeholders"},
        {"100%", {"a"}, "100%"},
        {"%%1", {"a"}, "%a"},
        {"", {"a"}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply(c), c.expected) << c.format;
    }
}

TEST(Replace, MixedArgumentKinds)
{
    const std::string s = "two";
    const std::string_view v = "three";
    EXPECT_EQ(zs::replace("%1-%2-%3", static_cast<const char*>(nullptr), s, v), "-two-three");
    EXPECT_EQ(zs::replace("%1", "c-string"), "c-string");
}

TEST(SecureZero, WipesAndEmpties)
{
    zs::Bytes secret{1, 2, 3};
    const uint8_t* data = secret.data();
    zs::secureZero(&secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(data[0] | data[1] | data[2], 0); // capacity kept, bytes zeroed
    uint8_t raw[4] = {9, 9, 9, 9};
    zs::secureZero(raw, 2);
    EXPECT_EQ(raw[0] | raw[1], 0);
    EXPECT_EQ(raw[2], 9);
    zs::secureZero(raw, 0);
}

TEST(Mask, IsItsOwnInverse)
{
    const std::wstring text = L"пароль123";
    const std::wstring key = L"k3y";
    const std::wstring masked = zs::mask(text, key);
    EXPECT_NE(masked, text);
    EXPECT_EQ(masked[0], static_cast<wchar_t>(text[0] ^ key[0]));
    EXPECT_EQ(masked[4], static_cast<wchar_t>(text[4] ^ key[1]));
    EXPECT_EQ(zs::mask(masked, key), text);
    EXPECT_TRUE(zs::mask(L"", key).empty());
}

TEST(Trim, Table)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\t a b \r\n", "a b"},
        {"   ", ""},
        {"", ""},
        {std::string("\0a ", 3), std::string("\0a", 2)}, // byte 0 is not whitespace
        {"\xC2\xA0x", "\xC2\xA0x"},                      // nor are bytes from 0x80
        {"\x7F ", "\x7F"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(zs::trim(in), out);
    }
    EXPECT_EQ(zs::ltrim(" a "), "a ");
    EXPECT_EQ(zs::rtrim(" a "), " a");
    EXPECT_FALSE(zs::isspacesymb(0));
    EXPECT_TRUE(zs::isspacesymb(1));
    EXPECT_TRUE(zs::isspacesymb(32));
    EXPECT_FALSE(zs::isspacesymb(33));
    EXPECT_FALSE(zs::isspacesymb(0xA0));
}

TEST(SplitVector, Table)
{
    struct Case
    {
        std::string text;
        char separator;
        bool trim;
        bool unique;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a, b,,c,", ',', false, false, {"a", " b", "c"}},
        {"a, b,,c,", ',', true, false, {"a", "b", "c"}},
        {"x;y;x", ';', false, true, {"x", "y"}},
        {"x;y;x", ';', false, false, {"x", "y", "x"}},
        {" x;x", ';', false, true, {" x", "x"}}, // unique compares the stored form
        {" x;x", ';', true, true, {"x"}},
        {std::string("a/b\0/c", 6), '/', false, false, {"a", "b"}},
        {"", ',', false, false, {}},
        {"/a//b/", '/', false, false, {"a", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zs::splitVector(c.text, c.separator, c.trim, c.unique), c.expected) << c.text;
    }
}

TEST(SplitKeyValue, SplitsAtFirstSeparator)
{
    std::string key = "k0";
    std::string value = "v0";
    EXPECT_TRUE(zs::splitKeyValue(" key = a=b ", key, value, '=', true));
    EXPECT_EQ(key, "key");
    EXPECT_EQ(value, "a=b");
    EXPECT_TRUE(zs::splitKeyValue(" k =", key, value, '=', false));
    EXPECT_EQ(key, " k ");
    EXPECT_EQ(value, "");
    key = "k0";
    value = "v0";
    EXPECT_FALSE(zs::splitKeyValue("novalue", key, value, '=', true));
    EXPECT_FALSE(zs::splitKeyValue("", key, value, '=', true));
    EXPECT_EQ(key, "k0");
    EXPECT_EQ(value, "v0");
}

TEST(SplitMap, LaterKeysWinAndBadLinesAreSkipped)
{
    const std::map<std::string, std::string> expected{{"a", "3"}, {"b", "2"}};
    EXPECT_EQ(zs::splitMap("a=1\nb=2\nnoseparator\na=3", '=', false), expected);
    EXPECT_EQ(zs::splitMap("a = 3\r\n b=2\r\n", '=', true), expected);
    EXPECT_EQ(zs::splitMap(std::string("a=3\nb=2\0c=1", 11), '=', false), expected);
    const std::map<std::string, std::string> withCr{{"a", "1\r"}};
    EXPECT_EQ(zs::splitMap("a=1\r\n", '=', false), withCr);
}

TEST(Join, Table)
{
    EXPECT_EQ(zs::join({}, "-"), "");
    EXPECT_EQ(zs::join({"a"}, "-"), "a");
    EXPECT_EQ(zs::join({"a", "", "b"}, "-"), "a--b");
    EXPECT_EQ(zs::join({"ab", "c"}, ", "), "ab, c");
    EXPECT_EQ(zs::textSize({"ab", "", "cde"}), 5u);
    EXPECT_EQ(zs::textSize({}), 0u);
}

TEST(LeadingZeros, Table)
{
    EXPECT_EQ(zs::addLeadingZeros("7F", 4), "007F");
    EXPECT_EQ(zs::addLeadingZeros("ABCDE", 4), "ABCDE");
    EXPECT_EQ(zs::addLeadingZeros("", 2), "00");
    const std::pair<zs::Bytes, zs::Bytes> cases[] = {
        {{0, 0, 0x12, 0}, {0x12, 0}}, {{0, 0, 0}, {0}}, {{0}, {0}}, {{}, {}}, {{0x80, 0}, {0x80, 0}},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(zs::deleteLeadingZeros(in), out);
    }
}

TEST(ChangeByteOrder, SwapsPairsAndKeepsOddByte)
{
    uint8_t odd[] = {1, 2, 3};
    zs::changeByteOrder(odd, sizeof(odd));
    EXPECT_EQ(zs::Bytes(odd, odd + 3), (zs::Bytes{2, 1, 3}));
    uint8_t even[] = {1, 2, 3, 4};
    zs::changeByteOrder(even, sizeof(even));
    EXPECT_EQ(zs::Bytes(even, even + 4), (zs::Bytes{2, 1, 4, 3}));
    zs::changeByteOrder(even, 0);
    EXPECT_EQ(even[0], 2);
}

TEST(CountStringOccurrences, Table)
{
    struct Case
    {
        std::string text;
        std::string pattern;
        uint64_t count;
    };
    const Case cases[] = {
        {"aaaa", "aa", 2}, {"abc", "abcd", 0}, {"abcabc", "bc", 2},
        {"", "a", 0},      {"abc", "", 0}, // empty pattern: nothing to count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zs::countStringOccurrences(c.text, c.pattern), c.count) << c.text << "/" << c.pattern;
    }
}

TEST(IsContainCyrillic, Table)
{
    EXPECT_TRUE(zs::isContainCyrillic("Привет"));
    EXPECT_TRUE(zs::isContainCyrillic("ёлка"));
    EXPECT_TRUE(zs::isContainCyrillic("caf\xC3\xA9")); // any continuation byte counts
    EXPECT_FALSE(zs::isContainCyrillic("Hello"));
    EXPECT_FALSE(zs::isContainCyrillic(""));
}

TEST(CurrentTime, FormatsLocalTime)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string year = zs::currentTime("%Y");
    EXPECT_TRUE(year == std::to_string(local.tm_year + 1900) || year == std::to_string(local.tm_year + 1901));
    const std::string stamp = zs::currentTime("%d.%m.%Y %H:%M");
    ASSERT_EQ(stamp.size(), 16u);
    EXPECT_EQ(stamp[2], '.');
    EXPECT_EQ(stamp[5], '.');
    EXPECT_EQ(stamp[10], ' ');
    EXPECT_EQ(zs::currentTime(std::string("%Y\0%m", 5)), year);
    EXPECT_EQ(zs::currentTime(std::string(300, 'x')), std::string(300, 'x')); // longer than 256 bytes
}

TEST(UserName, MatchesPasswordDatabase)
{
    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(zs::userName(), entry->pw_name);
}

} // namespace

} // namespace common_stringutils_test
