/* Square root modulo a prime: M = 3 (mod 4), M = 5 (mod 8), else the Lucas method. */
#include "module/crypto/gfp.h"

static void copy(const uword_t* x, int n, uword_t* r)
{
    for (int i = 0; i < n; ++i)
        r[i] = x[i];
}

static int is_root(gfp_ctx* ctx, const uword_t* r, const uword_t* a)
{
    uword_t sq[GFP_MAX_LIMBS];
    gfp_square(ctx, r, sq);
    return int_equals(sq, a, ctx->n);
}

int gfp_square_root(gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    const int n = ctx->n;
    const uword_t* m = ctx->modulus;
    uword_t e[GFP_MAX_LIMBS], t[GFP_MAX_LIMBS], v[GFP_MAX_LIMBS], i2[GFP_MAX_LIMBS];
    uword_t one[GFP_MAX_LIMBS] = {0};
    one[n - 1] = 1;

    if (int_is_zero(a, n) || int_equals(a, GFP_ONE(ctx), n)) {
        copy(a, n, r);
        return 1;
    }
    if ((m[n - 1] & 3u) == 3) {
        int_shift_right(0, m, n, 2, e);
        int_add(e, one, n, e); /* (M + 1) / 4 */
        gfp_mod_pow(ctx, a, e, n, r);
        return is_root(ctx, r, a);
    }
    if ((m[n - 1] & 7u) == 5) {
        int_shift_right(0, m, n, 3, e);
        gfp_add(ctx, a, a, t);        /* t = 2a */
        gfp_mod_pow(ctx, t, e, n, v); /* v = t^((M - 5) / 8) */
        gfp_square(ctx, v, i2);
        gfp_multiply(ctx, t, i2, i2); /* i = t v^2 */
        gfp_subtract(ctx, i2, GFP_ONE(ctx), i2);
        gfp_multiply(ctx, a, v, t);
        gfp_multiply(ctx, t, i2, r); /* r = a v (i - 1) */
        return is_root(ctx, r, a);
    }

    uword_t k[GFP_MAX_LIMBS], p[GFP_MAX_LIMBS], q0[GFP_MAX_LIMBS], minus_one[GFP_MAX_LIMBS];
    int_shift_right(int_add(m, one, n, k), k, n, 1, k); /* (M + 1) / 2 */
    int_subtract(m, GFP_ONE(ctx), n, minus_one);
    for (;;) {
        int_prand(m, n, p);
        gfp_lucas_sequence(ctx, p, a, k, n, v, q0);
        if (!int_equals(q0, GFP_ONE(ctx), n) && !int_equals(q0, minus_one, n))
            return 0;
        uword_t carry = 0;
        if (v[n - 1] & 1u)
            carry = int_add(v, m, n, v);
        int_shift_right(carry, v, n, 1, r);
        if (is_root(ctx, r, a))
            return 1;
    }
}
