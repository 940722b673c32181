/* Fixed-width field code: Montgomery products of 4, 6 and 8 limbs, the fused product and folding
   for 2^256 - c, and modular addition and subtraction of 4, 6 and 8 limbs. Each routine is one
   inline body instantiated per width, so every loop is unrolled; none branches on an operand and
   the final corrections are masked selections. */
#include "module/crypto/gfp.h"

__extension__ typedef unsigned __int128 uword2_t;

#define FIXED_INLINE static inline __attribute__((always_inline))

/* r = a * b * 2^(-64n) mod M (CIOS), a and b below M, M of exactly n significant limbs. */
FIXED_INLINE void mont_mul(const uword_t* mod, uword_t m_prime, const uword_t* a, const uword_t* b, int n,
                           uword_t* r)
{
    uword_t x[8], m[8], t[10];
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
    uword_t d[8];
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

/* M = 2^256 - c: the 512-bit product folded twice with 2^256 = c (mod M), then M subtracted when
   the value reaches it (x >= M exactly when x + c carries out of 256 bits). */
void gfp_fixed_kmc4(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    const uword_t x[4] = {a[3], a[2], a[1], a[0]};
    const uword_t y[4] = {b[3], b[2], b[1], b[0]};
    const uword_t c = ctx->c;
    uword_t t[8];
    uword_t c0 = 0, c1 = 0, c2 = 0;
    #pragma GCC unroll 8
    for (int k = 0; k < 7; ++k) {
        #pragma GCC unroll 8
        for (int i = k > 3 ? k - 3 : 0; i <= (k < 3 ? k : 3); ++i) {
            const uword2_t p = (uword2_t)x[i] * y[k - i];
            uword2_t s = (uword2_t)c0 + (uword_t)p;
            c0 = (uword_t)s;
            s = (uword2_t)c1 + (uword_t)(p >> 64) + (uword_t)(s >> 64);
            c1 = (uword_t)s;
            c2 += (uword_t)(s >> 64);
        }
        t[k] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
    t[7] = c0;

    uword_t z[4];
    uword_t carry = 0;
    #pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        const uword2_t p = (uword2_t)t[4 + i] * c + t[i] + carry;
        z[i] = (uword_t)p;
        carry = (uword_t)(p >> 64);
    }
    /* carry * c < 2^128; when this addition leaves 256 bits the rest is below 2^128 + c */
    const uword2_t f = (uword2_t)carry * c;
    uword2_t s = (uword2_t)z[0] + (uword_t)f;
    z[0] = (uword_t)s;
    s = (uword2_t)z[1] + (uword_t)(f >> 64) + (uword_t)(s >> 64);
    z[1] = (uword_t)s;
    s = (uword2_t)z[2] + (uword_t)(s >> 64);
    z[2] = (uword_t)s;
    s = (uword2_t)z[3] + (uword_t)(s >> 64);
    z[3] = (uword_t)s;
    uword_t top = (uword_t)(s >> 64);
    s = (uword2_t)z[0] + (top * c);
    z[0] = (uword_t)s;
    #pragma GCC unroll 8
    for (int i = 1; i < 4; ++i) {
        s = (uword2_t)z[i] + (uword_t)(s >> 64);
        z[i] = (uword_t)s;
    }

    uword_t w[4];
    s = (uword2_t)z[0] + c;
    w[0] = (uword_t)s;
    #pragma GCC unroll 8
    for (int i = 1; i < 4; ++i) {
        s = (uword2_t)z[i] + (uword_t)(s >> 64);
        w[i] = (uword_t)s;
    }
    const uword_t keep_w = (uword_t)0 - (uword_t)(s >> 64);
    #pragma GCC unroll 8
    for (int i = 0; i < 4; ++i)
        r[3 - i] = (w[i] & keep_w) | (z[i] & ~keep_w);
}

void gfp_fixed_add(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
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

void gfp_fixed_subtract(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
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
