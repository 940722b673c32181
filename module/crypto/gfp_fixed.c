/* Field products, squares, sums and differences (gfp_multiply, gfp_square, gfp_add, gfp_subtract)
   with their fixed-width code: Montgomery products of 4, 6, 8 and 16 limbs, the folds for
   2^256 - c, 2^512 - c and 2^255 + c/2, modular addition and subtraction of 4, 6 and 8 limbs.
   Each is one inline body instantiated per width, so every loop is unrolled; none branches on an
   operand and the final corrections are masked selections. Other widths take the portable code. */
#include "module/crypto/gfp.h"
#include "module/crypto/vestra_api.h"

__extension__ typedef unsigned __int128 uword2_t;

#define FIXED_INLINE static inline __attribute__((always_inline))

/* r = a * b * 2^(-64n) mod M (CIOS), a and b below M, M of exactly n significant limbs. */
FIXED_INLINE void mont_mul(const uword_t* mod, uword_t m_prime, const uword_t* a, const uword_t* b, int n,
                           uword_t* r)
{
    uword_t x[16], m[16], t[18];
    #pragma GCC unroll 8
    for (int j = 0; j < n; ++j) {
        x[j] = a[n - 1 - j];
        m[j] = mod[n - 1 - j];
        t[j] = 0;
    }
    t[n] = 0;
    t[n + 1] = 0;
    #pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        const uword_t bi = b[n - 1 - i];
        uword_t carry = 0;
        #pragma GCC unroll 8
        for (int j = 0; j < n; ++j) {
            const uword2_t p = (uword2_t)x[j] * bi + t[j] + carry;
            t[j] = (uword_t)p;
            carry = (uword_t)(p >> 64);
        }
        uword2_t s = (uword2_t)t[n] + carry;
        t[n] = (uword_t)s;
        t[n + 1] = (uword_t)(s >> 64);

        const uword_t u = t[0] * m_prime;
        uword2_t p = (uword2_t)u * m[0] + t[0];
        carry = (uword_t)(p >> 64);
        #pragma GCC unroll 8
        for (int j = 1; j < n; ++j) {
            p = (uword2_t)u * m[j] + t[j] + carry;
            t[j - 1] = (uword_t)p;
            carry = (uword_t)(p >> 64);
        }
        s = (uword2_t)t[n] + carry;
        t[n - 1] = (uword_t)s;
        t[n] = t[n + 1] + (uword_t)(s >> 64);
    }
    /* t < 2M: subtract M unless that borrows past the top word. */
    uword_t d[16];
    uword_t borrow = 0;
    #pragma GCC unroll 8
    for (int j = 0; j < n; ++j) {
        const uword2_t v = (uword2_t)t[j] - m[j] - borrow;
        d[j] = (uword_t)v;
        borrow = (uword_t)(v >> 64) & 1u;
    }
    const uword_t keep_d = (uword_t)0 - ((t[n] | (borrow ^ 1u)) & 1u);
    #pragma GCC unroll 8
    for (int j = 0; j < n; ++j)
        r[n - 1 - j] = (d[j] & keep_d) | (t[j] & ~keep_d);
}

FIXED_INLINE void mod_add(const uword_t* m, const uword_t* a, const uword_t* b, int n, uword_t* r)
{
    uword_t s[8], t[8];
    uword_t carry = 0;
    #pragma GCC unroll 8
    for (int i = n - 1; i >= 0; --i) {
        const uword2_t v = (uword2_t)a[i] + b[i] + carry;
        s[i] = (uword_t)v;
        carry = (uword_t)(v >> 64);
    }
    uword_t borrow = 0;
    #pragma GCC unroll 8
    for (int i = n - 1; i >= 0; --i) {
        const uword2_t d = (uword2_t)s[i] - m[i] - borrow;
        t[i] = (uword_t)d;
        borrow = (uword_t)(d >> 64) & 1u;
    }
    const uword_t keep_t = (uword_t)0 - (carry | (borrow ^ 1u));
    #pragma GCC unroll 8
    for (int i = 0; i < n; ++i)
        r[i] = (t[i] & keep_t) | (s[i] & ~keep_t);
}

