#pragma once
// Errors that carry a numeric code from the system, a device or the CryptoCom library beside a text.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// A system or PC/SC result code with its message, both kept unchanged.
class SystemError : public std::exception
{
public:
    SystemError(uint32_t code, std::string_view message) : m_code(code), m_message(message) {}
    const char* what() const noexcept override;
    uint32_t code() const { return m_code; }

private:
    uint32_t m_code;
    std::string m_message;
};

class ScardException : public SystemError
{
public:
    using SystemError::SystemError;
};

// A card's status word with its message; an empty message becomes the generic device error text
// in the language current at construction.
class DeviceError : public std::exception
{
public:
    DeviceError(uint16_t code, std::string_view message);
    const char* what() const noexcept override;
    uint16_t code() const { return m_code; }

private:
    uint16_t m_code;
    std::string m_message;
};

// A CryptoCom result code with its message, both kept unchanged (an empty message stays empty).
class CryptoComError : public std::exception
{
public:
    CryptoComError(uint16_t code, std::string_view message) : m_code(code), m_message(message) {}
    const char* what() const noexcept override;
    uint16_t code() const { return m_code; }

private:
    uint16_t m_code;
    std::string m_message;
};
