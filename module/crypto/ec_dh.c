/* Shared points of the elliptic-curve Diffie-Hellman and VKO cores. */
#include "module/crypto/ec_dh.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/ecp.h"
#include "module/crypto/gfp.h"
#include "module/crypto/vestra_api.h"
#include "module/crypto/wrap_util.h"

/* Limb v[0] is the most significant, and each limb is written high byte first; with n = 4 the 32
   bytes run from v[0] >> 56 to the low byte of v[3]. */
void ec_int_to_bytes(const uword_t* v, int n, uint8_t* out)
{
    for (int i = 0; i < n; ++i) {
        for (int b = 0; b < 8; ++b) {
            out[8 * i + b] = (uint8_t)(v[i] >> (56 - 8 * b));
        }
    }
}

void ec_dh_cofactor(const uword_t* p, const uword_t* q, int n, uword_t* h)
{
    uword_t s[ECP_MAX_LIMBS] = {0}, t[2 * ECP_MAX_LIMBS] = {0}, quotient[2 * ECP_MAX_LIMBS];
    int_square_root(p, n, s);
    /* t = 2s + 1 + p in 2n limbs, most significant first: the carries land in the upper half. */
    uword_t* low = t + n;
    uword_t carry = int_add(s, s, n, low);
    uword_t one[ECP_MAX_LIMBS] = {0};
    one[n - 1] = 1;
    carry += int_add(low, one, n, low);
    carry += int_add(low, p, n, low);
    /* The three additions carry at most 3 in total, stored in t[n - 1], the least significant limb
       of the upper half; the rest of that half stays zero. */
    t[n - 1] = carry;
    /* Only the quotient is taken; h is its lower n limbs. */
    int_divide(t, q, n, quotient, NULL);
    memcpy(h, quotient + n, sizeof(uword_t) * (size_t)n);
}

/* The point buffer holds x at 0, y at ECP_MAX_LIMBS and Z at 2 * ECP_MAX_LIMBS; a result with x
   and y both zero is read as infinity. */
static int at_infinity(const uword_t* point, int n)
{
    return int_is_zero(point, n) && int_is_zero(point + ECP_MAX_LIMBS, n);
}

/* point buffer (x, y, Z = 1) in normal form */
static void load_point(uword_t* point, const uword_t* x, const uword_t* y, int n)
{
    memset(point, 0, sizeof(uword_t) * ECP_POINT_LIMBS);
    memcpy(point, x, sizeof(uword_t) * (size_t)n);
    memcpy(point + ECP_MAX_LIMBS, y, sizeof(uword_t) * (size_t)n);
    /* Z = 1 as an n-limb number, so its only set word is the last, least significant limb. */
    point[2 * ECP_MAX_LIMBS + n - 1] = 1;
}

uint32_t ec_dh_shared_point(const ec_curve_view* c, const ec_opt_data* obj, uint64_t opt_magic,
                            const uint8_t* d_bytes, const uint8_t* x_bytes, const uint8_t* y_bytes,
                            const uword_t* ukm, uword_t* kx, uword_t* ky)
{
    const int n = c->n;
    uword_t x[ECP_MAX_LIMBS], y[ECP_MAX_LIMBS], d[ECP_MAX_LIMBS], k[ECP_MAX_LIMBS];
    uword_t q_point[ECP_POINT_LIMBS], result[ECP_POINT_LIMBS];
    ecp_ctx curve;
    ecp_init(&curve, c->p, c->a, c->b, n);
    ec_bytes_to_int(x_bytes, 8 * n, x, n);
    ec_bytes_to_int(y_bytes, 8 * n, y, n);
    /* The peer point must have x < p and 0 < y < p and must lie on the curve; every rejection is
       reported as VESTRA_E_KA_INFINITY. */
    if (int_compare(x, c->p, n) >= 0 || int_is_zero(y, n) || int_compare(y, c->p, n) >= 0 ||
        !ecp_is_on_curve(&curve, x, y)) {
        return VESTRA_E_KA_INFINITY;
    }
    ec_bytes_to_int(d_bytes, 8 * n, d, n);
    /* The private key must lie in 1..q-1; its copy is wiped before returning. */
    if (int_is_zero(d, n) || int_compare(d, c->q, n) >= 0) {
        secure_set(d, 0, sizeof(d));
        return VESTRA_E_PRIVATE_KEY;
    }
    uint32_t rc = VESTRA_OK;
    ecp_precomp pre = {0};
    int8_t digits[64 * ECP_MAX_LIMBS + 1];
    pre.digits = digits;
    if (obj != NULL) {
        /* A wrong magic is recorded in rc rather than returned, so the cleanup at the end still
           runs. */
        if (obj->magic != opt_magic) {
            rc = VESTRA_E_WRONG_CONTEXT;
        } else if (obj->width != 0) {
            pre.window_table = malloc(sizeof(uword_t) * ECP_WINDOW_ENTRIES * 2 * (size_t)n);
            rc = pre.window_table == NULL
                     ? VESTRA_E_NO_MEMORY
                     : ecp_calc_win_precomp(&curve, x, y, ECP_WINDOW_WIDTH, pre.window_table);
            /* Entry 1 of the comb is the point the object was made for. */
            if (rc == VESTRA_OK && !int_equals(obj->table + 2 * n, pre.window_table, 2 * n)) {
                rc = VESTRA_E_PRECOMP;
            }
            pre.comb_table = obj->table;
            pre.comb_width = obj->width;
            /* Columns are ceil(64n / width): with n = 4 and width 5, (256 + 4) / 5 = 52. */
            pre.comb_columns = (64 * n + obj->width - 1) / obj->width;
        }
    }
    load_point(q_point, x, y, n);
    /* The small-order check runs only without ukm: h Q at infinity rejects the peer point before d
       is used. */
    if (rc == VESTRA_OK && ukm == NULL) {
        uword_t h[ECP_MAX_LIMBS];
        ec_dh_cofactor(c->p, c->q, n, h);
        ecp_multiply(&curve, q_point, h, result);
        if (at_infinity(result, n)) {
            rc = VESTRA_E_KA_INFINITY; /* a peer point of small order */
        }
    }
    if (rc == VESTRA_OK) {
        if (ukm != NULL) {
            gfp_ctx order;
            gfp_init(&order, c->q, n, 0);
            /* With ukm, k = ukm * d mod q. */
            gfp_multiply(&order, ukm, d, k);
        } else {
            memcpy(k, d, sizeof(uword_t) * (size_t)n);
        }
        if (pre.comb_table != NULL) {
            /* With a comb bound to the peer point only the first scalar is used; the second scalar
               and its table are NULL. */
            ecp_dual_multiply(&curve, &pre, k, NULL, NULL, result);
        } else {
            ecp_multiply(&curve, q_point, k, result);
        }
        if (at_infinity(result, n)) {
            rc = VESTRA_E_KA_INFINITY;
        } else {
            memcpy(kx, result, sizeof(uword_t) * (size_t)n);
            memcpy(ky, result + ECP_MAX_LIMBS, sizeof(uword_t) * (size_t)n);
        }
    }
    /* Reached on every path after the key check; window_table is NULL when no comb object was
       given. */
    free(pre.window_table);
    secure_set(d, 0, sizeof(d));
    secure_set(k, 0, sizeof(k));
    secure_set(result, 0, sizeof(result));
    secure_set(digits, 0, sizeof(digits));
    return rc;
}
