#ifndef VARDO_CRYPTO_GFP_FIXED_BODY_H
#define VARDO_CRYPTO_GFP_FIXED_BODY_H
/*
 * The fixed-width field bodies behind gfp_fixed.c, for code that instantiates a whole routine per
 * field form (point doubling and addition): every body is always inlined, so with the form a
 * constant the dispatch folds away and the field calls cost no call or branch. None of the bodies
 * branches on or indexes by an operand.
 */

#include "module/crypto/gfp.h"

__extension__ typedef unsigned __int128 uword2_t;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FIXED_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FIXED_SANITIZED 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(FIXED_SANITIZED)
#define FIXED_INLINE static inline __attribute__((always_inline))
#else
/* Unoptimised and sanitizer builds compile each body once: forced into every form instance,
   the sanitizers' checks on the unrolled code take many minutes to compile. */
#define FIXED_INLINE static inline
#endif

/* Word addition and subtraction with carry in and out (0 or 1): the processor's carry chain on
   x86-64, where the compiler makes poor code of the same steps written on 128-bit values. */
#if defined(__x86_64__)
#include <x86intrin.h>

FIXED_INLINE uword_t add_carry(uword_t a, uword_t b, unsigned char* carry)
{
    unsigned long long r;
    *carry = _addcarry_u64(*carry, a, b, &r);
    return (uword_t)r;
}

FIXED_INLINE uword_t sub_borrow(uword_t a, uword_t b, unsigned char* borrow)
{
    unsigned long long r;
    *borrow = _subborrow_u64(*borrow, a, b, &r);
    return (uword_t)r;
}
#else
FIXED_INLINE uword_t add_carry(uword_t a, uword_t b, unsigned char* carry)
{
    const uword2_t v = (uword2_t)a + b + *carry;
    *carry = (unsigned char)(v >> 64);
    return (uword_t)v;
}

FIXED_INLINE uword_t sub_borrow(uword_t a, uword_t b, unsigned char* borrow)
{
    const uword2_t v = (uword2_t)a - b - *borrow;
    *borrow = (unsigned char)((v >> 64) & 1u);
    return (uword_t)v;
}
#endif


FIXED_INLINE void mod_add(const uword_t* m, const uword_t* a, const uword_t* b, int n, uword_t* r)
{
    uword_t s[8], t[8];
    unsigned char carry = 0, borrow = 0;
#pragma GCC unroll 8
    for (int i = n - 1; i >= 0; --i)
        s[i] = add_carry(a[i], b[i], &carry);
#pragma GCC unroll 8
    for (int i = n - 1; i >= 0; --i)
        t[i] = sub_borrow(s[i], m[i], &borrow);
    const uword_t keep_t = (uword_t)0 - (uword_t)(carry | (borrow ^ 1u));
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i)
        r[i] = (t[i] & keep_t) | (s[i] & ~keep_t);
}

FIXED_INLINE void mod_subtract(const uword_t* m, const uword_t* a, const uword_t* b, int n, uword_t* r)
{
    uword_t d[8];
    unsigned char borrow = 0, carry = 0;
#pragma GCC unroll 8
    for (int i = n - 1; i >= 0; --i)
        d[i] = sub_borrow(a[i], b[i], &borrow);
    const uword_t mask = (uword_t)0 - (uword_t)borrow;
#pragma GCC unroll 8
    for (int i = n - 1; i >= 0; --i)
        r[i] = add_carry(d[i], m[i] & mask, &carry);
}

/* r = a / 2 mod m (m odd, a < m): a + m when a is odd, then one bit to the right. */
FIXED_INLINE void mod_halve(const uword_t* m, const uword_t* a, int n, uword_t* r)
{
    uword_t s[8];
    const uword_t mask = (uword_t)0 - (a[n - 1] & 1u);
    unsigned char carry = 0;
#pragma GCC unroll 8
    for (int i = n - 1; i >= 0; --i)
        s[i] = add_carry(a[i], m[i] & mask, &carry);
    uword_t top = carry;
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        r[i] = (s[i] >> 1) | (top << 63);
        top = s[i] & 1u;
    }
}

/* Least significant first copy of an n-limb number. */
FIXED_INLINE void reversed(const uword_t* a, int n, uword_t* x)
{
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i)
        x[i] = a[n - 1 - i];
}

/* t[0..len] += x * y[0..len - 1] + carry_in 2^(64 len), least significant first; returns the carry
   out of t[len] (0 or 1 where the caller's bound holds). The low and high halves of the products
   go in as two carry chains. */
