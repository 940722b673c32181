#include "common/Date.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace common_date_test {

namespace {
std::string failure(int d, int m, int y)
{
    try {
        Date(d, m, y);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}
} // namespace

TEST(DateTest, RulesApplyInOrder)
{
    struct Case
    {
        int d, m, y;
        const char* error;
    } cases[] = {
        {29, 2, 2000, ""},
        {29, 2, 2024, ""},
        {31, 12, 2099, ""},
        {1, 1, 1901, ""},
        {29, 2, 1900, "Incorrect year"},
        {29, 2, 2100, "Incorrect year"},
        {29, 2, 2023, "Incorrect february day in leap year"},
        {30, 2, 2024, "Incorrect february day in leap year"},
        {31, 4, 2023, "Incorrect day in 30 day month"},
        {31, 11, 2023, "Incorrect day in 30 day month"},
        {31, 13, 2023, "Incorrect month"},
        {0, 13, 1800, "Incorrect day"},
        {32, 1, 2023, "Incorrect day"},
        {1, 0, 2023, "Incorrect month"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.d, c.m, c.y), c.error) << c.d << "." << c.m << "." << c.y;
    }
}

TEST(DateTest, OrderAndDayNumbers)
{
    EXPECT_LT(Date(31, 12, 2023), Date(1, 1, 2024));
    EXPECT_EQ(Date(1, 3, 2024).toDays() - Date(28, 2, 2024).toDays(), 2);
    EXPECT_EQ(Date(1, 1, 2000).toDays(), 730531);
    EXPECT_EQ(Date(1, 3, 2000).toDays(), 730591);
    // Consecutive days over the whole valid range differ by one.
    int prev = Date(1, 1, 1901).toDays();
    for (int y = 1901; y <= 2099; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= 31; ++d) {
                try {
                    const Date date(d, m, y);
                    if (!(d == 1 && m == 1 && y == 1901)) {
                        ASSERT_EQ(date.toDays(), prev + 1) << date.dump();
                    }
                    prev = date.toDays();
                } catch (const std::runtime_error&) {
                }
            }
        }
    }
}

TEST(DateTest, DumpAndFromDump)
{
    EXPECT_EQ(Date(5, 7, 2023).dump(), "2023-07-05");
    for (const char* text : {"2023-07-05", "2023/7/5", "2023.07.05", " 2023-07-05T00", "2023-07- 5"}) {
        EXPECT_EQ(Date::fromDump(text), Date(5, 7, 2023)) << text;
    }
    const Date d(29, 2, 2024);
    EXPECT_EQ(Date::fromDump(d.dump()), d);
    try {
        Date::fromDump("2023-13-01");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Incorrect month");
    }
    // Texts not of the dump shape never yield a date.
    for (const char* text : {"", "--", "2023", "2023-07", "2023-07-", "abcd-07-05", "2023--7-05",
                             "2023-07-x5", "99999999999-01-01"}) {
        try {
            Date::fromDump(text);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Incorrect date") << text;
        }
    }
}

TEST(DateTest, TodayAndFileDate)
{
    const Date today;
    EXPECT_NO_THROW(today.checkDate());
    const Date file(MORVANE_TEST_DATA "/x509/make_certs.sh");
    EXPECT_NO_THROW(file.checkDate());
    EXPECT_LE(file, Date());
    try {
        Date("/nonexistent/file");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error getting file creation date");
    }
}

} // namespace common_date_test
