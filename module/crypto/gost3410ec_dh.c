/* Elliptic-curve Diffie-Hellman on 256-bit GOST curves. */
#include "module/crypto/gost3410ec_dh.h"

#include <stddef.h>

#include "module/crypto/ec_dh.h"
#include "module/crypto/vestra_api.h"
#include "module/crypto/wrap_util.h"

#define N 4

uint32_t gost3410ec_dh_core(const gost3410ec_params* record, const gost3410ec_opt_data* obj, const uint8_t* d,
                            const uint8_t* x, const uint8_t* y, uint8_t out[64])
{
    if (record == NULL || record->magic != GOST3410EC_PARAMS_MAGIC || record->valid != 1) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    const ec_curve_view view = {N, record->p, record->a, record->b, record->q, record->x, record->y};
    uword_t kx[N], ky[N];
    uint32_t rc = ec_dh_shared_point(&view, obj, GOST3410EC_OPT_DATA_MAGIC, d, x, y, NULL, kx, ky);
    if (rc == VESTRA_OK) {
        ec_int_to_bytes(kx, N, out);
        ec_int_to_bytes(ky, N, out + 8 * N);
    }
    secure_set(kx, 0, sizeof(kx));
    secure_set(ky, 0, sizeof(ky));
    return rc;
}

uint32_t gost3410ec_opt_dh(const gost3410ec_params* record, const gost3410ec_opt_data* obj, const uint8_t* d,
                           const uint8_t* x, const uint8_t* y, uint8_t out[32])
{
    uint8_t full[16 * N];
    uint32_t rc = gost3410ec_dh_core(record, obj, d, x, y, full);
    for (int i = 0; i < 8 * N; ++i) {
        out[i] = full[i];
    }
    secure_set(full, 0, sizeof(full));
    return rc;
}

uint32_t gost3410ec_dh(const gost3410ec_params* record, const uint8_t* d, const uint8_t* x, const uint8_t* y,
                       uint8_t out[32])
{
    return gost3410ec_opt_dh(record, NULL, d, x, y, out);
}

void gost3410ec_get_cofactor(const uword_t* p, const uword_t* q, uword_t* h)
{
    ec_dh_cofactor(p, q, N, h);
}