FIXED_INLINE uword_t mac_row(uword_t* t, uword_t x, const uword_t* y, int len, uword_t carry_in)
{
    uword_t lo[16], hi[16];
#pragma GCC unroll 16
    for (int j = 0; j < len; ++j) {
        const uword2_t p = (uword2_t)x * y[j];
        lo[j] = (uword_t)p;
        hi[j] = (uword_t)(p >> 64);
    }
    unsigned char c = 0, d = 0;
#pragma GCC unroll 16
    for (int j = 0; j < len; ++j)
        t[j] = add_carry(t[j], lo[j], &c);
    t[len] = add_carry(t[len], carry_in, &c);
#pragma GCC unroll 16
    for (int j = 0; j < len; ++j)
        t[j + 1] = add_carry(t[j + 1], hi[j], &d);
    return (uword_t)c + d;
}

/* t (2n limbs, least significant first) = x * y, x and y least significant first. */
FIXED_INLINE void product(const uword_t* x, const uword_t* y, int n, uword_t* t)
{
#pragma GCC unroll 32
    for (int j = 0; j < 2 * n; ++j)
        t[j] = 0;
#pragma GCC unroll 16
    for (int i = 0; i < n; ++i)
        mac_row(t + i, x[i], y, n, 0);
}

/* t (2n limbs, least significant first) = x^2: on four limbs the plain product (measured
   faster), wider the cross products once, doubled, then the squares. */
FIXED_INLINE void square(const uword_t* x, int n, uword_t* t)
{
    if (n <= 4) {
        product(x, x, n, t);
        return;
    }
#pragma GCC unroll 32
    for (int j = 0; j < 2 * n; ++j)
        t[j] = 0;
#pragma GCC unroll 16
    for (int i = 0; i < n - 1; ++i)
        mac_row(t + 2 * i + 1, x[i], x + i + 1, n - 1 - i, 0);
#pragma GCC unroll 32
    for (int j = 2 * n - 1; j > 0; --j)
        t[j] = (t[j] << 1) | (t[j - 1] >> 63);
    t[0] <<= 1;
    unsigned char c = 0;
#pragma GCC unroll 16
    for (int i = 0; i < n; ++i) {
        const uword2_t p = (uword2_t)x[i] * x[i];
        t[2 * i] = add_carry(t[2 * i], (uword_t)p, &c);
        t[2 * i + 1] = add_carry(t[2 * i + 1], (uword_t)(p >> 64), &c);
    }
}

/* r = t * 2^(-64n) mod M for t < M 2^(64n) (least significant first), M of n full limbs. */
FIXED_INLINE void redc(uword_t* t, const uword_t* m, uword_t m_prime, int n, uword_t* r)
{
    uword_t extra = 0;
#pragma GCC unroll 16
    for (int i = 0; i < n; ++i)
        extra = mac_row(t + i, t[i] * m_prime, m, n, extra);
    uword_t d[16];
    unsigned char borrow = 0;
#pragma GCC unroll 16
    for (int j = 0; j < n; ++j)
        d[j] = sub_borrow(t[n + j], m[j], &borrow);
    const uword_t keep_d = (uword_t)0 - ((extra | (borrow ^ 1u)) & 1u);
#pragma GCC unroll 16
    for (int j = 0; j < n; ++j)
        r[n - 1 - j] = (d[j] & keep_d) | (t[n + j] & ~keep_d);
}

/* r = a * b * 2^(-64n) mod M, a and b below M, M of exactly n significant limbs. */
FIXED_INLINE void mont_mul(const uword_t* mod, uword_t m_prime, const uword_t* a, const uword_t* b, int n,
                           uword_t* r)
{
    uword_t x[16], y[16], m[16], t[32];
    reversed(a, n, x);
    reversed(b, n, y);
    reversed(mod, n, m);
    product(x, y, n, t);
    redc(t, m, m_prime, n, r);
}

/* M = 2^(64n) - c: t (2n limbs, least significant first) folded twice with 2^(64n) = c (mod M),
   then M subtracted when the value reaches it (x >= M exactly when x + c carries out). */