FIXED_INLINE void mod_subtract(const uword_t* m, const uword_t* a, const uword_t* b, int n, uword_t* r)
{
    uword_t d[8];
    uword_t borrow = 0;
    #pragma GCC unroll 8
    for (int i = n - 1; i >= 0; --i) {
        const uword2_t t = (uword2_t)a[i] - b[i] - borrow;
        d[i] = (uword_t)t;
        borrow = (uword_t)(t >> 64) & 1u;
    }
    const uword_t mask = (uword_t)0 - borrow;
    uword_t carry = 0;
    #pragma GCC unroll 8
    for (int i = n - 1; i >= 0; --i) {
        const uword2_t v = (uword2_t)d[i] + (m[i] & mask) + carry;
        r[i] = (uword_t)v;
        carry = (uword_t)(v >> 64);
    }
}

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

/* t (2n limbs, least significant first) = x * y, x and y least significant first. */
FIXED_INLINE void product(const uword_t* x, const uword_t* y, int n, uword_t* t)
{
#pragma GCC unroll 8
    for (int j = 0; j < n; ++j)
        t[j] = 0;
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        uword_t carry = 0;
#pragma GCC unroll 8
        for (int j = 0; j < n; ++j) {
            const uword2_t p = (uword2_t)x[i] * y[j] + t[i + j] + carry;
            t[i + j] = (uword_t)p;
            carry = (uword_t)(p >> 64);
        }
        t[i + n] = carry;
    }
}

/* t (2n limbs, least significant first) = x^2: the cross products once, doubled, then the squares. */
FIXED_INLINE void square(const uword_t* x, int n, uword_t* t)
{
#pragma GCC unroll 16
    for (int j = 0; j < 2 * n; ++j)
        t[j] = 0;
#pragma GCC unroll 8
    for (int i = 0; i < n - 1; ++i) {
        uword_t carry = 0;
#pragma GCC unroll 8
        for (int j = i + 1; j < n; ++j) {
            const uword2_t p = (uword2_t)x[i] * x[j] + t[i + j] + carry;
            t[i + j] = (uword_t)p;
            carry = (uword_t)(p >> 64);
        }
        t[i + n] = carry;
    }
#pragma GCC unroll 16
    for (int j = 2 * n - 1; j > 0; --j)
        t[j] = (t[j] << 1) | (t[j - 1] >> 63);
    t[0] <<= 1;
    uword_t carry = 0;
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        const uword2_t p = (uword2_t)x[i] * x[i];
        uword2_t s = (uword2_t)t[2 * i] + (uword_t)p + carry;
        t[2 * i] = (uword_t)s;
        s = (uword2_t)t[2 * i + 1] + (uword_t)(p >> 64) + (uword_t)(s >> 64);
        t[2 * i + 1] = (uword_t)s;
        carry = (uword_t)(s >> 64);
    }
}

/* r = t * 2^(-64n) mod M for t < M 2^(64n) (least significant first), M of n full limbs. */
FIXED_INLINE void redc(uword_t* t, const uword_t* m, uword_t m_prime, int n, uword_t* r)
{
    uword_t extra = 0;
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        const uword_t u = t[i] * m_prime;
        uword_t carry = 0;
#pragma GCC unroll 8
        for (int j = 0; j < n; ++j) {
            const uword2_t p = (uword2_t)u * m[j] + t[i + j] + carry;
            t[i + j] = (uword_t)p;
            carry = (uword_t)(p >> 64);
        }
        const uword2_t s = (uword2_t)t[i + n] + carry + extra;
        t[i + n] = (uword_t)s;
        extra = (uword_t)(s >> 64);
    }
    uword_t d[16];
    uword_t borrow = 0;
