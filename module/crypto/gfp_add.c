/* Modular addition and subtraction. */
#include "module/crypto/gfp.h"

__extension__ typedef unsigned __int128 uword2_t;

/* Four limbs, unrolled: r = a + b, minus M when the sum reaches M. */
static void add4(const uword_t* m, const uword_t* a, const uword_t* b, uword_t* r)
{
    uword_t s[4], t[4];
    uword2_t acc = 0;
    for (int i = 3; i >= 0; --i) {
        acc += (uword2_t)a[i] + b[i];
        s[i] = (uword_t)acc;
        acc >>= 64;
    }
    const uword_t carry = (uword_t)acc;
    uword_t borrow = 0;
    for (int i = 3; i >= 0; --i) {
        const uword2_t d = (uword2_t)s[i] - m[i] - borrow;
        t[i] = (uword_t)d;
        borrow = (uword_t)(d >> 64) & 1u;
    }
    /* s >= M when the sum carried out or the subtraction did not borrow. */
    const uword_t keep_t = (uword_t)0 - (carry | (borrow ^ 1u));
    for (int i = 0; i < 4; ++i)
        r[i] = (t[i] & keep_t) | (s[i] & ~keep_t);
}

static void subtract4(const uword_t* m, const uword_t* a, const uword_t* b, uword_t* r)
{
    uword_t d[4];
    uword_t borrow = 0;
    for (int i = 3; i >= 0; --i) {
        const uword2_t t = (uword2_t)a[i] - b[i] - borrow;
        d[i] = (uword_t)t;
        borrow = (uword_t)(t >> 64) & 1u;
    }
    const uword_t mask = (uword_t)0 - borrow;
    uword2_t acc = 0;
    for (int i = 3; i >= 0; --i) {
        acc += (uword2_t)d[i] + (m[i] & mask);
        r[i] = (uword_t)acc;
        acc >>= 64;
    }
}

void gfp_add(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    const int n = ctx->n;
    if (n == 4) {
        add4(ctx->modulus, a, b, r);
        return;
    }
    uword_t carry = int_add(a, b, n, r);
    if (carry != 0 || int_compare(r, ctx->modulus, n) >= 0)
        int_subtract(r, ctx->modulus, n, r);
}

void gfp_subtract(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    const int n = ctx->n;
    if (n == 4) {
        subtract4(ctx->modulus, a, b, r);
        return;
    }
    if (int_subtract(a, b, n, r) != 0)
        int_add(r, ctx->modulus, n, r);
}
