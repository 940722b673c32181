/* Public keys and compression on 256-bit GOST R 34.10 curves. */
#include "module/crypto/gost3410ec_keys.h"

#include "module/crypto/ec_keys.h"
#include "module/crypto/vestra_api.h"

static int view(const gost3410ec_params* record, ec_curve_view* v)
{
    if (record == NULL || (uint32_t)record->magic != GOST3410EC_PARAMS_MAGIC || record->valid != 1)
        return 0;
    const ec_curve_view r = {4, record->p, record->a, record->b, record->q, record->x, record->y};
    *v = r;
    return 1;
}

uint32_t gost3410ec_get_public_by_private(const gost3410ec_params* record, const uint8_t* d, uint8_t* x_out,
                                          uint8_t* y_out)
{
    ec_curve_view v;
    return view(record, &v) ? ec_public_by_private(&v, d, x_out, y_out) : VESTRA_E_WRONG_CONTEXT;
}

uint32_t gost3410ec_compress_public_key(const gost3410ec_params* record, const uint8_t* x, const uint8_t* y,
                                        uint8_t* out)
{
    ec_curve_view v;
    return view(record, &v) ? ec_compress_public_key(&v, x, y, out) : VESTRA_E_WRONG_CONTEXT;
}

uint32_t gost3410ec_decompress_public_key(const gost3410ec_params* record, const uint8_t* in, uint8_t* x_out,
                                          uint8_t* y_out)
{
    ec_curve_view v;
    return view(record, &v) ? ec_decompress_public_key(&v, in, x_out, y_out) : VESTRA_E_WRONG_CONTEXT;
}