#pragma GCC unroll 8
    for (int j = 0; j < n; ++j) {
        const uword2_t v = (uword2_t)t[n + j] - m[j] - borrow;
        d[j] = (uword_t)v;
        borrow = (uword_t)(v >> 64) & 1u;
    }
    const uword_t keep_d = (uword_t)0 - ((extra | (borrow ^ 1u)) & 1u);
#pragma GCC unroll 8
    for (int j = 0; j < n; ++j)
        r[n - 1 - j] = (d[j] & keep_d) | (t[n + j] & ~keep_d);
}

/* Least significant first copy of an n-limb number. */
FIXED_INLINE void reversed(const uword_t* a, int n, uword_t* x)
{
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i)
        x[i] = a[n - 1 - i];
}

/* M = 2^(64n) - c: t (2n limbs, least significant first) folded twice with 2^(64n) = c (mod M),
   then M subtracted when the value reaches it (x >= M exactly when x + c carries out). */
FIXED_INLINE void fold_kmc(const uword_t* t, uword_t c, int n, uword_t* r)
{
    uword_t z[8], w[8];
    uword_t carry = 0;
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        const uword2_t p = (uword2_t)t[n + i] * c + t[i] + carry;
        z[i] = (uword_t)p;
        carry = (uword_t)(p >> 64);
    }
    /* carry * c < 2^128; when this addition leaves 64n bits the rest is below 2^128 + c */
    const uword2_t f = (uword2_t)carry * c;
    uword2_t s = (uword2_t)z[0] + (uword_t)f;
    z[0] = (uword_t)s;
    s = (uword2_t)z[1] + (uword_t)(f >> 64) + (uword_t)(s >> 64);
    z[1] = (uword_t)s;
#pragma GCC unroll 8
    for (int i = 2; i < n; ++i) {
        s = (uword2_t)z[i] + (uword_t)(s >> 64);
        z[i] = (uword_t)s;
    }
    const uword_t top = (uword_t)(s >> 64);
    s = (uword2_t)z[0] + (top * c);
    z[0] = (uword_t)s;
#pragma GCC unroll 8
    for (int i = 1; i < n; ++i) {
        s = (uword2_t)z[i] + (uword_t)(s >> 64);
        z[i] = (uword_t)s;
    }
    s = (uword2_t)z[0] + c;
    w[0] = (uword_t)s;
#pragma GCC unroll 8
    for (int i = 1; i < n; ++i) {
        s = (uword2_t)z[i] + (uword_t)(s >> 64);
        w[i] = (uword_t)s;
    }
    const uword_t keep_w = (uword_t)0 - (uword_t)(s >> 64);
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i)
        r[n - 1 - i] = (w[i] & keep_w) | (z[i] & ~keep_w);
}

FIXED_INLINE void kmc(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, int n, uword_t* r)
{
    uword_t x[8], y[8], t[16];
    reversed(a, n, x);
    reversed(b, n, y);
    product(x, y, n, t);
    fold_kmc(t, ctx->c, n, r);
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

/* 2M = 2^256 + c (M = 2^255 + c/2), so 2^256 = -c (mod M): L + H 2^256 = L - H c = D, a 5-word
   two's complement value of top word -h (h <= c); D = d + h c < 2^256 + 2^128 = E; E = E_lo - e c
   (e = 0 or 1), plus M when that borrows; then at most one M too many. */
FIXED_INLINE void fold_kpc4(const gfp_ctx* ctx, const uword_t* t, uword_t* r)
{
    uword_t m[4], hc[4], d[4];
    const uword_t c = ctx->c;
    reversed(ctx->modulus, 4, m);
    uword_t carry = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const uword2_t p = (uword2_t)t[4 + i] * c + carry;
        hc[i] = (uword_t)p;
        carry = (uword_t)(p >> 64);
    }
    uword_t borrow = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const uword2_t v = (uword2_t)t[i] - hc[i] - borrow;
        d[i] = (uword_t)v;
        borrow = (uword_t)(v >> 64) & 1u;
    }
    const uword2_t f = (uword2_t)(carry + borrow) * c;
    uword2_t s = (uword2_t)d[0] + (uword_t)f;
    d[0] = (uword_t)s;
    s = (uword2_t)d[1] + (uword_t)(f >> 64) + (uword_t)(s >> 64);
    d[1] = (uword_t)s;
