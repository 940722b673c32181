/* Inversion in the working representation: almost-Montgomery inverse, then a power-of-two fix. */
#include "module/crypto/gfp.h"
#include "module/crypto/gfp_fixed_body.h"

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

/* Limb loops of the almost inverse (most significant limb first), inlined so that the usual widths
   unroll; shifts by 1 to 63 bits. */
FIXED_INLINE void shift_right_limbs(uword_t* a, int n, int z)
{
    for (int i = n - 1; i > 0; --i)
        a[i] = (a[i] >> z) | (a[i - 1] << (64 - z));
    a[0] >>= z;
}

FIXED_INLINE void shift_left_limbs(uword_t* a, int n, int z)
{
    for (int i = 0; i < n - 1; ++i)
        a[i] = (a[i] << z) | (a[i + 1] >> (64 - z));
    a[n - 1] <<= z;
}

FIXED_INLINE void subtract_limbs(uword_t* a, const uword_t* b, int n)
{
    unsigned char borrow = 0;
    for (int i = n - 1; i >= 0; --i)
        a[i] = sub_borrow(a[i], b[i], &borrow);
}

FIXED_INLINE void add_limbs(uword_t* a, const uword_t* b, int n)
{
    unsigned char carry = 0;
    for (int i = n - 1; i >= 0; --i)
        a[i] = add_carry(a[i], b[i], &carry);
}

FIXED_INLINE int less_limbs(const uword_t* a, const uword_t* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i];
    return 0;
}

FIXED_INLINE int zero_limbs(const uword_t* a, int n)
{
    uword_t any = 0;
    for (int i = 0; i < n; ++i)
        any |= a[i];
    return any == 0;
}

/* Phase 1 of the inverse, u = a and v = M on n limbs, x = 1 and y = 0 on n + 1 (values below 2M):
   returns k with x = a^(-1) 2^k mod M (below 2M). A run of z halvings of u or v doubles y or x z
   times: one shift each (up to 63 bits at a time). */
FIXED_INLINE int almost_inverse(uword_t* u, uword_t* v, uword_t* x, uword_t* y, int n)
{
    const int w = n + 1;
    int k = 0;
    while (!zero_limbs(v, n)) {
        if ((v[n - 1] & 1u) == 0) {
            const int z = trailing_zeros(v, n) < 63 ? trailing_zeros(v, n) : 63;
            shift_right_limbs(v, n, z);
            shift_left_limbs(x, w, z);
            k += z;
            continue;
        } else if ((u[n - 1] & 1u) == 0) {
            const int z = trailing_zeros(u, n) < 63 ? trailing_zeros(u, n) : 63;
            shift_right_limbs(u, n, z);
            shift_left_limbs(y, w, z);
            k += z;
            continue;
        } else if (less_limbs(v, u, n)) {
            subtract_limbs(u, v, n);
            shift_right_limbs(u, n, 1);
            add_limbs(x, y, w);
            shift_left_limbs(y, w, 1);
        } else {
            subtract_limbs(v, u, n);
            shift_right_limbs(v, n, 1);
            add_limbs(y, x, w);
            shift_left_limbs(x, w, 1);
        }
        ++k;
    }
    return k;
}

static int almost_inverse_any(uword_t* u, uword_t* v, uword_t* x, uword_t* y, int n)
{
    switch (n) {
    case 4:
        return almost_inverse(u, v, x, y, 4);
    case 8:
        return almost_inverse(u, v, x, y, 8);
    default:
        return almost_inverse(u, v, x, y, n);
    }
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
    if (int_is_zero(u, n)) { /* no inverse: 0, as the exponent chain gives */
        for (int i = 0; i < n; ++i)
            r[i] = 0;
        return;
    }
    const int k = almost_inverse_any(u, v, x, y, n);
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
