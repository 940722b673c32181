/* Field multiplication and squaring: product path by width and kind, then reduction. */
#include "module/crypto/gfp.h"

__extension__ typedef unsigned __int128 uword2_t;

/* Column-wise 4x4 product with a three-word accumulator, unrolled: the hot path of the curves
   whose primes the direct folding reduces. */
void gfp_mult_classic256x256(const uword_t* a, const uword_t* b, uword_t* t)
{
    const uword_t x[4] = {a[3], a[2], a[1], a[0]}; /* least significant first */
    const uword_t y[4] = {b[3], b[2], b[1], b[0]};
    uword_t c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 7
    for (int k = 0; k < 7; ++k) {
#pragma GCC unroll 4
        for (int i = k > 3 ? k - 3 : 0; i <= (k < 3 ? k : 3); ++i) {
            const uword2_t p = (uword2_t)x[i] * y[k - i];
            uword2_t s = (uword2_t)c0 + (uword_t)p;
            c0 = (uword_t)s;
            s = (uword2_t)c1 + (uword_t)(p >> 64) + (uword_t)(s >> 64);
            c1 = (uword_t)s;
            c2 += (uword_t)(s >> 64);
        }
        t[7 - k] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
    t[0] = c0;
}

void gfp_square_comba256(const uword_t* a, uword_t* t)
{
    gfp_mult_classic256x256(a, a, t);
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
    if (n == 4 && ctx->kind == GFP_KIND_2N_MINUS_C) {
        gfp_fixed_kmc4(ctx, a, b, r);
    } else if (n == 8 && ctx->kind == GFP_KIND_2N_MINUS_C) {
        gfp_fixed_kmc8(ctx, a, b, r);
    } else if (n == 4 && ctx->kind == GFP_KIND_2N1_PLUS_C) {
        gfp_fixed_kpc4(ctx, a, b, r);
    } else if (n == 4 && montgomery_full_width(ctx)) {
        gfp_fixed_mont4(ctx, a, b, r);
    } else if (n == 6 && montgomery_full_width(ctx)) {
        gfp_fixed_mont6(ctx, a, b, r);
    } else if (n == 8 && montgomery_full_width(ctx)) {
        gfp_fixed_mont8(ctx, a, b, r);
    } else if (n == 16 && montgomery_full_width(ctx)) {
        gfp_fixed_mont16(ctx, a, b, r);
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
    if (gfp_fixed_path(ctx)) {
        gfp_fixed_square(ctx, a, r);
    } else if (n == 4) {
        gfp_multiply(ctx, a, a, r);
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
