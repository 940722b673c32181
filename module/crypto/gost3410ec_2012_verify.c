/* GOST R 34.10 verification on 512-bit curves. */
#include "module/crypto/gost3410ec_2012_verify.h"

#include <stddef.h>

#include "module/crypto/ec_gost_verify.h"

static ec_curve_view view(const gost3410ec_2012_params* record)
{
    ec_curve_view v = {8, record->p, record->a, record->b, record->q, record->x, record->y};
    return v;
}

gost3410ec_2012_ctx* gost3410ec_2012_alloc(void)
{
    return ec_gost_alloc(GOST3410EC_2012_VERIFY_MAGIC, GOST3410EC_2012_OPT_DATA_MAGIC, 8);
}

uint32_t gost3410ec_2012_init_verify(gost3410ec_2012_ctx* ctx, const gost3410ec_2012_params* record,
                                     const uint8_t* x, const uint8_t* y)
{
    const int ok = record != NULL && record->magic == GOST3410EC_2012_PARAMS_MAGIC && record->valid == 1;
    ec_curve_view v = {0};
    if (ok)
        v = view(record);
    return ec_gost_init_verify(ctx, GOST3410EC_2012_VERIFY_MAGIC, ok, &v, x, y);
}

uint32_t gost3410ec_2012_opt_verify(gost3410ec_2012_ctx* ctx, const gost3410ec_2012_opt_data* base_obj,
                                    const gost3410ec_2012_opt_data* key_obj, const uint8_t* hash,
                                    const uint8_t* signature)
{
    return ec_gost_opt_verify(ctx, GOST3410EC_2012_VERIFY_MAGIC, base_obj, key_obj, hash, signature);
}

uint32_t gost3410ec_2012_verify(gost3410ec_2012_ctx* ctx, const uint8_t* hash, const uint8_t* signature)
{
    return ec_gost_opt_verify(ctx, GOST3410EC_2012_VERIFY_MAGIC, NULL, NULL, hash, signature);
}

void gost3410ec_2012_clear(gost3410ec_2012_ctx* ctx)
{
    ec_gost_clear(ctx, GOST3410EC_2012_VERIFY_MAGIC);
}

void gost3410ec_2012_free(gost3410ec_2012_ctx* ctx)
{
    ec_gost_free(ctx, GOST3410EC_2012_VERIFY_MAGIC);
}

int gost3410ec_2012_params_equals(const gost3410ec_2012_params* stored, const gost3410ec_2012_params* record)
{
    const ec_curve_view a = view(stored);
    const ec_curve_view b = view(record);
    return ec_gost_values_equal(&a, &b);
}
