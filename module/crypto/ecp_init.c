/* Curve set-up and the curve equation. */
#include "module/crypto/ecp.h"

void ecp_init(ecp_ctx* ctx, const uword_t* p, const uword_t* a, const uword_t* b, int n)
{
    uword_t diff[ECP_MAX_LIMBS];
    gfp_init(&ctx->field, p, n, 1);
    int_subtract(p, a, n, diff);
    ctx->a_is_minus3 = (uint8_t)(int_bit_len(diff, n) == 2 && diff[n - 1] == 3);
    for (int i = 0; i < ECP_MAX_LIMBS; ++i) {
        ctx->a[i] = 0;
        ctx->b[i] = 0;
    }
    gfp_to_internal_domain(&ctx->field, a, ctx->a);
    gfp_to_internal_domain(&ctx->field, b, ctx->b);
}

int ecp_is_on_curve(ecp_ctx* ctx, const uword_t* x, const uword_t* y)
{
    const gfp_ctx* f = &ctx->field;
    uword_t xi[ECP_MAX_LIMBS], yi[ECP_MAX_LIMBS], lhs[ECP_MAX_LIMBS], rhs[ECP_MAX_LIMBS];
    gfp_to_internal_domain(&ctx->field, x, xi);
    gfp_to_internal_domain(&ctx->field, y, yi);
    gfp_square(f, yi, lhs);
    gfp_square(f, xi, rhs);
    gfp_add(f, rhs, ctx->a, rhs);
    gfp_multiply(f, rhs, xi, rhs);
    gfp_add(f, rhs, ctx->b, rhs);
    return int_equals(lhs, rhs, f->n);
}
