#pragma once
// PKCS#11 return value as an error; its text is the provider table's row for that value.

#include <cstdint>
#include <exception>

namespace pkcs11 {

// Message id of cp::localization for a return value: its own row, CP-008030 for CKR_PIN_LOCKED,
// CP-017055 for every value without a row.
const char* messageId(uint32_t rv) noexcept;

// CKR_ name of a return value, "UNKNOWN" for values without one.
const char* returnValueName(uint32_t rv) noexcept;

class Exception : public std::exception
{
public:
    explicit Exception(uint32_t rv) : m_rv(rv) {}
    // Looked up at each call, so it follows the current language.
    const char* what() const noexcept override;
    // CKR_ name of the value, "UNKNOWN" when it has none.
    const char* name() const noexcept;
    uint32_t code() const { return m_rv; }

private:
    uint32_t m_rv;
};

} // namespace pkcs11
