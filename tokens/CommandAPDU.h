#pragma once
// One command APDU: header, optional data, optional expected length, and its byte encoding.

#include <cstdint>
#include <string_view>

#include "common/StringUtils.h"

namespace apdu {

class Command
{
public:
    // Le -1 means the command has no Le field. Data of 65 536 bytes or more cannot be encoded and
    // throws std::invalid_argument.
    Command(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2);
    Command(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, int16_t le);
    Command(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, zs::Bytes data);
    Command(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, zs::Bytes data, int16_t le);
    // A short-form command in hexadecimal: header, then optionally Lc, data and one Le byte.
    // Malformed text throws std::invalid_argument.
    explicit Command(std::string_view hex);

    uint8_t getCla() const noexcept { return m_cla; }
    uint8_t getIns() const noexcept { return m_ins; }
    uint8_t getP1() const noexcept { return m_p1; }
    uint8_t getP2() const noexcept { return m_p2; }
    zs::Bytes getData() const { return m_data; }
    int16_t getLe() const noexcept { return m_le; }

    // Short form up to 255 data bytes; beyond that extended Lc (00 Lh Ll) and a two-byte Le (00 Le).
    // Only the low byte of Le is written.
    zs::Bytes getRequest() const;

private:
    uint8_t m_cla = 0;
    uint8_t m_ins = 0;
    uint8_t m_p1 = 0;
    uint8_t m_p2 = 0;
    zs::Bytes m_data;
    int16_t m_le = -1;
};

} // namespace apdu
