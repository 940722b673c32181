#include "common/StringUtils.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
