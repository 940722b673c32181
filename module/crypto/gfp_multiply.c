/* Field multiplication and squaring: product path by width and kind, then reduction. */
#include "module/crypto/gfp.h"

void gfp_mult_classic256x256(const uword_t* a, const uword_t* b, uword_t* t)
{
    int_multiply(a, b, 4, t);
}

void gfp_square_comba256(const uword_t* a, uword_t* t)
{
    int_square(a, 4, t);
}

void gfp_mult_classic1024x1024(const uword_t* a, const uword_t* b, uword_t* t)
{
    int_multiply(a, b, 16, t);
}

void gfp_square_1024x1024(const uword_t* a, uword_t* t)
{
    int_square(a, 16, t);
}

static int montgomery_full_width(const gfp_ctx* ctx)
{
    return ctx->kind == GFP_KIND_MONTGOMERY && ctx->modulus[0] != 0;
}

void gfp_multiply(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    uword_t t[2 * GFP_MAX_LIMBS];
    const int n = ctx->n;
    if (n == 4 && montgomery_full_width(ctx)) {
        gfp_mult_mont256x256(ctx, a, b, r);
    } else if (n == 8 && montgomery_full_width(ctx)) {
        gfp_mult_mont512x512(ctx, a, b, r);
    } else if (n == 4) {
        gfp_mult_classic256x256(a, b, t);
        gfp_reduce(ctx, t, r);
    } else if (n == 16) {
        gfp_mult_classic1024x1024(a, b, t);
        if (montgomery_full_width(ctx))
            gfp_reduce_mont1024(ctx, t, r);
        else
            gfp_reduce(ctx, t, r);
    } else {
        int_multiply(a, b, n, t);
        gfp_reduce(ctx, t, r);
    }
}

void gfp_square(const gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    uword_t t[2 * GFP_MAX_LIMBS];
    const int n = ctx->n;
    if (n == 4 && montgomery_full_width(ctx)) {
        gfp_mult_mont256x256(ctx, a, a, r);
    } else if (n == 8 && montgomery_full_width(ctx)) {
        gfp_mult_mont512x512(ctx, a, a, r);
    } else if (n == 4) {
        gfp_square_comba256(a, t);
        gfp_reduce(ctx, t, r);
    } else if (n == 16) {
        gfp_square_1024x1024(a, t);
        if (montgomery_full_width(ctx))
            gfp_reduce_mont1024(ctx, t, r);
        else
            gfp_reduce(ctx, t, r);
    } else {
        int_square(a, n, t);
        gfp_reduce(ctx, t, r);
    }
}