FIXED_INLINE void fold_kmc(const uword_t* t, uword_t c, int n, uword_t* r)
{
    uword_t z[9], w[8];
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i)
        z[i] = t[i];
    z[n] = 0;
    mac_row(z, c, t + n, n, 0);
    const uword_t carry = z[n]; /* the top word, at most c */
    /* carry * c < 2^128; when this addition leaves 64n bits the rest is below 2^128 + c */
    const uword2_t f = (uword2_t)carry * c;
    unsigned char k = 0;
    z[0] = add_carry(z[0], (uword_t)f, &k);
    z[1] = add_carry(z[1], (uword_t)(f >> 64), &k);
#pragma GCC unroll 8
    for (int i = 2; i < n; ++i)
        z[i] = add_carry(z[i], 0, &k);
    const uword_t top = k;
    k = 0;
    z[0] = add_carry(z[0], top * c, &k);
#pragma GCC unroll 8
    for (int i = 1; i < n; ++i)
        z[i] = add_carry(z[i], 0, &k);
    k = 0;
    w[0] = add_carry(z[0], c, &k);
#pragma GCC unroll 8
    for (int i = 1; i < n; ++i)
        w[i] = add_carry(z[i], 0, &k);
    const uword_t keep_w = (uword_t)0 - (uword_t)k;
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

FIXED_INLINE void kpc4(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    uword_t x[4], y[4], t[8];
    reversed(a, 4, x);
    reversed(b, 4, y);
    product(x, y, 4, t);
    fold_kpc4(ctx, t, r);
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

/* The forms with a fixed-width body; GFP_FORM_P256 is the Montgomery form of the NIST P-256 prime
   with its modulus and constant (1) known to the compiler. */
enum gfp_form {
    GFP_FORM_PORTABLE = 0,
    GFP_FORM_P256,
    GFP_FORM_MONT4,
    GFP_FORM_MONT6,
    GFP_FORM_MONT8,
    GFP_FORM_KMC4,
    GFP_FORM_KMC8,
    GFP_FORM_KPC4
};

/* The form of a context (gfp_fixed.c). */
int gfp_form_of(const gfp_ctx* ctx);

static const uword_t GFP_P256_MODULUS[4] = {0xffffffff00000001u, 0, 0x00000000ffffffffu, 0xffffffffffffffffu};

/* redc for p = 2^256 - 2^224 + 2^192 + 2^96 - 1 (-p^(-1) = 1 mod 2^64): u p added at limb i is u 2^64
   at limb i (which clears t[i]), u 2^32 at limb i + 1 and u (2^64 - 2^32 + 1) at limb i + 3, so a
   step takes one product instead of four. t (8 limbs, least significant first) below p 2^256. */
FIXED_INLINE void redc_p256(uword_t* t, uword_t* r)
{
    uword_t extra = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const uword_t u = t[i];
        const uword2_t p = (uword2_t)u * 0xffffffff00000001u; /* high word below 2^64 - 1 */
        unsigned char c = 0;
        t[i + 1] = add_carry(t[i + 1], u << 32, &c);
        t[i + 2] = add_carry(t[i + 2], u >> 32, &c);
        t[i + 3] = add_carry(t[i + 3], (uword_t)p, &c);
        t[i + 4] = add_carry(t[i + 4], (uword_t)(p >> 64) + extra, &c);
        extra = c;
    }
    uword_t d[4], m[4];
    reversed(GFP_P256_MODULUS, 4, m);
    unsigned char borrow = 0;
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
        d[j] = sub_borrow(t[4 + j], m[j], &borrow);
    const uword_t keep_d = (uword_t)0 - ((extra | (borrow ^ 1u)) & 1u);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
        r[3 - j] = (d[j] & keep_d) | (t[4 + j] & ~keep_d);
}

FIXED_INLINE int form_limbs(int form, const gfp_ctx* ctx)
{
    switch (form) {
    case GFP_FORM_P256:
    case GFP_FORM_MONT4:
    case GFP_FORM_KMC4:
    case GFP_FORM_KPC4:
        return 4;
    case GFP_FORM_MONT6:
        return 6;
    case GFP_FORM_MONT8:
    case GFP_FORM_KMC8:
        return 8;
    default:
        return ctx->n;
    }
}

