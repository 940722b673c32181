/* Comb objects of the ECDSA curves. */
#include "module/crypto/ecdsa_opt_data.h"

#include <stdlib.h>

#include "module/crypto/vestra_api.h"

static int record_ok(const ecdsa_params* record)
{
    return record != NULL && record->magic == ECDSA_PARAMS_MAGIC && record->valid == 1 &&
           record->limbs >= 3 && record->limbs <= ECDSA_MAX_LIMBS;
}

static ec_curve_view view(const ecdsa_params* record)
{
    ec_curve_view v = {record->limbs, record->p, record->a, record->b, record->order, record->x, record->y};
    return v;
}

uint32_t ecdsa_opt_data_create(ecdsa_opt_data** out, const ecdsa_params* record, const uword_t* x,
                               const uword_t* y, int32_t a)
{
    if (!record_ok(record))
        return VESTRA_E_WRONG_CONTEXT;
    const ec_curve_view curve = view(record);
    return ec_opt_data_build(out, ECDSA_OPT_DATA_MAGIC, &curve, x, y, a);
}

uint32_t ec_dsa_params_opt_data_create(ecdsa_opt_data** out, const ecdsa_params* record, int32_t a)
{
    if (!record_ok(record))
        return VESTRA_E_WRONG_CONTEXT;
    return ecdsa_opt_data_create(out, record, record->x, record->y, a);
}

uint32_t ec_dsa_publickey_opt_data_create(ecdsa_opt_data** out, const ecdsa_params* record, const uint8_t* x,
                                          const uint8_t* y, int32_t a)
{
    uword_t px[ECDSA_MAX_LIMBS], py[ECDSA_MAX_LIMBS];
    if (!record_ok(record))
        return VESTRA_E_WRONG_CONTEXT;
    const ec_curve_view curve = view(record);
    ec_bytes_to_int(x, 72, px, record->limbs);
    ec_bytes_to_int(y, 72, py, record->limbs);
    const uint32_t rc =
        ec_check_public_point(&curve, px, py, VESTRA_E_ECDSA_PUBLIC_X, VESTRA_E_ECDSA_PUBLIC_Y);
    if (rc != VESTRA_OK)
        return rc;
    return ec_opt_data_build(out, ECDSA_OPT_DATA_MAGIC, &curve, px, py, a);
}

void ec_dsa_opt_data_destroy(ecdsa_opt_data* obj)
{
    if (obj != NULL && obj->magic == ECDSA_OPT_DATA_MAGIC)
        free(obj);
}
