#include "common/Pkcs11Exception.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/Messages.h"

namespace pkcs11 {

namespace {

using Row = std::pair<uint32_t, const char*>;

// Ascending return values.
// clang-format off
constexpr Row MESSAGE_IDS[] = {
    {0x02, "CP-017001"}, // CKR_HOST_MEMORY
    {0x03, "CP-017002"}, // CKR_SLOT_ID_INVALID
    {0x06, "CP-017003"}, // CKR_FUNCTION_FAILED
    {0x07, "CP-017004"}, // CKR_ARGUMENTS_BAD
    {0x08, "CP-017005"}, // CKR_NO_EVENT
    {0x0A, "CP-017006"}, // CKR_CANT_LOCK
    {0x10, "CP-017007"}, // CKR_ATTRIBUTE_READ_ONLY
    {0x11, "CP-017008"}, // CKR_ATTRIBUTE_SENSITIVE
    {0x12, "CP-017009"}, // CKR_ATTRIBUTE_TYPE_INVALID
    {0x13, "CP-017010"}, // CKR_ATTRIBUTE_VALUE_INVALID
    {0x30, "CP-017011"}, // CKR_DEVICE_ERROR
    {0x31, "CP-017012"}, // CKR_DEVICE_MEMORY
    {0x32, "CP-017013"}, // CKR_DEVICE_REMOVED
    {0x41, "CP-017014"}, // CKR_ENCRYPTED_DATA_LEN_RANGE
    {0x54, "CP-017015"}, // CKR_FUNCTION_NOT_SUPPORTED
    {0x60, "CP-017016"}, // CKR_KEY_HANDLE_INVALID
    {0x62, "CP-017017"}, // CKR_KEY_SIZE_RANGE
    {0x63, "CP-017018"}, // CKR_KEY_TYPE_INCONSISTENT
    {0x68, "CP-017019"}, // CKR_KEY_FUNCTION_NOT_PERMITTED
    {0x69, "CP-017020"}, // CKR_KEY_NOT_WRAPPABLE
    {0x70, "CP-017021"}, // CKR_MECHANISM_INVALID
    {0x71, "CP-017022"}, // CKR_MECHANISM_PARAM_INVALID
    {0x82, "CP-017023"}, // CKR_OBJECT_HANDLE_INVALID
    {0x90, "CP-017024"}, // CKR_OPERATION_ACTIVE
    {0x91, "CP-017025"}, // CKR_OPERATION_NOT_INITIALIZED
    {0xA0, "CP-017026"}, // CKR_PIN_INCORRECT
    {0xA1, "CP-017027"}, // CKR_PIN_INVALID
    {0xA2, "CP-017028"}, // CKR_PIN_LEN_RANGE
    {0xA4, "CP-008030"}, // CKR_PIN_LOCKED
    {0xB0, "CP-017030"}, // CKR_SESSION_CLOSED
    {0xB1, "CP-017031"}, // CKR_SESSION_COUNT
    {0xB3, "CP-017032"}, // CKR_SESSION_HANDLE_INVALID
    {0xB4, "CP-017033"}, // CKR_SESSION_PARALLEL_NOT_SUPPORTED
    {0xB6, "CP-017034"}, // CKR_SESSION_EXISTS
    {0xB7, "CP-017035"}, // CKR_SESSION_READ_ONLY_EXISTS
    {0xB8, "CP-017036"}, // CKR_SESSION_READ_WRITE_SO_EXISTS
    {0xC0, "CP-017037"}, // CKR_SIGNATURE_INVALID
    {0xC1, "CP-017038"}, // CKR_SIGNATURE_LEN_RANGE
    {0xD0, "CP-017039"}, // CKR_TEMPLATE_INCOMPLETE
    {0xD1, "CP-017040"}, // CKR_TEMPLATE_INCONSISTENT
    {0xE0, "CP-017041"}, // CKR_TOKEN_NOT_PRESENT
    {0xE1, "CP-017042"}, // CKR_TOKEN_NOT_RECOGNIZED
    {0xE2, "CP-017043"}, // CKR_TOKEN_WRITE_PROTECTED
    {0x100, "CP-017044"}, // CKR_USER_ALREADY_LOGGED_IN
    {0x101, "CP-017045"}, // CKR_USER_NOT_LOGGED_IN
    {0x102, "CP-017046"}, // CKR_USER_PIN_NOT_INITIALIZED
    {0x103, "CP-017047"}, // CKR_USER_TYPE_INVALID
    {0x104, "CP-017048"}, // CKR_USER_ANOTHER_ALREADY_LOGGED_IN
    {0x150, "CP-017049"}, // CKR_BUFFER_TOO_SMALL
    {0x170, "CP-017050"}, // CKR_INFORMATION_SENSITIVE
    {0x190, "CP-017051"}, // CKR_CRYPTOKI_NOT_INITIALIZED
    {0x191, "CP-017052"}, // CKR_CRYPTOKI_ALREADY_INITIALIZED
    {0x200, "CP-017053"}, // CKR_FUNCTION_REJECTED
};
// clang-format on

constexpr const char* OTHER_RETURN_VALUE = "CP-017055";

} // namespace

const char* messageId(uint32_t rv) noexcept
{
    const auto row = std::lower_bound(std::begin(MESSAGE_IDS), std::end(MESSAGE_IDS), rv,
                                      [](const Row& entry, uint32_t value) { return entry.first < value; });
    return row != std::end(MESSAGE_IDS) && row->first == rv ? row->second : OTHER_RETURN_VALUE;
}

const char* Exception::what() const noexcept
{
    return cp::localization.text(messageId(m_rv));
}

} // namespace pkcs11
