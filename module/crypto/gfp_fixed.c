/* Field products, squares, sums and differences (gfp_multiply, gfp_square, gfp_add, gfp_subtract)
   with their fixed-width code: Montgomery products of 4, 6, 8 and 16 limbs, the folds for
   2^256 - c, 2^512 - c and 2^255 + c/2, modular addition and subtraction of 4, 6 and 8 limbs.
   Each is one inline body instantiated per width, so every loop is unrolled; none branches on an
   operand and the final corrections are masked selections. Other widths take the portable code. */
#include "module/crypto/gfp.h"
#include "module/crypto/gfp_fixed_body.h"
#include "module/crypto/vestra_api.h"

void gfp_fixed_mont4(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    mont_mul(ctx->modulus, ctx->m_prime, a, b, 4, r);
}

void gfp_fixed_mont6(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    mont_mul(ctx->modulus, ctx->m_prime, a, b, 6, r);
}

void gfp_fixed_mont8(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    mont_mul(ctx->modulus, ctx->m_prime, a, b, 8, r);
}

void gfp_fixed_mont16(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    mont_mul(ctx->modulus, ctx->m_prime, a, b, 16, r);
}

void gfp_fixed_kmc4(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    kmc(ctx, a, b, 4, r);
}

void gfp_fixed_kmc8(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    kmc(ctx, a, b, 8, r);
}

void gfp_fixed_reduce_kmc8(const gfp_ctx* ctx, const uword_t* t, uword_t* r)
{
    uword_t w[16];
    reversed(t, 16, w);
    fold_kmc(w, ctx->c, 8, r);
}

void gfp_fixed_add(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    fixed_add(ctx, a, b, r);
}

void gfp_fixed_subtract(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    fixed_subtract(ctx, a, b, r);
}

void gfp_fixed_kpc4(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    kpc4(ctx, a, b, r);
}

void gfp_fixed_square(const gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    fixed_square(ctx, a, r);
}

/* The general calls: fixed-width bodies inlined where the context has them. */
static int montgomery_full_width(const gfp_ctx* ctx)
{
    return ctx->kind == GFP_KIND_MONTGOMERY && ctx->modulus[0] != 0;
}

