/* Single-base exponentiation with a heap window table. */
#include <stdlib.h>

#include "module/crypto/gfp.h"

static void square_and_multiply(const gfp_ctx* ctx, const uword_t* x, const uword_t* e, int n, uword_t* r)
{
    uword_t acc[GFP_MAX_LIMBS];
    for (int i = 0; i < ctx->n; ++i)
        acc[i] = GFP_ONE(ctx)[i];
    for (int i = int_bit_len(e, n) - 1; i >= 0; --i) {
        gfp_square(ctx, acc, acc);
        if (int_get_bit(e, n, i))
            gfp_multiply(ctx, acc, x, acc);
    }
    for (int i = 0; i < ctx->n; ++i)
        r[i] = acc[i];
}

void gfp_mod_pow(gfp_ctx* ctx, const uword_t* x, const uword_t* e, int n, uword_t* r)
{
    uword_t* table = malloc(16 * GFP_MAX_LIMBS * sizeof(uword_t));
    uword_t base[GFP_MAX_LIMBS];
    const int32_t kind = ctx->kind;
    const uword_t* constants = ctx->constants;

    /* Division contexts exponentiate in Montgomery form. */
    if (kind == GFP_KIND_DIVISION) {
        ctx->kind = GFP_KIND_MONTGOMERY;
        ctx->constants = &ctx->montgomery[0][0];
    }
    if (kind == GFP_KIND_DIVISION)
        gfp_to_internal_domain(ctx, x, base);
    else
        for (int i = 0; i < ctx->n; ++i)
            base[i] = x[i];
    if (table != 0) {
        gfp_precomp record = {table, 0, 0};
        gfp_calc_win_precomp(ctx, base, 5, table);
        gfp_dual_mod_pow(ctx, &record, e, 0, 0, n, base);
        free(table);
    } else {
        square_and_multiply(ctx, base, e, n, base);
    }
    if (kind == GFP_KIND_DIVISION) {
        gfp_from_internal_domain(ctx, base, r);
        ctx->kind = kind;
        ctx->constants = constants;
    } else {
        for (int i = 0; i < ctx->n; ++i)
            r[i] = base[i];
    }
}
