/* The internal status codes at the Cryptoki boundary. */
#include "module/errors.h"

#include <stddef.h>

#include "module/crypto/vestra_api.h"

/* Codes with a CK_RV of their own, whatever the fallback. */
static const struct {
    err_code code;
    CK_RV rv;
} fixed_mapping[] = {
    {ERR_NO_MEMORY, CKR_HOST_MEMORY},
    {ERR_SW_SECURITY_STATUS, CKR_USER_NOT_LOGGED_IN},
    {ERR_RSIGN_NOT_RECOGNISED, CKR_ARGUMENTS_BAD},
    {VESTRA_E_RSA_RANGE, CKR_DATA_INVALID},
    {VESTRA_E_BLOCK_LENGTH, CKR_DATA_LEN_RANGE},
};

/* The code as a signed 32-bit value widened to CK_RV: bit 31 fills bits 32-63. */
static CK_RV widen(err_code code)
{
    return (CK_RV)(int64_t)(int32_t)code;
}

CK_RV err2ret(err_code code, CK_RV fallback)
{
    if (fallback == ERR2RET_RAW)
        return widen(code);
    if (code <= ERR_CKR_LAST)
        return code;
    for (size_t i = 0; i < sizeof(fixed_mapping) / sizeof(fixed_mapping[0]); ++i)
        if (fixed_mapping[i].code == code)
            return fixed_mapping[i].rv;
    if (fallback != 0)
        return fallback;
    return widen(code) | CKR_VENDOR_DEFINED;
}

CK_RV pin_err2ret(err_code code)
{
    return code == ERR_SW_BLOCKED ? CKR_PIN_LOCKED : err2ret(code, CKR_PIN_INCORRECT);
}
