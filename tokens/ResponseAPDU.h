#pragma once
// One response APDU (data, SW1, SW2) and the mapping of failing status words to exceptions.

#include <cstdint>

#include "common/StringUtils.h"

namespace apdu {

class Response
{
public:
    // Fewer than 2 bytes throw std::invalid_argument; unless raw, a failing status word throws
    // what handleError gives for it.
    Response(zs::Bytes answer, bool raw);

    zs::Bytes getData() const;
    int getSw() const noexcept { return getSw1() * 256 + getSw2(); }
    uint8_t getSw1() const noexcept { return m_answer[m_answer.size() - 2]; }
    uint8_t getSw2() const noexcept { return m_answer.back(); }

    // Throws for a failing status word, as the constructor does without raw.
    void check() const;

private:
    zs::Bytes m_answer;
};

// 0000, 9000, 6200 and SW1 61, 6C or 3C pass; 61 and 6C are followed up by the PC/SC layer.
bool passes(uint16_t sw) noexcept;

// Throws the exception of the status word: a dedicated class, a DeviceError with the card's text,
// or a DeviceError with the generic device text for words the table does not know.
[[noreturn]] void handleError(uint16_t sw);

} // namespace apdu
