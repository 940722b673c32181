/* Inversion in the working representation: almost-Montgomery inverse, then a power-of-two fix. */
#include "module/crypto/gfp.h"

/* r = 2r mod M (r < M). */
static void double_mod(const gfp_ctx* ctx, uword_t* r)
{
    gfp_add(ctx, r, r, r);
}

/* r = r / 2 mod M (r < M). */
static void halve_mod(const gfp_ctx* ctx, uword_t* r)
{
    const int n = ctx->n;
    uword_t carry = 0;
    if (r[n - 1] & 1u)
        carry = int_add(r, ctx->modulus, n, r);
    int_shift_right(carry, r, n, 1, r);
}

/* Trailing zero bits of a non-zero x. */
static int trailing_zeros(const uword_t* x, int n)
{
    int z = 0;
    for (int i = n - 1; x[i] == 0; --i)
        z += 64;
    return z + __builtin_ctzll(x[n - 1 - z / 64]);
}

void gfp_invert(const gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    if (gfp_fixed_path(ctx) && ctx->n <= 8) { /* a 1024-bit chain costs more than the binary method */
        gfp_fixed_invert(ctx, a, r);
        return;
    }
    gfp_invert_binary(ctx, a, r);
}

void gfp_invert_binary(const gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    const int n = ctx->n;
    const uword_t* m = ctx->modulus;
    if (int_equals(a, GFP_ONE(ctx), n)) {
        for (int i = 0; i < n; ++i)
            r[i] = a[i];
        return;
    }

    /* Phase 1 on n + 1 limbs for x and y (values below 2M): x = a^(-1) * 2^k mod M. */
    uword_t u[GFP_MAX_LIMBS], v[GFP_MAX_LIMBS];
    uword_t x[GFP_MAX_LIMBS + 1] = {0}, y[GFP_MAX_LIMBS + 1] = {0};
    uword_t mw[GFP_MAX_LIMBS + 1] = {0};
    const int w = n + 1;
    for (int i = 0; i < n; ++i) {
        u[i] = a[i];
        v[i] = m[i];
        mw[i + 1] = m[i];
    }
    x[n] = 1;
    int k = 0;
    if (int_is_zero(u, n)) { /* no inverse: 0, as the exponent chain gives */
        for (int i = 0; i < n; ++i)
            r[i] = 0;
        return;
    }
    /* a run of z halvings of u or v doubles y or x z times: one shift each */
    while (!int_is_zero(v, n)) {
        if ((v[n - 1] & 1u) == 0) {
            const int z = trailing_zeros(v, n);
            int_shift_right(0, v, n, z, v);
            int_shift_left(x, w, z, x);
            k += z;
            continue;
        } else if ((u[n - 1] & 1u) == 0) {
            const int z = trailing_zeros(u, n);
            int_shift_right(0, u, n, z, u);
            int_shift_left(y, w, z, y);
            k += z;
            continue;
        } else if (int_compare(v, u, n) < 0) {
            int_subtract(u, v, n, u);
            int_shift_right(0, u, n, 1, u);
            int_add(x, y, w, x);
            int_shift_left(y, w, 1, y);
        } else {
            int_subtract(v, u, n, v);
            int_shift_right(0, v, n, 1, v);
            int_add(y, x, w, y);
            int_shift_left(x, w, 1, x);
        }
        ++k;
    }
    while (int_compare(x, mw, w) >= 0)
        int_subtract(x, mw, w, x);
    uword_t t[GFP_MAX_LIMBS];
    for (int i = 0; i < n; ++i)
        t[i] = x[i + 1];

    /* Phase 2: scale 2^k to the representation's power of two, m = 64s. */
    const int mbits = 64 * int_word_len(m, n);
    for (int i = k; i < mbits; ++i)
        double_mod(ctx, t); /* k < m happens when M is shorter than 64s bits */
    if (ctx->kind == GFP_KIND_MONTGOMERY) {
        gfp_multiply(ctx, t, GFP_CONV(ctx), t); /* t * R */
        if (k > mbits) {
            uword_t p[GFP_MAX_LIMBS] = {0};
            const int e = 2 * mbits - k;
            p[n - 1 - e / 64] = (uword_t)1 << (e % 64);
            gfp_multiply(ctx, t, p, t);
        }
    } else {
        for (int i = mbits; i < k; ++i)
            halve_mod(ctx, t);
        gfp_multiply(ctx, t, GFP_CONV(ctx), t);
    }
    for (int i = 0; i < n; ++i)
        r[i] = t[i];
}
