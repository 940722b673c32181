/* Public keys from private keys and the parity-byte compression over the curve arithmetic. */
#include "module/crypto/ec_keys.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/atomic.h"
#include "module/crypto/ec_dh.h"
#include "module/crypto/ecp.h"
#include "module/crypto/gfp.h"
#include "module/crypto/vestra_api.h"

/* Fixed-base tables of the curves met so far, built on first use and kept for the process; a
   curve past the last slot gets a table of its own for the call. */
#define FIXED_BASE_SLOTS 24

typedef struct fixed_base_slot
{
    int n;
    uword_t curve[5][ECP_MAX_LIMBS]; /* p, a, b, x, y */
    uword_t* table;
    ecp_ctx ctx; /* read-only once the table is set */
} fixed_base_slot;

static fixed_base_slot fixed_base_cache[FIXED_BASE_SLOTS];
static spin_lock fixed_base_lock;

/* The tables go with the code: a library unloaded by dlclose leaves no block behind. */
__attribute__((destructor)) static void fixed_base_release(void)
{
    for (int slot = 0; slot < FIXED_BASE_SLOTS; ++slot) {
        free(fixed_base_cache[slot].table);
        fixed_base_cache[slot].table = NULL;
    }
}

static void curve_values(const ec_curve_view* c, uword_t values[5][ECP_MAX_LIMBS])
{
    const uword_t* parts[5] = {c->p, c->a, c->b, c->x, c->y};
    memset(values, 0, sizeof(uword_t) * 5 * ECP_MAX_LIMBS);
    for (int i = 0; i < 5; ++i)
        memcpy(values[i], parts[i], sizeof(uword_t) * (size_t)c->n);
}

/* The table of c's base point and its curve context (*curve when no slot is left; then *owned is
   the table the caller frees). Null: no memory. */
static const uword_t* fixed_base_table(const ec_curve_view* c, ecp_ctx* curve, const ecp_ctx** ctx,
                                       uword_t** owned)
{
    uword_t values[5][ECP_MAX_LIMBS];
    curve_values(c, values);
    *owned = NULL;
    lock(&fixed_base_lock);
    int slot = 0;
    for (; slot < FIXED_BASE_SLOTS && fixed_base_cache[slot].table != NULL; ++slot)
        if (fixed_base_cache[slot].n == c->n && memcmp(fixed_base_cache[slot].curve, values, sizeof(values)) == 0)
            break;
    fixed_base_slot* s = slot < FIXED_BASE_SLOTS ? &fixed_base_cache[slot] : NULL;
    uword_t* table = s != NULL ? s->table : NULL;
    if (table == NULL) {
        ecp_ctx* target = s != NULL ? &s->ctx : curve;
        ecp_init(target, c->p, c->a, c->b, c->n);
        table = malloc(sizeof(uword_t) * ecp_fixed_base_table_limbs(c->n));
        if (table != NULL && ecp_fixed_base_table(target, c->x, c->y, table) != VESTRA_OK) {
            free(table);
            table = NULL;
        }
        if (table != NULL && s != NULL) {
            s->n = c->n;
            memcpy(s->curve, values, sizeof(values));
            s->table = table;
        } else {
            *owned = table;
        }
    }
    *ctx = s != NULL ? &s->ctx : curve;
    unlock(&fixed_base_lock);
    return table;
}

uint32_t ec_public_by_private(const ec_curve_view* c, const uint8_t* d_bytes, uint8_t* x_out, uint8_t* y_out)
{
    const int n = c->n;
    uword_t d[ECP_MAX_LIMBS];
    uword_t point[ECP_POINT_LIMBS] = {0};
    ec_bytes_to_int(d_bytes, 8 * n, d, n);
    /* 0 < d < q without an early exit: the borrow of d - q and the OR of every limb */
    uword_t diff[ECP_MAX_LIMBS], any = 0;
    const int below_q = int_subtract(d, c->q, n, diff) != 0;
    for (int i = 0; i < n; ++i)
        any |= d[i];
    secure_set(diff, 0, sizeof(diff));
    if (any == 0 || !below_q) {
        secure_set(d, 0, sizeof(d));
        return VESTRA_E_PRIVATE_KEY;
    }
    ecp_ctx local;
    const ecp_ctx* curve;
    uword_t* owned;
    const uword_t* table = fixed_base_table(c, &local, &curve, &owned);
    if (table == NULL) {
        secure_set(d, 0, sizeof(d));
        return VESTRA_E_NO_MEMORY;
    }
    ecp_fixed_base_multiply(curve, table, c->q, d, point);
    free(owned);
    secure_set(d, 0, sizeof(d));
    ec_int_to_bytes(point, n, x_out);
    ec_int_to_bytes(point + ECP_MAX_LIMBS, n, y_out);
    return VESTRA_OK;
}

uint32_t ec_compress_public_key(const ec_curve_view* c, const uint8_t* x_bytes, const uint8_t* y_bytes,
                                uint8_t* out)
{
    const int n = c->n;
    uword_t x[ECP_MAX_LIMBS], y[ECP_MAX_LIMBS];
    ec_bytes_to_int(x_bytes, 8 * n, x, n);
    ec_bytes_to_int(y_bytes, 8 * n, y, n);
    if (int_compare(x, c->p, n) >= 0)
        return VESTRA_E_GOST_PUBLIC_X;
    const uint32_t rc = ec_check_public_point(c, x, y, VESTRA_E_GOST_PUBLIC_Y, VESTRA_E_GOST_PUBLIC_POINT);
    if (rc != VESTRA_OK)
        return rc;
    out[0] = (uint8_t)(y[n - 1] & 1u);
    memmove(out + 1, x_bytes, (size_t)(8 * n));
    return VESTRA_OK;
}

uint32_t ec_decompress_public_key(const ec_curve_view* c, const uint8_t* in, uint8_t* x_out, uint8_t* y_out)
{
    const int n = c->n;
    if (in[0] > 1)
        return VESTRA_E_GOST_DECOMPRESS;
    const uint8_t parity = in[0];
    memmove(x_out, in + 1, (size_t)(8 * n));
    uword_t x[ECP_MAX_LIMBS], t[ECP_MAX_LIMBS], y[ECP_MAX_LIMBS];
    ec_bytes_to_int(x_out, 8 * n, x, n);
    if (int_is_zero(x, n) || int_compare(x, c->p, n) >= 0)
        return VESTRA_E_GOST_DECOMPRESS;
    gfp_ctx field;
    gfp_init(&field, c->p, n, 0);
    /* a and b of the records are below p: plain values are the working form without Montgomery */
    gfp_square(&field, x, t);
    gfp_add(&field, t, c->a, t);
    gfp_multiply(&field, t, x, t);
    gfp_add(&field, t, c->b, t);
    if (!gfp_square_root(&field, t, y))
        return VESTRA_E_GOST_DECOMPRESS;
    if ((uint8_t)(y[n - 1] & 1u) != parity) {
        const uword_t zero[ECP_MAX_LIMBS] = {0};
        gfp_subtract(&field, zero, y, y);
    }
    ec_int_to_bytes(y, n, y_out);
    return VESTRA_OK;
}
