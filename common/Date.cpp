#include "common/Date.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "common/Encoding.h"

namespace {

Date fromTm(const std::tm& tm)
{
    return Date(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Leading white space, then at least one digit; at most 9 digits keep the value in range.
int32_t readNumber(std::string_view text, size_t* pos)
{
    while (*pos < text.size() && isSpace(text[*pos])) {
        ++*pos;
    }
    int32_t value = 0;
    size_t digits = 0;
    while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
        if (++digits > 9) {
            throw std::runtime_error("Incorrect date");
        }
        value = value * 10 + (text[*pos] - '0');
        ++*pos;
    }
    if (digits == 0) {
        throw std::runtime_error("Incorrect date");
    }
    return value;
}

void readSeparator(std::string_view text, size_t* pos)
{
    if (*pos >= text.size()) {
        throw std::runtime_error("Incorrect date");
    }
    ++*pos;
}

} // namespace

Date::Date()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    *this = fromTm(tm);
}

Date::Date(std::string_view path)
{
    struct stat st
    {
    };
    const std::string sysPath = encoding::utf8_to_sys(path);
    if (::stat(sysPath.c_str(), &st) != 0) {
        throw std::runtime_error("Error getting file creation date");
    }
    std::tm tm{};
    const std::time_t changed = st.st_ctime;
    gmtime_r(&changed, &tm);
    m_day = tm.tm_mday;
    m_month = tm.tm_mon + 1;
    m_year = tm.tm_year + 1900;
}

Date::Date(int32_t day, int32_t month, int32_t year) : m_day(day), m_month(month), m_year(year)
{
    checkDate();
}

void Date::checkDate() const
{
    if (m_day < 1 || m_day > 31) {
        throw std::runtime_error("Incorrect day");
    }
    if (m_month < 1 || m_month > 12) {
        throw std::runtime_error("Incorrect month");
    }
    if (m_year < 1901 || m_year > 2099) {
        throw std::runtime_error("Incorrect year");
    }
    if (is30dayMonth() && m_day == 31) {
        throw std::runtime_error("Incorrect day in 30 day month");
    }
    if (m_month == 2 && m_day > 28 && !(m_day == 29 && isLeapYear())) {
        // One text for 29 February of a common year and for 30 or 31 February.
        throw std::runtime_error("Incorrect february day in leap year");
    }
}

bool Date::isLeapYear() const
{
    return m_year % 4 == 0 && (m_year % 100 != 0 || m_year % 400 == 0);
}

bool Date::is30dayMonth() const
{
    return m_month == 4 || m_month == 6 || m_month == 9 || m_month == 11;
}

int32_t Date::toDays() const
{
    const int32_t y = m_year;
    const int32_t m = m_month;
    return 367 * y - 7 * (y + (m + 9) / 12) / 4 + 275 * m / 9 + m_day;
}

bool Date::operator==(const Date& other) const
{
    return m_year == other.m_year && m_month == other.m_month && m_day == other.m_day;
}

std::string Date::dump() const
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", m_year, m_month, m_day);
    return buffer;
}

Date Date::fromDump(std::string_view text)
{
    size_t pos = 0;
    const int32_t year = readNumber(text, &pos);
    readSeparator(text, &pos);
    const int32_t month = readNumber(text, &pos);
    readSeparator(text, &pos);
    const int32_t day = readNumber(text, &pos);
    return Date(day, month, year);
}
