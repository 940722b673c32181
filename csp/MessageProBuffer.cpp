#include "csp/MessageProBuffer.h"

#include <stdexcept>

#include "csp/MessagePro.h"

namespace mespro {

LibraryBuffer::~LibraryBuffer()
{
    if (m_data != nullptr && freeBuffer != nullptr) {
        (void)freeBuffer(m_data);
    }
}

zs::Bytes LibraryBuffer::bytes() const
{
    if (m_data == nullptr) {
        return {};
    }
    const auto* begin = reinterpret_cast<const uint8_t*>(m_data);
    return zs::Bytes(begin, begin + m_length);
}

SignContext::SignContext()
{
    m_context = invoke(getSignCtx);
    if (m_context == nullptr) {
        checkResponse(invoke(getMessageProLastError));
        throw std::runtime_error("MessagePro gave no signing context");
    }
}

SignContext::~SignContext()
{
    (void)freeSignCtx(m_context);
}

} // namespace mespro
