/* Reduction of double-width values: dispatch by kind and word-serial Montgomery reduction. */
#include "module/crypto/gfp.h"

__extension__ typedef unsigned __int128 uword2_t;

/* REDC over the s significant limbs of M: t * 2^(-64s) mod M, t given as 2n limbs. */
static void redc(const gfp_ctx* ctx, const uword_t* t, int s, uword_t* r)
{
    const int n = ctx->n;
    uword_t w[2 * GFP_MAX_LIMBS + 1]; /* least significant first, one spare top word */
    uword_t m[GFP_MAX_LIMBS];

    for (int i = 0; i < 2 * n; ++i)
        w[i] = t[2 * n - 1 - i];
    w[2 * n] = 0;
    for (int i = 0; i < s; ++i)
        m[i] = ctx->modulus[n - 1 - i];

    for (int i = 0; i < s; ++i) {
        const uword_t u = w[i] * ctx->m_prime;
        uword_t carry = 0;
        for (int j = 0; j < s; ++j) {
            uword2_t p = (uword2_t)u * m[j] + w[i + j] + carry;
            w[i + j] = (uword_t)p;
            carry = (uword_t)(p >> 64);
        }
        for (int j = i + s; carry != 0 && j <= 2 * n; ++j) {
            uword2_t p = (uword2_t)w[j] + carry;
            w[j] = (uword_t)p;
            carry = (uword_t)(p >> 64);
        }
    }

    /* Result w[s ..]; bring below M. */
    uword_t res[GFP_MAX_LIMBS + 1];
    for (int i = 0; i <= n; ++i)
        res[i] = 0;
    uword_t high = 0;
    for (int i = s; i <= 2 * n; ++i) {
        if (i - s < n)
            res[n - 1 - (i - s)] = w[i];
        else
            high |= w[i];
    }
    for (;;) {
        if (high == 0 && int_compare(res, ctx->modulus, n) < 0)
            break;
        high += (uword_t)int_subtract(res, ctx->modulus, n, res);
    }
    for (int i = 0; i < n; ++i)
        r[i] = res[i];
}

void gfp_reduce_montgomery(const gfp_ctx* ctx, const uword_t* t, uword_t* r)
{
    redc(ctx, t, int_word_len(ctx->modulus, ctx->n), r);
}

void gfp_reduce_mont1024(const gfp_ctx* ctx, const uword_t* t, uword_t* r)
{
    redc(ctx, t, 16, r);
}

void gfp_reduce(const gfp_ctx* ctx, const uword_t* t, uword_t* r)
{
    switch (ctx->kind) {
    case GFP_KIND_MONTGOMERY:
        gfp_reduce_montgomery(ctx, t, r);
        break;
    case GFP_KIND_2N_MINUS_C:
        if (ctx->n == 8)
            gfp_fixed_reduce_kmc8(ctx, t, r);
        else
            gfp_reduce_crandall2_kmc(ctx, t, r);
        break;
    case GFP_KIND_2N1_PLUS_C:
        gfp_reduce_crandall2_kpc(ctx, t, r);
        break;
    default:
        int_divide(t, ctx->modulus, ctx->n, 0, r);
        break;
    }
}
