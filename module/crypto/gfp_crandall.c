/* Direct folding for the four-limb moduli 2^256 - c and (2^256 + c) / 2. */
#include "module/crypto/gfp.h"

__extension__ typedef unsigned __int128 uword2_t;

/* x (len words, least significant first, two's complement) += v or -= v. */
static void add_wide(uword_t* x, int len, uword2_t v)
{
    uword2_t acc = (uword2_t)x[0] + (uword_t)v;
    x[0] = (uword_t)acc;
    acc = (acc >> 64) + x[1] + (uword_t)(v >> 64);
    x[1] = (uword_t)acc;
    uword_t carry = (uword_t)(acc >> 64);
    for (int i = 2; i < len && carry != 0; ++i) {
        x[i] += carry;
        carry = x[i] == 0;
    }
}

static void sub_wide(uword_t* x, int len, uword2_t v)
{
    uword_t lo = (uword_t)v, hi = (uword_t)(v >> 64);
    uword_t b0 = x[0] < lo;
    x[0] -= lo;
    uword_t t = x[1] - hi;
    uword_t b1 = x[1] < hi;
    uword_t b2 = t < b0;
    x[1] = t - b0;
    uword_t borrow = b1 | b2;
    for (int i = 2; i < len && borrow != 0; ++i) {
        borrow = x[i] == 0;
        x[i] -= 1;
    }
}

/* x (6 words) = L -/+ c * H from the 8-limb t. */
static void split(const uword_t* t, uword_t c, int minus, uword_t* x)
{
    uword_t ch[5];
    uword_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        uword2_t p = (uword2_t)t[3 - i] * c + carry;
        ch[i] = (uword_t)p;
        carry = (uword_t)(p >> 64);
    }
    ch[4] = carry;
    for (int i = 0; i < 4; ++i)
        x[i] = t[7 - i];
    x[4] = 0;
    x[5] = 0;
    uword_t k = 0;
    for (int i = 0; i < 6; ++i) {
        uword_t ci = i < 5 ? ch[i] : 0;
        if (minus) {
            uword_t d = x[i] - ci;
            uword_t b = (x[i] < ci) | (d < k);
            x[i] = d - k;
            k = b;
        } else {
            uword2_t s = (uword2_t)x[i] + ci + k;
            x[i] = (uword_t)s;
            k = (uword_t)(s >> 64);
        }
    }
}

static void to_result(const gfp_ctx* ctx, const uword_t* x, uword_t* r)
{
    for (int i = 0; i < 4; ++i)
        r[3 - i] = x[i];
    (void)ctx;
}

void gfp_reduce_crandall2_kmc(const gfp_ctx* ctx, const uword_t* t, uword_t* r)
{
    uword_t x[6];
    split(t, ctx->c, 0, x);
    /* 2^256 = c (mod M): fold the top word until it is gone. */
    while (x[4] != 0) {
        uword2_t top = (uword2_t)x[4] * ctx->c;
        x[4] = 0;
        add_wide(x, 5, top);
    }
    to_result(ctx, x, r);
    while (int_compare(r, ctx->modulus, 4) >= 0)
        int_subtract(r, ctx->modulus, 4, r);
}

void gfp_reduce_crandall2_kpc(const gfp_ctx* ctx, const uword_t* t, uword_t* r)
{
    uword_t x[6];
    uword_t m[6];
    split(t, ctx->c, 1, x);
    for (int i = 0; i < 4; ++i)
        m[i] = ctx->modulus[3 - i];
    m[4] = 0;
    m[5] = 0;
    /* 2^256 = -c (mod 2M): fold T = floor(x / 2^256) while |T| > 1. */
    for (;;) {
        const int negative = (int64_t)x[5] < 0;
        uword2_t tv = ((uword2_t)x[5] << 64) | x[4];
        uword2_t mag = negative ? (uword2_t)0 - tv : tv;
        if (mag <= 1)
            break;
        x[4] = 0;
        x[5] = 0;
        if (negative)
            add_wide(x, 6, mag * ctx->c);
        else
            sub_wide(x, 6, mag * ctx->c);
    }
    /* Now -2^256 <= x < 2^257: add or subtract M until 0 <= x < M. */
    while ((int64_t)x[5] < 0) {
        uword_t k = 0;
        for (int i = 0; i < 6; ++i) {
            uword2_t s = (uword2_t)x[i] + m[i] + k;
            x[i] = (uword_t)s;
            k = (uword_t)(s >> 64);
        }
    }
    for (;;) {
        int ge = x[5] != 0 || x[4] != 0;
        for (int i = 3; !ge && i >= 0; --i) {
            if (x[i] != m[i]) {
                ge = x[i] > m[i];
                break;
            }
            if (i == 0)
                ge = 1;
        }
        if (!ge)
            break;
        uword_t k = 0;
        for (int i = 0; i < 6; ++i) {
            uword_t d = x[i] - m[i];
            uword_t b = (x[i] < m[i]) | (d < k);
            x[i] = d - k;
            k = b;
        }
    }
    to_result(ctx, x, r);
}
