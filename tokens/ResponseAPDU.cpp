#include "tokens/ResponseAPDU.h"

#include <stdexcept>

namespace apdu {

Response::Response(zs::Bytes answer, bool raw) : m_answer(std::move(answer))
{
    if (m_answer.size() < 2) {
        throw std::invalid_argument("Ответ APDU должен быть не менее 2 байт");
    }
    if (!raw) {
        check();
    }
}

zs::Bytes Response::getData() const
{
    return zs::Bytes(m_answer.begin(), m_answer.end() - 2);
}

void Response::check() const
{
    const auto sw = static_cast<uint16_t>(getSw());
    if (!passes(sw)) {
        handleError(sw);
    }
}

bool passes(uint16_t sw) noexcept
{
    const unsigned sw1 = sw >> 8;
    return sw == 0x0000 || sw == 0x9000 || sw == 0x6200 || sw1 == 0x61 || sw1 == 0x6C || sw1 == 0x3C;
}

} // namespace apdu
