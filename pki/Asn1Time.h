#pragma once
// UTCTime or GeneralizedTime in UTC ("Z") form, kept as the text of the DER element.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/Date.h"
#include "common/StringUtils.h"

class Asn1Time
{
public:
    static constexpr uint8_t UTC_TIME = 23;
    static constexpr uint8_t GENERALIZED_TIME = 24;

    // Now, as UTCTime for the years 1950 to 2049 and GeneralizedTime otherwise.
    Asn1Time();
    // Now in the given kind; another kind throws std::logic_error.
    explicit Asn1Time(uint8_t kind);
    // 'YYMMDDHHMMSSZ' or 'YYYYMMDDHHMMSSZ' with valid digits and ranges, or the empty text for an
    // empty time; anything else throws std::invalid_argument with the text of "ASN1-001002".
    explicit Asn1Time(std::string_view text);

    uint8_t kind() const noexcept { return m_kind; }
    std::string time() const { return m_text; }
    bool empty() const noexcept { return m_text.empty(); }
    // Tag = kind, contents = the text.
    zs::Bytes derEncoding() const;

    // Chronological order across both kinds.
    bool operator==(const Asn1Time& other) const;
    bool operator!=(const Asn1Time& other) const { return !(*this == other); }
    bool operator<(const Asn1Time& other) const;
    bool operator<=(const Asn1Time& other) const { return !(other < *this); }
    bool operator>(const Asn1Time& other) const { return other < *this; }
    bool operator>=(const Asn1Time& other) const { return !(*this < other); }

    // 'DD.MM.YYYY'; empty for an empty time.
    std::string calendareDate() const;
    // The date; an empty time or a year outside the Date range throws std::runtime_error.
    Date date() const;

private:
    uint8_t m_kind = 0;
    std::string m_text;
};
