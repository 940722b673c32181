#include "pki/Asn1Time.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "common/Messages.h"
#include "pki/Tlv.h"

namespace {

struct DateParts
{
    std::string year;
    std::string month;
    std::string day;
};

// The 15-character GeneralizedTime text of a time; two-digit years below 50 are 20YY.
std::string utc_to_generalized(const std::string& text)
{
    if (text.empty() || (text.size() == 15 && text.back() == 'Z')) {
        return text;
    }
    return (text.compare(0, 2, "50") < 0 ? "20" : "19") + text;
}

DateParts parseDate(const std::string& text)
{
    const std::string g = utc_to_generalized(text);
    if (g.size() < 8) {
        return {};
    }
    return {g.substr(0, 4), g.substr(4, 2), g.substr(6, 2)};
}

int number(std::string_view digits)
{
    int value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

[[noreturn]] void badTime()
{
    throw std::invalid_argument(asn1::localization.text("ASN1-001002"));
}

// Digits everywhere but the final 'Z', and every field in its range.
void validate(const std::string& generalized)
{
    for (size_t i = 0; i + 1 < generalized.size(); ++i) {
        if (generalized[i] < '0' || generalized[i] > '9') {
            badTime();
        }
    }
    const std::string_view g(generalized);
    const int year = number(g.substr(0, 4));
    const int month = number(g.substr(4, 2));
    const int day = number(g.substr(6, 2));
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > DAYS[month - 1] + (month == 2 && leap ? 1 : 0) ||
        number(g.substr(8, 2)) > 23 || number(g.substr(10, 2)) > 59 || number(g.substr(12, 2)) > 59) {
        badTime();
    }
}

std::tm nowUtc()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    return tm;
}

} // namespace

Asn1Time::Asn1Time()
    : Asn1Time(static_cast<uint8_t>([] {
          const int year = nowUtc().tm_year + 1900;
          return year >= 1950 && year <= 2049 ? UTC_TIME : GENERALIZED_TIME;
      }()))
{
}

Asn1Time::Asn1Time(uint8_t kind) : m_kind(kind)
{
    if (kind != UTC_TIME && kind != GENERALIZED_TIME) {
        throw std::logic_error("Некорректный ASN.1 тэг");
    }
    const std::tm tm = nowUtc();
    char buffer[32];
    if (kind == UTC_TIME) {
        std::snprintf(buffer, sizeof buffer, "%02d%02d%02d%02d%02d%02dZ", (tm.tm_year + 1900) % 100,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
    m_text = buffer;
}

Asn1Time::Asn1Time(std::string_view text) : m_text(text)
{
    if (text.empty()) {
        return;
    }
    if (text.size() == 13 && text.back() == 'Z') {
        m_kind = UTC_TIME;
    } else if (text.size() == 15 && text.back() == 'Z') {
        m_kind = GENERALIZED_TIME;
    } else {
        badTime();
    }
    validate(utc_to_generalized(m_text));
}

zs::Bytes Asn1Time::derEncoding() const
{
    return Tlv(m_kind, zs::Bytes(m_text.begin(), m_text.end())).data();
}

bool Asn1Time::operator==(const Asn1Time& other) const
{
    return utc_to_generalized(m_text) == utc_to_generalized(other.m_text);
}

bool Asn1Time::operator<(const Asn1Time& other) const
{
    return utc_to_generalized(m_text) < utc_to_generalized(other.m_text);
}

std::string Asn1Time::calendareDate() const
{
    if (m_text.empty()) {
        return {};
    }
    const DateParts p = parseDate(m_text);
    return zs::replace("%1.%2.%3", p.day, p.month, p.year);
}

Date Asn1Time::date() const
{
    const DateParts p = parseDate(m_text);
    return Date::fromDump(zs::replace("%1-%2-%3", p.year, p.month, p.day));
}
