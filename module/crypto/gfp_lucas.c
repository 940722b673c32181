/* Lucas sequence V_k(P, Q) and Q^floor(k/2) by the binary ladder. */
#include "module/crypto/gfp.h"

static void copy(const uword_t* x, int n, uword_t* r)
{
    for (int i = 0; i < n; ++i)
        r[i] = x[i];
}

void gfp_lucas_sequence(gfp_ctx* ctx, const uword_t* p, const uword_t* q, const uword_t* k, int n, uword_t* v,
                        uword_t* q_out)
{
    const int fn = ctx->n;
    uword_t v_low[GFP_MAX_LIMBS], v_high[GFP_MAX_LIMBS], q_low[GFP_MAX_LIMBS], q_high[GFP_MAX_LIMBS];
    uword_t t[GFP_MAX_LIMBS], u[GFP_MAX_LIMBS];
    copy(GFP_TWO(ctx), fn, v_low);
    copy(p, fn, v_high);
    copy(GFP_ONE(ctx), fn, q_low);
    copy(GFP_ONE(ctx), fn, q_high);

    for (int i = int_bit_len(k, n) - 1; i >= 0; --i) {
        gfp_multiply(ctx, q_low, q_high, q_low);
        gfp_multiply(ctx, p, q_low, u); /* P * Q_low */
        gfp_multiply(ctx, v_low, v_high, t);
        gfp_subtract(ctx, t, u, t); /* V_low * V_high - P * Q_low */
        if (int_get_bit(k, n, i)) {
            gfp_multiply(ctx, q_low, q, q_high);
            copy(t, fn, v_low);
            gfp_square(ctx, v_high, v_high);
            gfp_add(ctx, q_high, q_high, u);
            gfp_subtract(ctx, v_high, u, v_high);
        } else {
            copy(q_low, fn, q_high);
            copy(t, fn, v_high);
            gfp_square(ctx, v_low, v_low);
            gfp_add(ctx, q_low, q_low, u);
            gfp_subtract(ctx, v_low, u, v_low);
        }
    }
    copy(v_low, fn, v);
    copy(q_low, fn, q_out);
}