void gfp_multiply(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    uword_t t[2 * GFP_MAX_LIMBS];
    const int n = ctx->n;
    const int form = gfp_form_of(ctx);
    if (form != GFP_FORM_PORTABLE) {
#define MULTIPLY(F) form_multiply(F, ctx, a, b, r)
        GFP_FORM_SWITCH(form, MULTIPLY)
#undef MULTIPLY
    } else if (n == 16 && montgomery_full_width(ctx)) {
        mont_mul(ctx->modulus, ctx->m_prime, a, b, 16, r);
    } else if (n == 4) {
        gfp_mult_classic256x256(a, b, t);
        gfp_reduce(ctx, t, r);
    } else if (n == 16) {
        gfp_mult_classic1024x1024(a, b, t);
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
    const int form = gfp_form_of(ctx);
    if (form != GFP_FORM_PORTABLE) {
#define SQUARE(F) form_square(F, ctx, a, r)
        GFP_FORM_SWITCH(form, SQUARE)
#undef SQUARE
    } else if (gfp_fixed_path(ctx)) {
        fixed_square(ctx, a, r);
    } else if (n == 4) {
        gfp_multiply(ctx, a, a, r);
    } else if (n == 16) {
        gfp_square_1024x1024(a, t);
        gfp_reduce(ctx, t, r);
    } else {
        int_square(a, n, t);
        gfp_reduce(ctx, t, r);
    }
}

void gfp_add(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    const int n = ctx->n;
    if (n == 4 || n == 6 || n == 8) {
        fixed_add(ctx, a, b, r);
        return;
    }
    uword_t carry = int_add(a, b, n, r);
    if (carry != 0 || int_compare(r, ctx->modulus, n) >= 0)
        int_subtract(r, ctx->modulus, n, r);
}

void gfp_subtract(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    const int n = ctx->n;
    if (n == 4 || n == 6 || n == 8) {
        fixed_subtract(ctx, a, b, r);
        return;
    }
    if (int_subtract(a, b, n, r) != 0)
        int_add(r, ctx->modulus, n, r);
}

int gfp_form_of(const gfp_ctx* ctx)
{
    const int n = ctx->n;
    if (ctx->kind == GFP_KIND_2N_MINUS_C)
        return n == 4 ? GFP_FORM_KMC4 : n == 8 ? GFP_FORM_KMC8 : GFP_FORM_PORTABLE;
    if (ctx->kind == GFP_KIND_2N1_PLUS_C)
        return n == 4 ? GFP_FORM_KPC4 : GFP_FORM_PORTABLE;
    if (!montgomery_full_width(ctx))
        return GFP_FORM_PORTABLE;
    switch (n) {
    case 4:
        return int_equals(ctx->modulus, GFP_P256_MODULUS, 4) ? GFP_FORM_P256 : GFP_FORM_MONT4;
    case 6:
        return GFP_FORM_MONT6;
    case 8:
        return GFP_FORM_MONT8;
    default:
        return GFP_FORM_PORTABLE;
    }
}

int gfp_fixed_path(const gfp_ctx* ctx)
{
    const int n = ctx->n;
    if (ctx->kind == GFP_KIND_2N_MINUS_C)
        return n == 4 || n == 8;
    if (ctx->kind == GFP_KIND_2N1_PLUS_C)
        return n == 4;
    return ctx->kind == GFP_KIND_MONTGOMERY && (n == 4 || n == 6 || n == 8 || n == 16) && ctx->modulus[0] != 0;
}

/* x^e by 4-bit fixed windows: 15 products for the table, one per non-zero nibble. */
FIXED_INLINE void power_windows(int form, const gfp_ctx* ctx, const uword_t* x, const uword_t* e, uword_t* r)
{
    const int n = ctx->n;
    uword_t powers[16][GFP_MAX_LIMBS];
    uword_t acc[GFP_MAX_LIMBS];
    for (int i = 0; i < n; ++i)
        powers[0][i] = GFP_ONE(ctx)[i];
    for (int i = 1; i < 16; ++i)
        form_multiply(form, ctx, powers[i - 1], x, powers[i]);
    for (int i = 0; i < n; ++i)
        acc[i] = powers[0][i];
    for (int i = 16 * n - 1; i >= 0; --i) {
        for (int s = 0; s < 4; ++s)
            form_square(form, ctx, acc, acc);
        const int nibble = (int)((e[n - 1 - i / 16] >> (4 * (i % 16))) & 15u);
        if (nibble != 0)
            form_multiply(form, ctx, acc, powers[nibble], acc);
    }
    for (int i = 0; i < n; ++i)
        r[i] = acc[i];
    secure_set(powers, 0, sizeof(powers));
    secure_set(acc, 0, sizeof(acc));
}

/* x^e where e opens with a run of `run` ones below its top bit `top` included: x^(2^run - 1) by
   the chain t_2k = t_k^(2^k) t_k, t_(k+1) = t_k^2 x over the bits of run, then bit by bit. */
FIXED_INLINE void power_run(int form, const gfp_ctx* ctx, const uword_t* x, const uword_t* e, int top, int run,
                             uword_t* r)
{
    const int n = ctx->n;
    uword_t acc[GFP_MAX_LIMBS], t[GFP_MAX_LIMBS];
    for (int i = 0; i < n; ++i)
        acc[i] = x[i];
    int k = 1;
    for (int b = uword_t_bit_len((uword_t)run) - 2; b >= 0; --b) {
        for (int i = 0; i < n; ++i)
            t[i] = acc[i];
        for (int s = 0; s < k; ++s)
            form_square(form, ctx, acc, acc);
        form_multiply(form, ctx, acc, t, acc);
        k *= 2;
        if ((run >> b) & 1) {
            form_square(form, ctx, acc, acc);
            form_multiply(form, ctx, acc, x, acc);
            ++k;
        }
    }
    for (int i = top - run; i >= 0; --i) {
        form_square(form, ctx, acc, acc);
        if (int_get_bit(e, n, i))
            form_multiply(form, ctx, acc, x, acc);
    }
    for (int i = 0; i < n; ++i)
        r[i] = acc[i];
    secure_set(acc, 0, sizeof(acc));
    secure_set(t, 0, sizeof(t));
}

void gfp_power_public(const gfp_ctx* ctx, const uword_t* x, const uword_t* e, uword_t* r)
{
    const int n = ctx->n;
    const int top = int_bit_len(e, n) - 1;
    int run = 0;
    while (run <= top && int_get_bit(e, n, top - run))
        ++run;
    /* products of each way: a long leading run of ones (the inverses modulo 2^k - c) is cheaper
       as a chain */
    int chain = uword_t_bit_len((uword_t)(run > 0 ? run : 1)) - 1, windows = 15;
    for (int i = top - run; i >= 0; --i)
        chain += int_get_bit(e, n, i);
    for (int i = 0; i < 16 * n; ++i)
        windows += ((e[n - 1 - i / 16] >> (4 * (i % 16))) & 15u) != 0;
    for (int b = 0; b < 31; ++b)
        chain += (run >> b) & 1;
    const int form = gfp_form_of(ctx);
#define POWER_RUN(F) power_run(F, ctx, x, e, top, run, r)
#define POWER_WINDOWS(F) power_windows(F, ctx, x, e, r)
    if (run > 0 && chain < windows) {
        GFP_FORM_SWITCH(form, POWER_RUN)
    } else {
        GFP_FORM_SWITCH(form, POWER_WINDOWS)
    }
#undef POWER_RUN
#undef POWER_WINDOWS
}

void gfp_fixed_invert(const gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    uword_t e[GFP_MAX_LIMBS] = {0}, two[GFP_MAX_LIMBS] = {0};
    two[ctx->n - 1] = 2;
    int_subtract(ctx->modulus, two, ctx->n, e);
    gfp_power_public(ctx, a, e, r);
}
