#include "common/CodedErrors.h"

#include "common/Messages.h"

const char* SystemError::what() const noexcept
{
    return m_message.c_str();
}

DeviceError::DeviceError(uint16_t code, std::string_view message)
    : m_code(code),
      m_message(message.empty() ? std::string(cp::localization.get("CP-008027")) : std::string(message))
{
}

const char* DeviceError::what() const noexcept
{
    return m_message.c_str();
}

const char* CryptoComError::what() const noexcept
{
    return m_message.c_str();
}