#pragma GCC unroll 4
    for (int i = 2; i < 4; ++i) {
        s = (uword2_t)d[i] + (uword_t)(s >> 64);
        d[i] = (uword_t)s;
    }
    const uword_t e = (uword_t)(s >> 64);
    uword2_t v = (uword2_t)d[0] - (e * c);
    d[0] = (uword_t)v;
#pragma GCC unroll 4
    for (int i = 1; i < 4; ++i) {
        v = (uword2_t)d[i] - ((uword_t)(v >> 64) & 1u);
        d[i] = (uword_t)v;
    }
    const uword_t add_m = (uword_t)0 - ((uword_t)(v >> 64) & 1u);
    carry = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        s = (uword2_t)d[i] + (m[i] & add_m) + carry;
        d[i] = (uword_t)s;
        carry = (uword_t)(s >> 64);
    }
    uword_t g[4];
    borrow = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        v = (uword2_t)d[i] - m[i] - borrow;
        g[i] = (uword_t)v;
        borrow = (uword_t)(v >> 64) & 1u;
    }
    const uword_t keep_g = (uword_t)0 - (borrow ^ 1u);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
        r[3 - i] = (g[i] & keep_g) | (d[i] & ~keep_g);
}

FIXED_INLINE void fixed_add(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    switch (ctx->n) {
    case 4:
        mod_add(ctx->modulus, a, b, 4, r);
        break;
    case 6:
        mod_add(ctx->modulus, a, b, 6, r);
        break;
    default:
        mod_add(ctx->modulus, a, b, 8, r);
        break;
    }
}

FIXED_INLINE void fixed_subtract(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    switch (ctx->n) {
    case 4:
        mod_subtract(ctx->modulus, a, b, 4, r);
        break;
    case 6:
        mod_subtract(ctx->modulus, a, b, 6, r);
        break;
    default:
        mod_subtract(ctx->modulus, a, b, 8, r);
        break;
    }
}

void gfp_fixed_add(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    fixed_add(ctx, a, b, r);
}

void gfp_fixed_subtract(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    fixed_subtract(ctx, a, b, r);
}

FIXED_INLINE void kpc4(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    uword_t x[4], y[4], t[8];
    reversed(a, 4, x);
    reversed(b, 4, y);
    product(x, y, 4, t);
    fold_kpc4(ctx, t, r);
}

void gfp_fixed_kpc4(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    kpc4(ctx, a, b, r);
}

FIXED_INLINE void mont_square(const gfp_ctx* ctx, const uword_t* a, int n, uword_t* r)
{
    uword_t x[16], m[16], t[32];
    reversed(a, n, x);
    reversed(ctx->modulus, n, m);
    square(x, n, t);
    redc(t, m, ctx->m_prime, n, r);
}

