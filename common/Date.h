#pragma once
// Calendar date (no time of day) with strict validation, years 1901 to 2099.

#include <cstdint>
#include <string>
#include <string_view>

class Date
{
public:
    // Today in local time.
    Date();
    // Status-change date of the file, in UTC; not validated.
    explicit Date(std::string_view path);
    Date(int32_t day, int32_t month, int32_t year);

    // Throws std::runtime_error with the text of the first rule broken.
    void checkDate() const;
    bool isLeapYear() const;
    bool is30dayMonth() const;
    int32_t toDays() const;

    int32_t day() const { return m_day; }
    int32_t month() const { return m_month; }
    int32_t year() const { return m_year; }

    bool operator==(const Date& other) const;
    bool operator!=(const Date& other) const { return !(*this == other); }
    bool operator<(const Date& other) const { return toDays() < other.toDays(); }
    bool operator<=(const Date& other) const { return toDays() <= other.toDays(); }
    bool operator>(const Date& other) const { return toDays() > other.toDays(); }
    bool operator>=(const Date& other) const { return toDays() >= other.toDays(); }

    // "YYYY-MM-DD"
    std::string dump() const;
    // Year, one separator character, month, one separator, day; text after the day is ignored.
    // A text not of that shape throws std::runtime_error "Incorrect date".
    static Date fromDump(std::string_view text);

private:
    int32_t m_day = 0;
    int32_t m_month = 0;
    int32_t m_year = 0;
};