FIXED_INLINE void form_multiply(int form, const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    switch (form) {
    case GFP_FORM_P256: {
        uword_t x[4], y[4], t[8];
        reversed(a, 4, x);
        reversed(b, 4, y);
        product(x, y, 4, t);
        redc_p256(t, r);
        break;
    }
    case GFP_FORM_MONT4:
        mont_mul(ctx->modulus, ctx->m_prime, a, b, 4, r);
        break;
    case GFP_FORM_MONT6: /* the wider bodies stay out of line: inlined many times over they spill */
        gfp_fixed_mont6(ctx, a, b, r);
        break;
    case GFP_FORM_MONT8:
        gfp_fixed_mont8(ctx, a, b, r);
        break;
    case GFP_FORM_KMC4:
        kmc(ctx, a, b, 4, r);
        break;
    case GFP_FORM_KMC8:
        gfp_fixed_kmc8(ctx, a, b, r);
        break;
    case GFP_FORM_KPC4:
        kpc4(ctx, a, b, r);
        break;
    default:
        gfp_multiply(ctx, a, b, r);
        break;
    }
}

FIXED_INLINE void form_square(int form, const gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    uword_t x[4], t[8];
    switch (form) {
    case GFP_FORM_P256:
        reversed(a, 4, x);
        square(x, 4, t);
        redc_p256(t, r);
        break;
    case GFP_FORM_MONT4:
        mont_square(ctx, a, 4, r);
        break;
    case GFP_FORM_MONT6:
    case GFP_FORM_MONT8:
    case GFP_FORM_KMC8:
        gfp_fixed_square(ctx, a, r);
        break;
    case GFP_FORM_KMC4:
        reversed(a, 4, x);
        square(x, 4, t);
        fold_kmc(t, ctx->c, 4, r);
        break;
    case GFP_FORM_KPC4:
        reversed(a, 4, x);
        square(x, 4, t);
        fold_kpc4(ctx, t, r);
        break;
    default:
        gfp_square(ctx, a, r);
        break;
    }
}

FIXED_INLINE void form_add(int form, const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    if (form == GFP_FORM_P256)
        mod_add(GFP_P256_MODULUS, a, b, 4, r);
    else if (form == GFP_FORM_PORTABLE)
        gfp_add(ctx, a, b, r);
    else
        mod_add(ctx->modulus, a, b, form_limbs(form, ctx), r);
}

FIXED_INLINE void form_subtract(int form, const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    if (form == GFP_FORM_P256)
        mod_subtract(GFP_P256_MODULUS, a, b, 4, r);
    else if (form == GFP_FORM_PORTABLE)
        gfp_subtract(ctx, a, b, r);
    else
        mod_subtract(ctx->modulus, a, b, form_limbs(form, ctx), r);
}

FIXED_INLINE void form_halve(int form, const gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    if (form == GFP_FORM_P256) {
        mod_halve(GFP_P256_MODULUS, a, 4, r);
    } else if (form != GFP_FORM_PORTABLE) {
        mod_halve(ctx->modulus, a, form_limbs(form, ctx), r);
    } else { /* other widths branch on the operand, as their sums do */
        uword_t carry = 0;
        if (a[ctx->n - 1] & 1u)
            carry = int_add(a, ctx->modulus, ctx->n, r);
        else if (r != a)
            for (int i = 0; i < ctx->n; ++i)
                r[i] = a[i];
        int_shift_right(carry, r, ctx->n, 1, r);
    }
}

/* Runs BODY(form) with the form a constant: one instance of the body per form. */
#define GFP_FORM_SWITCH(form, BODY)                                                                          \
    switch (form) {                                                                                          \
    case GFP_FORM_P256:                                                                                      \
        BODY(GFP_FORM_P256);                                                                                 \
        break;                                                                                               \
    case GFP_FORM_MONT4:                                                                                     \
        BODY(GFP_FORM_MONT4);                                                                                \
        break;                                                                                               \
    case GFP_FORM_MONT6:                                                                                     \
        BODY(GFP_FORM_MONT6);                                                                                \
        break;                                                                                               \
    case GFP_FORM_MONT8:                                                                                     \
        BODY(GFP_FORM_MONT8);                                                                                \
        break;                                                                                               \
    case GFP_FORM_KMC4:                                                                                      \
        BODY(GFP_FORM_KMC4);                                                                                 \
        break;                                                                                               \
    case GFP_FORM_KMC8:                                                                                      \
        BODY(GFP_FORM_KMC8);                                                                                 \
        break;                                                                                               \
    case GFP_FORM_KPC4:                                                                                      \
        BODY(GFP_FORM_KPC4);                                                                                 \
        break;                                                                                               \
    default:                                                                                                 \
        BODY(GFP_FORM_PORTABLE);                                                                             \
        break;                                                                                               \
    }

#endif
