#pragma once
// Result codes of the MessagePro library as exceptions.

#include <cstdint>
#include <exception>

namespace mespro {

// A failed library call: the code and its text (fixed Russian texts; codes 20 and unknown codes
// give a message of cp::localization in the language current when what() is called).
class Exception : public std::exception
{
public:
    explicit Exception(uint32_t code) : m_code(code) {}
    const char* what() const noexcept override;
    uint32_t code() const { return m_code; }

private:
    uint32_t m_code;
};

class InitCspError : public std::exception
{
public:
    const char* what() const noexcept override;
};

class KeyStoreGenError : public std::exception
{
public:
    const char* what() const noexcept override;
};

class KeyAlreadyExist : public std::exception
{
public:
    const char* what() const noexcept override;
};

// Returns for 0; otherwise throws the exception of the code: std::bad_alloc (17, 103),
// KeyNotSelected (106), InitCspError (169), KeyStoreGenError (179), KeyAlreadyExist (180),
// Exception for any other code.
void checkResponse(int code);

} // namespace mespro
