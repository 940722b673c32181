#include "pki/Asn1Time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>

#include "common/Hex.h"

namespace pki_asn1time_test {

TEST(Asn1TimeTest, KindsFromText)
{
    EXPECT_EQ(Asn1Time(std::string_view("230101000000Z")).kind(), 23);
    EXPECT_EQ(Asn1Time(std::string_view("20230101000000Z")).kind(), 24);
    const Asn1Time empty{std::string_view()};
    EXPECT_EQ(empty.kind(), 0);
    EXPECT_EQ(empty.derEncoding(), conv::hex_to_bytes("0000"));
    EXPECT_EQ(empty.calendareDate(), "");
    EXPECT_THROW(empty.date(), std::runtime_error);
}

TEST(Asn1TimeTest, MalformedTextsAreRefused)
{
    for (const char* text :
         {"230101000000", "2301010000Z", "20230101000000+0300", "2301010000a0Z", "231301000000Z",
          "230230000000Z", "230229000000Z", "230101240000Z", "230101006000Z", "230101000060Z",
          "230100000000Z", "2023010100000 Z", "-30101000000Z", "20231231235959z"}) {
        EXPECT_THROW(Asn1Time{std::string_view(text)}, std::invalid_argument) << text;
    }
    EXPECT_NO_THROW(Asn1Time{std::string_view("240229000000Z")});
    EXPECT_NO_THROW(Asn1Time{std::string_view("99991231235959Z")});
}

TEST(Asn1TimeTest, ComparesAcrossKinds)
{
    const auto t = [](const char* s) { return Asn1Time(std::string_view(s)); };
    EXPECT_EQ(t("230101000000Z"), t("20230101000000Z"));
    EXPECT_LT(t("491231235959Z"), t("20500101000000Z"));
    EXPECT_LT(t("500101000000Z"), t("20000101000000Z"));
    EXPECT_GT(t("491231235959Z"), t("500101000000Z"));
    EXPECT_LE(t("19500101000000Z"), t("500101000000Z"));
}

TEST(Asn1TimeTest, EncodingAndDates)
{
    EXPECT_EQ(Asn1Time(std::string_view("230101000000Z")).derEncoding(),
              conv::hex_to_bytes("170D3233303130313030303030305A"));
    const zs::Bytes g = Asn1Time(std::string_view("20230101000000Z")).derEncoding();
    EXPECT_EQ(g[0], 0x18);
    EXPECT_EQ(g[1], 0x0F);
    const Asn1Time leap(std::string_view("240229120000Z"));
    EXPECT_EQ(leap.calendareDate(), "29.02.2024");
    EXPECT_EQ(leap.date(), Date(29, 2, 2024));
    EXPECT_EQ(Asn1Time(std::string_view("500101000000Z")).date(), Date(1, 1, 1950));
}

TEST(Asn1TimeTest, CurrentTime)
{
    EXPECT_THROW(Asn1Time(uint8_t{5}), std::logic_error);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    const std::string year = std::to_string(tm.tm_year + 1900);
    const Asn1Time g(uint8_t{24});
    EXPECT_EQ(g.time().size(), 15u);
    EXPECT_EQ(g.time().substr(0, 4), year);
    const Asn1Time u(uint8_t{23});
    EXPECT_EQ(u.time().size(), 13u);
    EXPECT_EQ(u.time().substr(0, 2), year.substr(2));
    EXPECT_EQ(Asn1Time().kind(), 23); // years 1950 to 2049
    EXPECT_LE(u, Asn1Time(uint8_t{24}));
}

} // namespace pki_asn1time_test
