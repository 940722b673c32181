/* Scalar multiplication: interleaved k1*P1 + k2*P2 over window NAFs or combs, and k*P. */
#include <stdlib.h>

#include "module/crypto/ecp.h"
#include "module/crypto/vestra_api.h"

static void copy(const uword_t* x, int n, uword_t* r)
{
    for (int i = 0; i < n; ++i)
        r[i] = x[i];
}

static void set_infinity(const ecp_ctx* ctx, uword_t* r)
{
    for (int i = 0; i < 2 * ECP_MAX_LIMBS; ++i)
        r[i] = 0;
    copy(GFP_ONE(&ctx->field), ctx->field.n, r + 2 * ECP_MAX_LIMBS);
}

void ecp_addition_step(const ecp_ctx* ctx, uword_t* r, const uword_t* k, const ecp_precomp* pre, int j)
{
    const int n = ctx->field.n;
    if (pre->comb_table != NULL) {
        const int d = pre->comb_columns;
        if (j >= d)
            return;
        int index = 0;
        for (int t = 0; t < pre->comb_width && j + t * d < 64 * n; ++t)
            index |= int_get_bit(k, n, j + t * d) << t;
        if (index != 0) {
            const uword_t* e = pre->comb_table + 2L * index * n;
            ecp_add_point(ctx, r, e, e + n, 1, r);
        }
        return;
    }
    const int digit = pre->digits[j];
    if (digit > 0) {
        const uword_t* e = pre->window_table + 2L * ((digit - 1) / 2) * n;
        ecp_add_point(ctx, r, e, e + n, 1, r);
    } else if (digit < 0) {
        const uword_t* e = pre->window_table + 2L * ((-digit - 1) / 2) * n;
        ecp_add_point(ctx, r, e, e + n, -1, r);
    }
}

/* Highest loop position of a multiplier; -1 when it is absent. */
static int prepare(const ecp_ctx* ctx, const ecp_precomp* pre, const uword_t* k)
{
    const int n = ctx->field.n;
    if (pre == NULL || k == NULL)
        return -1;
    if (pre->comb_table != NULL)
        return pre->comb_columns - 1;
    int_get_naf(k, n, ECP_WINDOW_WIDTH, pre->digits);
    for (int j = 64 * n; j > 0; --j)
        if (pre->digits[j] != 0)
            return j;
    return 0;
}

/* Affine point in working form to the caller's normal form with Z = 1. */
static void output(ecp_ctx* ctx, uword_t* r, uword_t* out)
{
    const int n = ctx->field.n;
    ecp_point_to_affine(ctx, r);
    gfp_from_internal_domain(&ctx->field, r, out);
    gfp_from_internal_domain(&ctx->field, r + ECP_MAX_LIMBS, out + ECP_MAX_LIMBS);
    for (int i = 0; i < n; ++i)
        out[2 * ECP_MAX_LIMBS + i] = 0;
    out[2 * ECP_MAX_LIMBS + n - 1] = 1;
}

/* 1 when ecp_addition_step adds a point at position j. */
static int adds_at(const ecp_ctx* ctx, const ecp_precomp* pre, const uword_t* k, int j)
{
    const int n = ctx->field.n;
    if (pre->comb_table == NULL)
        return pre->digits[j] != 0;
    const int d = pre->comb_columns;
    for (int t = 0; j < d && t < pre->comb_width && j + t * d < 64 * n; ++t)
        if (int_get_bit(k, n, j + t * d))
            return 1;
    return 0;
}

/* r = k1*P1 + k2*P2 in Jacobian working form; the infinity comes out as X = Y = 0. Where a != -3
   the doublings carry a Z^4 from one to the next unless an addition comes between. */
