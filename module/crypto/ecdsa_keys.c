/* ECDSA public keys from private keys. */
#include "module/crypto/ecdsa_keys.h"

#include <string.h>

#include "module/crypto/ec_keys.h"
#include "module/crypto/vestra_api.h"

#define FIELD 72

uint32_t ec_dsa_get_public_by_private(const ecdsa_params* record, const uint8_t* d, uint8_t* x_out,
                                      uint8_t* y_out)
{
    if (record == NULL || (uint32_t)record->magic != ECDSA_PARAMS_MAGIC || record->valid != 1 ||
        record->limbs < 3 || record->limbs > ECDSA_MAX_LIMBS)
        return VESTRA_E_WRONG_CONTEXT;
    const int n = record->limbs;
    const int skip = FIELD - 8 * n;
    const ec_curve_view v = {n, record->p, record->a, record->b, record->order, record->x, record->y};
    uint8_t x[FIELD], y[FIELD];
    const uint32_t rc = ec_public_by_private(&v, d + skip, x, y);
    if (rc != VESTRA_OK)
        return rc;
    memset(x_out, 0, FIELD);
    memset(y_out, 0, FIELD);
    memcpy(x_out + skip, x, (size_t)(8 * n));
    memcpy(y_out + skip, y, (size_t)(8 * n));
    return VESTRA_OK;
}
