#include "common/Hex.h"
#include "common/Messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

namespace common_hex_test {

namespace {

TEST(Hex, BytesToHexIsUpperCase)
{
    EXPECT_EQ(conv::bytes_to_hex({}), "");
    EXPECT_EQ(conv::bytes_to_hex({0x00, 0xAB, 0xff, 0x09}), "00ABFF09");
}

TEST(Hex, HexToBytesAcceptsBothCases)
{
    EXPECT_EQ(conv::hex_to_bytes(""), zs::Bytes{});
    EXPECT_EQ(conv::hex_to_bytes("00abFF"), (zs::Bytes{0x00, 0xAB, 0xFF}));
    EXPECT_EQ(conv::hex_to_bytes("0123456789abcdefABCDEF"),
              (zs::Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}));
}

TEST(Hex, HexToBytesRefusesBadText)
{
    zs::localization.setLanguage(Language::ENGLISH);
    for (const char* text : {"ABC", "AG", "0x", " 0", "0g", "A", "12 4"}) {
        try {
            conv::hex_to_bytes(text);
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "String is not hex") << text;
        }
    }
    zs::localization.setLanguage(Language::RUSSIAN);
}

TEST(Hex, IntToHex)
{
    const std::tuple<uint64_t, uint8_t, bool, const char*> cases[] = {
        {0x1A2B, 4, false, "1A2B"},
        {0x0A, 2, false, "A"},
        {0x0A, 2, true, "000A"},
        {0x1234, 1, true, "34"},
        {0x1234, 1, false, "34"},
        {0, 4, false, ""},
        {0, 4, true, "00000000"},
        {0xFF, 0, true, ""},
        {0x0100, 2, false, "100"},
        {0x000F00, 3, false, "F00"},
        {0x00F0, 2, false, "F0"},
        {0xFFFFFFFFFFFFFFFFull, 8, false, "FFFFFFFFFFFFFFFF"},
        {0x0123456789ABCDEFull, 8, false, "123456789ABCDEF"},
        // More than 8 bytes is taken as all 8 of the value.
        {0x0123456789ABCDEFull, 9, true, "0123456789ABCDEF"},
        {0x0A, 255, false, "A"},
    };
    for (const auto& [value, n, keep, expected] : cases) {
        EXPECT_EQ(conv::int_to_hex(value, n, keep), expected) << value << " " << int(n) << " " << keep;
    }
}

} // namespace

} // namespace common_hex_test
