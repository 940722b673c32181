/* Comb objects shared by the three curve families. */
#include "module/crypto/ec_opt_data.h"

#include <stdlib.h>

#include "module/crypto/vestra_api.h"

void ec_bytes_to_int(const uint8_t* bytes, int length, uword_t* x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = 0;
    const int skip = length > 8 * n ? length - 8 * n : 0;
    for (int i = skip; i < length; ++i) {
        const int bit = 8 * (length - 1 - i);
        x[n - 1 - bit / 64] |= (uword_t)bytes[i] << (bit % 64);
    }
}

uint32_t ec_check_public_point(const ec_curve_view* curve, const uword_t* x, const uword_t* y,
                               uint32_t range_error, uint32_t curve_error)
{
    const int n = curve->n;
    if (int_compare(x, curve->p, n) >= 0 || int_is_zero(y, n) || int_compare(y, curve->p, n) >= 0)
        return range_error;
    ecp_ctx ecp;
    ecp_init(&ecp, curve->p, curve->a, curve->b, n);
    return ecp_is_on_curve(&ecp, x, y) ? VESTRA_OK : curve_error;
}

uint32_t ec_opt_data_build(ec_opt_data** out, uint64_t magic, const ec_curve_view* curve, const uword_t* x,
                           const uword_t* y, int32_t a)
{
    const int n = curve->n;
    const int w = a > 0 ? a + 1 : 0;
    if (w >= 31)
        return VESTRA_E_NO_MEMORY;
    const size_t entries = w > 0 ? (size_t)1 << w : 0;
    ec_opt_data* obj = malloc(sizeof(ec_opt_data) + sizeof(uword_t) * entries * 2 * (size_t)n);
    if (obj == NULL)
        return VESTRA_E_NO_MEMORY;
    if (w > 0) {
        ecp_ctx ecp;
        ecp_init(&ecp, curve->p, curve->a, curve->b, n);
        const uint32_t rc = ecp_calc_comb_precomp(&ecp, x, y, w, obj->table);
        if (rc != VESTRA_OK) {
            free(obj);
            return rc;
        }
    }
    obj->magic = magic;
    obj->width = w;
    *out = obj;
    return VESTRA_OK;
}
