#pragma once
// Failures of CryptoAPI calls as exceptions carrying the CryptoAPI error code and a text of
// capi::localization.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace capi {

class Error : public std::exception
{
public:
    Error(uint32_t code, std::string_view message) : m_code(code), m_message(message) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    uint32_t code() const { return m_code; }
    // Symbolic name of the code ("NTE_FAIL"), "UNKNOWN" for codes outside the known ranges.
    const char* name() const;

private:
    uint32_t m_code;
    std::string m_message;
};

// Error with the code's text in the current language of capi::localization.
Error makeError(uint32_t code, const char* key);

#define MORVANE_CAPI_ERROR(Name)                                                                             \
    class Name : public Error                                                                                \
    {                                                                                                        \
    public:                                                                                                  \
        Name();                                                                                              \
    };

MORVANE_CAPI_ERROR(ProvTypeNotDef)
MORVANE_CAPI_ERROR(WrongSign)
MORVANE_CAPI_ERROR(NoKey)
MORVANE_CAPI_ERROR(NoContainer)
MORVANE_CAPI_ERROR(SilentContext)
MORVANE_CAPI_ERROR(NoCertificate)
MORVANE_CAPI_ERROR(NoObject)

#undef MORVANE_CAPI_ERROR

// Symbolic name of a CryptoAPI code, "UNKNOWN" when it has none here.
const char* errorName(uint32_t code);

// Throws the exception that stands for the code.
[[noreturn]] void throwError(uint32_t code);

// Throws the exception for the calling thread's last CryptoAPI error; call it right after the
// failed call, before any other CryptoAPI call on the thread.
[[noreturn]] void handleError();

} // namespace capi
