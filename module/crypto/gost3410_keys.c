/* GOST R 34.10-94 public key from a private key. */
#include "module/crypto/gost3410_keys.h"

#include "module/crypto/ec_dh.h"
#include "module/crypto/ec_opt_data.h"
#include "module/crypto/gfp.h"
#include "module/crypto/vestra_api.h"

uint32_t gost3410_get_public_by_private(const gost3410_params* record, const uint8_t* x_bytes, uint8_t* y_out)
{
    if (record == NULL || (uint32_t)record->magic != GOST3410_PARAMS_MAGIC || (uint32_t)record->valid != 1)
        return VESTRA_E_WRONG_CONTEXT;
    uword_t x[4], y[16];
    ec_bytes_to_int(x_bytes, 32, x, 4);
    if (int_is_zero(x, 4) || int_compare(x, record->q, 4) >= 0) {
        secure_set(x, 0, sizeof(x));
        return VESTRA_E_PRIVATE_KEY;
    }
    gfp_ctx field;
    gfp_init(&field, record->p, 16, 0);
    gfp_mod_pow(&field, record->a, x, 4, y);
    secure_set(x, 0, sizeof(x));
    ec_int_to_bytes(y, 16, y_out);
    return VESTRA_OK;
}