static void dual_loop(const ecp_ctx* ctx, const ecp_precomp* pre1, const uword_t* k1, const ecp_precomp* pre2,
                      const uword_t* k2, uword_t* r)
{
    const int top1 = prepare(ctx, pre1, k1);
    const int top2 = prepare(ctx, pre2, k2);
    const int top = top1 > top2 ? top1 : top2;
    uword_t w[ECP_MAX_LIMBS];
    int w_valid = 0;
    set_infinity(ctx, r);
    for (int j = top; j >= 0; --j) {
        if (ctx->a_is_minus3) {
            ecp_double_point(ctx, r, r);
        } else {
            const int adds = (top1 >= 0 && adds_at(ctx, pre1, k1, j)) || (top2 >= 0 && adds_at(ctx, pre2, k2, j));
            ecp_double_carrying(ctx, r, w_valid ? w : NULL, adds ? NULL : w, r);
            w_valid = !adds;
        }
        if (top1 >= 0)
            ecp_addition_step(ctx, r, k1, pre1, j);
        if (top2 >= 0)
            ecp_addition_step(ctx, r, k2, pre2, j);
    }
}

void ecp_dual_multiply(ecp_ctx* ctx, const ecp_precomp* pre1, const uword_t* k1, const ecp_precomp* pre2,
                       const uword_t* k2, uword_t* out)
{
    uword_t r[ECP_POINT_LIMBS];
    dual_loop(ctx, pre1, k1, pre2, k2, r);
    output(ctx, r, out);
}

int ecp_dual_multiply_x_equals(ecp_ctx* ctx, const ecp_precomp* pre1, const uword_t* k1, const ecp_precomp* pre2,
                               const uword_t* k2, const uword_t* v, const uword_t* q)
{
    const gfp_ctx* f = &ctx->field;
    const int n = f->n;
    uword_t r[ECP_POINT_LIMBS], z2[ECP_MAX_LIMBS], x[ECP_MAX_LIMBS], t[ECP_MAX_LIMBS];
    dual_loop(ctx, pre1, k1, pre2, k2, r);
    if (int_is_zero(r, n) && int_is_zero(r + ECP_MAX_LIMBS, n))
        return 0;
    /* x = X / Z^2 below p: x = v (mod q) when X = c Z^2 for one of c = v, v + q, v + 2q, .. below p */
    gfp_square(f, r + 2 * ECP_MAX_LIMBS, z2);
    copy(v, n, x);
    while (int_compare(x, f->modulus, n) < 0) {
        gfp_to_internal_domain(&ctx->field, x, t);
        gfp_multiply(f, t, z2, t);
        if (int_equals(t, r, n))
            return 1;
        if (int_add(x, q, n, x) != 0)
            break;
    }
    return 0;
}

void ecp_multiply_plain(ecp_ctx* ctx, const uword_t* p, const uword_t* k, uword_t* out)
{
    const int n = ctx->field.n;
    uword_t base[ECP_POINT_LIMBS];
    uword_t r[ECP_POINT_LIMBS];
    gfp_to_internal_domain(&ctx->field, p, base);
    gfp_to_internal_domain(&ctx->field, p + ECP_MAX_LIMBS, base + ECP_MAX_LIMBS);
    set_infinity(ctx, r);
    for (int i = int_bit_len(k, n) - 1; i >= 0; --i) {
        ecp_double_point(ctx, r, r);
        if (int_get_bit(k, n, i))
            ecp_add_point(ctx, r, base, base + ECP_MAX_LIMBS, 1, r);
    }
    output(ctx, r, out);
}

void ecp_multiply(ecp_ctx* ctx, const uword_t* p, const uword_t* k, uword_t* out)
{
    const int n = ctx->field.n;
    ecp_precomp pre = {0};
    pre.window_table = malloc(sizeof(uword_t) * ECP_WINDOW_ENTRIES * 2 * (size_t)n);
    pre.digits = malloc((size_t)(64 * n + 1));
    if (pre.window_table != NULL && pre.digits != NULL &&
        ecp_calc_win_precomp(ctx, p, p + ECP_MAX_LIMBS, ECP_WINDOW_WIDTH, pre.window_table) == VESTRA_OK)
        ecp_dual_multiply(ctx, &pre, k, NULL, NULL, out);
    else
        ecp_multiply_plain(ctx, p, k, out);
    free(pre.window_table);
    free(pre.digits);
}
