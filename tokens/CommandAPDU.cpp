/*
 * Builds command APDUs, from fields or by parsing a hex string, and serialises them with
 * getRequest. Data longer than 65535 bytes is rejected at construction. getRequest chooses the
 * short or extended length form from the data size, and writes Le only when m_le is non-negative.
 */
#include "tokens/CommandAPDU.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

#include "common/Hex.h"

namespace apdu {

namespace {

constexpr size_t MAX_DATA = 0xFFFF;

// Taken and returned by value, so the moved-in data reaches the member without a copy.
zs::Bytes checkedData(zs::Bytes data)
{
    // The extended Lc holds 16 bits; longer data would be sent with a wrong length.
    if (data.size() > MAX_DATA) {
        throw std::invalid_argument("Данные команды APDU длиннее 65535 байт");
    }
    return data;
}

} // namespace

Command::Command(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2)
    : m_cla(cla), m_ins(ins), m_p1(p1), m_p2(p2)
{
}

Command::Command(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, int16_t le)
    : m_cla(cla), m_ins(ins), m_p1(p1), m_p2(p2), m_le(le)
{
}

Command::Command(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, zs::Bytes data)
    : m_cla(cla), m_ins(ins), m_p1(p1), m_p2(p2), m_data(checkedData(std::move(data)))
{
}

Command::Command(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, zs::Bytes data, int16_t le)
    : m_cla(cla), m_ins(ins), m_p1(p1), m_p2(p2), m_data(checkedData(std::move(data))), m_le(le)
{
}

// Parses the short form only: byte 4 is Lc, and the total must be 5 + Lc, or 6 + Lc with a
// trailing Le. Example: 00A40400023F00 is 7 bytes with Lc 2, so the data is 3F00 and no Le is set.
Command::Command(std::string_view hex)
{
    // The hex text is upper-cased before it is converted.
    std::string upper(hex);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const zs::Bytes bytes = conv::hex_to_bytes(upper);
    if (bytes.size() < 4) {
        throw std::invalid_argument("Команда APDU должна быть не менее 4 байт");
    }
    m_cla = bytes[0];
    m_ins = bytes[1];
    m_p1 = bytes[2];
    m_p2 = bytes[3];
    // Four bytes is a header only, with no data and no Le.
    if (bytes.size() == 4) {
        return;
    }
    const size_t lc = bytes[4];
    if (bytes.size() != lc + 5 && bytes.size() != lc + 6) {
        throw std::invalid_argument("Некорректный размер данных APDU команды");
    }
    m_data.assign(bytes.begin() + 5, bytes.begin() + 5 + static_cast<std::ptrdiff_t>(lc));
    if (bytes.size() == lc + 6) {
        // The byte after the data becomes Le.
        m_le = bytes.back();
    }
}

zs::Bytes Command::getRequest() const
{
    const size_t n = m_data.size();
    // Data over 255 bytes switches both Lc and Le to the extended form.
    const bool extended = n > 255;
    zs::Bytes out{m_cla, m_ins, m_p1, m_p2};
    // Room for the largest case: 4 header bytes, a 3-byte Lc, the data and 2 Le bytes.
    out.reserve(4 + 3 + n + 2);
    if (n > 0) {
        if (extended) {
            // Extended Lc is 00 then the high and low length bytes: 300 bytes give 00 01 2C.
            out.push_back(0x00);
            out.push_back(static_cast<uint8_t>(n >> 8));
        }
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), m_data.begin(), m_data.end());
    }
    if (m_le >= 0) {
        // In the extended form Le gets a leading 00 and then one byte taken from m_le.
        if (extended) {
            out.push_back(0x00);
        }
        out.push_back(static_cast<uint8_t>(m_le));
    }
    return out;
}

} // namespace apdu
