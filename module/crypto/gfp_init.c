/* Field set-up: reduction kind, Montgomery constant, constant blocks, representation changes. */
#include "module/crypto/gfp.h"

static void copy(const uword_t* x, int n, uword_t* r)
{
    for (int i = 0; i < n; ++i)
        r[i] = x[i];
}

uword_t gfp_montgomery_const(const uword_t* modulus, int n)
{
    const uword_t a = modulus[n - 1];
    uword_t x = a; /* an odd word is its own inverse modulo 8 */
    for (int i = 0; i < 4; ++i)
        x *= 2 - a * x;
    x *= 2 - a * x;
    return (uword_t)0 - x;
}

/* The folding reducers work on four limbs, and 2^512 - c on eight. */
static void choose_special_kind(gfp_ctx* ctx)
{
    const int n = ctx->n;
    const uword_t* m = ctx->modulus;
    if (n != 4 && n != 8)
        return;
    int all_ones = 1;
    int middle_zero = 1;
    for (int i = 1; i < n - 1; ++i) {
        all_ones &= m[i] == ~(uword_t)0;
        middle_zero &= m[i] == 0;
    }
    if (m[0] == ~(uword_t)0 && all_ones) {
        ctx->kind = GFP_KIND_2N_MINUS_C;
        ctx->c = (uword_t)0 - m[n - 1];
    } else if (n == 4 && m[0] == (uword_t)1 << 63 && middle_zero && m[n - 1] < (uword_t)1 << 63) {
        ctx->kind = GFP_KIND_2N1_PLUS_C;
        ctx->c = 2 * m[n - 1];
    }
}

void gfp_init(gfp_ctx* ctx, const uword_t* modulus, int n, int montgomery)
{
    uword_t wide[2 * GFP_MAX_LIMBS];
    uword_t r_mod[GFP_MAX_LIMBS];

    for (int i = 0; i < GFP_MAX_LIMBS; ++i) {
        ctx->modulus[i] = 0;
        for (int j = 0; j < 3; ++j) {
            ctx->plain[j][i] = 0;
            ctx->montgomery[j][i] = 0;
        }
    }
    ctx->n = n;
    copy(modulus, n, ctx->modulus);
    ctx->m_prime = gfp_montgomery_const(modulus, n);
    ctx->kind = GFP_KIND_DIVISION;
    ctx->c = 0;
    ctx->constants = &ctx->plain[0][0];
    choose_special_kind(ctx);
    if (ctx->kind == GFP_KIND_DIVISION && montgomery) {
        ctx->kind = GFP_KIND_MONTGOMERY;
        ctx->constants = &ctx->montgomery[0][0];
    }

    const int s = int_word_len(modulus, n);
    if (ctx->kind != GFP_KIND_MONTGOMERY) {
        ctx->plain[0][n - 1] = 1;
        ctx->plain[1][n - 1] = 2;
        for (int i = 0; i < 2 * n; ++i)
            wide[i] = 0;
        wide[2 * n - 1 - s] = 1; /* 2^(64s) */
        int_divide(wide, modulus, n, 0, r_mod);
        gfp_binary_invert(r_mod, modulus, n, ctx->plain[2]);
        if (ctx->kind != GFP_KIND_DIVISION)
            return;
    }

    /* R^2 mod M = ((2^(128s) - 1) mod M) + 1 */
    for (int i = 0; i < 2 * n; ++i)
        wide[i] = i >= 2 * n - 2 * s ? ~(uword_t)0 : 0;
    int_divide(wide, modulus, n, 0, ctx->montgomery[2]);
    uword_t one[GFP_MAX_LIMBS] = {0};
    one[n - 1] = 1;
    int_add(ctx->montgomery[2], one, n, ctx->montgomery[2]);

    const int32_t kind = ctx->kind;
    ctx->kind = GFP_KIND_MONTGOMERY;
    gfp_to_internal_domain(ctx, one, ctx->montgomery[0]);
    one[n - 1] = 2;
    gfp_to_internal_domain(ctx, one, ctx->montgomery[1]);
    ctx->kind = kind;
}

void gfp_to_internal_domain(gfp_ctx* ctx, const uword_t* x, uword_t* r)
{
    const int n = ctx->n;
    if (ctx->kind != GFP_KIND_MONTGOMERY) {
        copy(x, n, r);
        return;
    }
    uword_t wide[2 * GFP_MAX_LIMBS];
    const int s = int_word_len(ctx->modulus, n);
    for (int i = 0; i < 2 * n; ++i)
        wide[i] = 0;
    for (int i = 0; i < n; ++i)
        wide[n - s + i] = x[i]; /* x * 2^(64s) */
    int_divide(wide, ctx->modulus, n, 0, r);
}

void gfp_from_internal_domain(gfp_ctx* ctx, const uword_t* x, uword_t* r)
{
    const int n = ctx->n;
    if (ctx->kind != GFP_KIND_MONTGOMERY) {
        copy(x, n, r);
        return;
    }
    uword_t wide[2 * GFP_MAX_LIMBS];
    for (int i = 0; i < n; ++i) {
        wide[i] = 0;
        wide[n + i] = x[i];
    }
    gfp_reduce_montgomery(ctx, wide, r);
}
