/* Interleaved (CIOS) Montgomery products of four and eight limbs: a * b * 2^(-64n) mod M. */
#include "module/crypto/gfp.h"

__extension__ typedef unsigned __int128 uword2_t;

static inline void mont_product(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, int n, uword_t* r)
{
    uword_t t[GFP_MAX_LIMBS + 2] = {0}; /* least significant first */
    const uword_t* m = ctx->modulus;
    for (int i = 0; i < n; ++i) {
        const uword_t bi = b[n - 1 - i];
        uword_t carry = 0;
        for (int j = 0; j < n; ++j) {
            uword2_t p = (uword2_t)a[n - 1 - j] * bi + t[j] + carry;
            t[j] = (uword_t)p;
            carry = (uword_t)(p >> 64);
        }
        uword2_t s = (uword2_t)t[n] + carry;
        t[n] = (uword_t)s;
        t[n + 1] = (uword_t)(s >> 64);

        const uword_t u = t[0] * ctx->m_prime;
        uword2_t p = (uword2_t)u * m[n - 1] + t[0];
        carry = (uword_t)(p >> 64);
        for (int j = 1; j < n; ++j) {
            p = (uword2_t)u * m[n - 1 - j] + t[j] + carry;
            t[j - 1] = (uword_t)p;
            carry = (uword_t)(p >> 64);
        }
        s = (uword2_t)t[n] + carry;
        t[n - 1] = (uword_t)s;
        t[n] = t[n + 1] + (uword_t)(s >> 64);
    }
    uword_t res[GFP_MAX_LIMBS];
    for (int j = 0; j < n; ++j)
        res[n - 1 - j] = t[j];
    if (t[n] != 0 || int_compare(res, m, n) >= 0)
        int_subtract(res, m, n, res);
    for (int j = 0; j < n; ++j)
        r[j] = res[j];
}

void gfp_mult_mont256x256(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    mont_product(ctx, a, b, 4, r);
}

void gfp_mult_mont512x512(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    mont_product(ctx, a, b, 8, r);
}
