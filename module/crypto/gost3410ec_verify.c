/* GOST R 34.10 verification on 256-bit curves. */
#include "module/crypto/gost3410ec_verify.h"

#include <stddef.h>

#include "module/crypto/ec_gost_verify.h"

static ec_curve_view view(const gost3410ec_params* record)
{
    ec_curve_view v = {4, record->p, record->a, record->b, record->q, record->x, record->y};
    return v;
}

gost3410ec_ctx* gost3410ec_alloc(void)
{
    return ec_gost_alloc(GOST3410EC_VERIFY_MAGIC, GOST3410EC_OPT_DATA_MAGIC, 4);
}

uint32_t gost3410ec_init_verify(gost3410ec_ctx* ctx, const gost3410ec_params* record, const uint8_t* x,
                                const uint8_t* y)
{
    const int ok = record != NULL && record->magic == GOST3410EC_PARAMS_MAGIC && record->valid == 1;
    ec_curve_view v = {0};
    if (ok)
        v = view(record);
    return ec_gost_init_verify(ctx, GOST3410EC_VERIFY_MAGIC, ok, &v, x, y);
}

uint32_t gost3410ec_opt_verify(gost3410ec_ctx* ctx, const gost3410ec_opt_data* base_obj,
                               const gost3410ec_opt_data* key_obj, const uint8_t* hash,
                               const uint8_t* signature)
{
    return ec_gost_opt_verify(ctx, GOST3410EC_VERIFY_MAGIC, base_obj, key_obj, hash, signature);
}

uint32_t gost3410ec_verify(gost3410ec_ctx* ctx, const uint8_t* hash, const uint8_t* signature)
{
    return ec_gost_opt_verify(ctx, GOST3410EC_VERIFY_MAGIC, NULL, NULL, hash, signature);
}

void gost3410ec_clear(gost3410ec_ctx* ctx)
{
    ec_gost_clear(ctx, GOST3410EC_VERIFY_MAGIC);
}

void gost3410ec_free(gost3410ec_ctx* ctx)
{
    ec_gost_free(ctx, GOST3410EC_VERIFY_MAGIC);
}

int gost3410ec_params_equals(const gost3410ec_params* stored, const gost3410ec_params* record)
{
    const ec_curve_view a = view(stored);
    const ec_curve_view b = view(record);
    return ec_gost_values_equal(&a, &b);
}