FIXED_INLINE void fixed_square(const gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    uword_t x[8], t[16];
    if (ctx->kind == GFP_KIND_MONTGOMERY) {
        if (ctx->n == 4)
            mont_square(ctx, a, 4, r);
        else if (ctx->n == 6)
            mont_square(ctx, a, 6, r);
        else if (ctx->n == 8)
            mont_square(ctx, a, 8, r);
        else
            mont_square(ctx, a, 16, r);
    } else if (ctx->n == 8) {
        reversed(a, 8, x);
        square(x, 8, t);
        fold_kmc(t, ctx->c, 8, r);
    } else {
        reversed(a, 4, x);
        square(x, 4, t);
        if (ctx->kind == GFP_KIND_2N_MINUS_C)
            fold_kmc(t, ctx->c, 4, r);
        else
            fold_kpc4(ctx, t, r);
    }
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
    if (n == 4 && ctx->kind == GFP_KIND_2N_MINUS_C) {
        kmc(ctx, a, b, 4, r);
    } else if (n == 8 && ctx->kind == GFP_KIND_2N_MINUS_C) {
        kmc(ctx, a, b, 8, r);
    } else if (n == 4 && ctx->kind == GFP_KIND_2N1_PLUS_C) {
        kpc4(ctx, a, b, r);
    } else if (n == 4 && montgomery_full_width(ctx)) {
        mont_mul(ctx->modulus, ctx->m_prime, a, b, 4, r);
    } else if (n == 6 && montgomery_full_width(ctx)) {
        mont_mul(ctx->modulus, ctx->m_prime, a, b, 6, r);
    } else if (n == 8 && montgomery_full_width(ctx)) {
        mont_mul(ctx->modulus, ctx->m_prime, a, b, 8, r);
    } else if (n == 16 && montgomery_full_width(ctx)) {
        mont_mul(ctx->modulus, ctx->m_prime, a, b, 16, r);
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
        fixed_square(ctx, a, r);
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
static void power_windows(const gfp_ctx* ctx, const uword_t* x, const uword_t* e, uword_t* r)
{
    const int n = ctx->n;
    uword_t powers[16][GFP_MAX_LIMBS];
    uword_t acc[GFP_MAX_LIMBS];
    for (int i = 0; i < n; ++i)
        powers[0][i] = GFP_ONE(ctx)[i];
    for (int i = 1; i < 16; ++i)
        gfp_multiply(ctx, powers[i - 1], x, powers[i]);
    for (int i = 0; i < n; ++i)
        acc[i] = powers[0][i];
    for (int i = 16 * n - 1; i >= 0; --i) {
        for (int s = 0; s < 4; ++s)
            gfp_square(ctx, acc, acc);
        const int nibble = (int)((e[n - 1 - i / 16] >> (4 * (i % 16))) & 15u);
        if (nibble != 0)
            gfp_multiply(ctx, acc, powers[nibble], acc);
    }
    for (int i = 0; i < n; ++i)
        r[i] = acc[i];
    secure_set(powers, 0, sizeof(powers));
    secure_set(acc, 0, sizeof(acc));
}

/* x^e where e opens with a run of `run` ones below its top bit `top` included: x^(2^run - 1) by
   the chain t_2k = t_k^(2^k) t_k, t_(k+1) = t_k^2 x over the bits of run, then bit by bit. */
static void power_run(const gfp_ctx* ctx, const uword_t* x, const uword_t* e, int top, int run, uword_t* r)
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
            gfp_square(ctx, acc, acc);
        gfp_multiply(ctx, acc, t, acc);
        k *= 2;
        if ((run >> b) & 1) {
            gfp_square(ctx, acc, acc);
            gfp_multiply(ctx, acc, x, acc);
            ++k;
        }
    }
    for (int i = top - run; i >= 0; --i) {
        gfp_square(ctx, acc, acc);
        if (int_get_bit(e, n, i))
            gfp_multiply(ctx, acc, x, acc);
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
    if (run > 0 && chain < windows)
        power_run(ctx, x, e, top, run, r);
    else
        power_windows(ctx, x, e, r);
}

void gfp_fixed_invert(const gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    uword_t e[GFP_MAX_LIMBS] = {0}, two[GFP_MAX_LIMBS] = {0};
    two[ctx->n - 1] = 2;
    int_subtract(ctx->modulus, two, ctx->n, e);
    gfp_power_public(ctx, a, e, r);
}
