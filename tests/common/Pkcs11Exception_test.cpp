#include "common/Messages.h"
#include "common/Pkcs11Exception.h"

#include <gtest/gtest.h>

#include <p11-kit-1/p11-kit/pkcs11.h>

#include <cstdint>

namespace common_pkcs11exception_test {

namespace {

#define NAMED(rv)                                                                                            \
    {                                                                                                        \
        rv, #rv                                                                                              \
    }

// Names checked against the macros of the PKCS#11 header.
TEST(Pkcs11ExceptionTest, NamesOfReturnValues)
{
    const std::pair<CK_RV, const char*> rows[] = {
        NAMED(CKR_OK),
        NAMED(CKR_CANCEL),
        NAMED(CKR_GENERAL_ERROR),
        NAMED(CKR_NEED_TO_CREATE_THREADS),
        NAMED(CKR_CANT_LOCK),
        NAMED(CKR_ATTRIBUTE_VALUE_INVALID),
        NAMED(CKR_DATA_LEN_RANGE),
        NAMED(CKR_DEVICE_REMOVED),
        NAMED(CKR_FUNCTION_NOT_PARALLEL),
        NAMED(CKR_KEY_UNEXTRACTABLE),
        NAMED(CKR_PIN_INCORRECT),
        NAMED(CKR_PIN_EXPIRED),
        NAMED(CKR_PIN_LOCKED),
        NAMED(CKR_SESSION_READ_ONLY),
        NAMED(CKR_SESSION_READ_WRITE_SO_EXISTS),
        NAMED(CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT),
        NAMED(CKR_USER_TOO_MANY_TYPES),
        NAMED(CKR_WRAPPED_KEY_INVALID),
        NAMED(CKR_WRAPPING_KEY_TYPE_INCONSISTENT),
        NAMED(CKR_RANDOM_NO_RNG),
        NAMED(CKR_DOMAIN_PARAMS_INVALID),
        NAMED(CKR_SAVED_STATE_INVALID),
        NAMED(CKR_STATE_UNSAVEABLE),
        NAMED(CKR_CRYPTOKI_ALREADY_INITIALIZED),
        NAMED(CKR_MUTEX_NOT_LOCKED),
        NAMED(CKR_NEW_PIN_MODE),
        NAMED(CKR_NEXT_OTP),
        NAMED(CKR_FUNCTION_REJECTED),
        {0xA3A00008UL, "CKR_MAX_HDL_NUMBER_REACHED"},
        // Values without a name in this table.
        {0x04UL, "UNKNOWN"},
        {0x1B6UL, "UNKNOWN"},
        {CKR_VENDOR_DEFINED, "UNKNOWN"},
    };
    for (const auto& [rv, name] : rows) {
        EXPECT_STREQ(pkcs11::Exception(static_cast<uint32_t>(rv)).name(), name) << std::hex << rv;
    }
    // Above the last row the generic text.
    EXPECT_STREQ(pkcs11::Exception(0x201).what(), cp::localization.text("CP-017055"));
    EXPECT_STREQ(pkcs11::Exception(CKR_PIN_LOCKED).what(), cp::localization.text("CP-008030"));
}

} // namespace

} // namespace common_pkcs11exception_test
