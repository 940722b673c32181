/* Comb objects of the 8-limb GOST curves. */
#include "module/crypto/gost3410ec_2012_opt_data.h"

#include <stdlib.h>

#include "module/crypto/vestra_api.h"

static int record_ok(const gost3410ec_2012_params* record)
{
    return record != NULL && record->magic == GOST3410EC_2012_PARAMS_MAGIC && record->valid == 1;
}

static ec_curve_view view(const gost3410ec_2012_params* record)
{
    ec_curve_view v = {8, record->p, record->a, record->b, record->q, record->x, record->y};
    return v;
}

uint32_t gost3410ec_2012_opt_data_create(gost3410ec_2012_opt_data** out, const gost3410ec_2012_params* record,
                                         const uword_t* x, const uword_t* y, int32_t a)
{
    if (!record_ok(record))
        return VESTRA_E_WRONG_CONTEXT;
    const ec_curve_view curve = view(record);
    return ec_opt_data_build(out, GOST3410EC_2012_OPT_DATA_MAGIC, &curve, x, y, a);
}

uint32_t gost3410ec_2012_params_opt_data_create(gost3410ec_2012_opt_data** out,
                                                const gost3410ec_2012_params* record, int32_t a)
{
    if (!record_ok(record))
        return VESTRA_E_WRONG_CONTEXT;
    return gost3410ec_2012_opt_data_create(out, record, record->x, record->y, a);
}

uint32_t gost3410ec_2012_publickey_opt_data_create(gost3410ec_2012_opt_data** out,
                                                   const gost3410ec_2012_params* record, const uint8_t* x,
                                                   const uint8_t* y, int32_t a)
{
    uword_t px[8], py[8];
    if (!record_ok(record))
        return VESTRA_E_WRONG_CONTEXT;
    const ec_curve_view curve = view(record);
    ec_bytes_to_int(x, 64, px, 8);
    ec_bytes_to_int(y, 64, py, 8);
    const uint32_t rc = ec_check_public_point(&curve, px, py, VESTRA_E_GOST_PUBLIC_X, VESTRA_E_GOST_PUBLIC_Y);
    if (rc != VESTRA_OK)
        return rc;
    return ec_opt_data_build(out, GOST3410EC_2012_OPT_DATA_MAGIC, &curve, px, py, a);
}

void gost3410ec_2012_opt_data_destroy(gost3410ec_2012_opt_data* obj)
{
    if (obj != NULL && obj->magic == GOST3410EC_2012_OPT_DATA_MAGIC)
        free(obj);
}
