/* Fixed-base multiplication k*G for secret k: one table of odd multiples per 5-bit window, signed
   odd digits, masked table reads, no branch on k and no doubling. */
#include <stdlib.h>

#include "module/crypto/ecp.h"
#include "module/crypto/vestra_api.h"

#define FB_WIDTH 5
#define FB_ENTRIES 16 /* (2j + 1) * 2^(5i) * G, j = 0 .. 15 */

static void copy(const uword_t* x, int n, uword_t* r)
{
    for (int i = 0; i < n; ++i)
        r[i] = x[i];
}

/* r = mask ? a : r, mask all ones or zero. */
static void select_into(uword_t mask, const uword_t* a, int n, uword_t* r)
{
    for (int i = 0; i < n; ++i)
        r[i] = (a[i] & mask) | (r[i] & ~mask);
}

int ecp_fixed_base_windows(int n)
{
    return (64 * n + FB_WIDTH - 1) / FB_WIDTH + 1;
}

size_t ecp_fixed_base_table_limbs(int n)
{
    return (size_t)ecp_fixed_base_windows(n) * FB_ENTRIES * 2 * (size_t)n;
}

uint32_t ecp_fixed_base_table(ecp_ctx* ctx, const uword_t* x, const uword_t* y, uword_t* table)
{
    const gfp_ctx* f = &ctx->field;
    const int n = f->n;
    uword_t* points = malloc(sizeof(uword_t) * (FB_ENTRIES + 1) * ECP_POINT_LIMBS);
    if (points == NULL)
        return VESTRA_E_NO_MEMORY;
    uword_t scratch[FB_ENTRIES * ECP_MAX_LIMBS];
    uword_t base[ECP_POINT_LIMBS] = {0}; /* 2^(5i) G, affine */
    uword_t* twice = points + FB_ENTRIES * ECP_POINT_LIMBS;
    gfp_to_internal_domain(&ctx->field, x, base);
    gfp_to_internal_domain(&ctx->field, y, base + ECP_MAX_LIMBS);
    copy(GFP_ONE(f), n, base + 2 * ECP_MAX_LIMBS);
    const int windows = ecp_fixed_base_windows(n);
    for (int i = 0; i < windows; ++i) {
        ecp_double_point(ctx, base, twice);
        ecp_point_to_affine(ctx, twice);
        for (int k = 0; k < ECP_POINT_LIMBS; ++k)
            points[k] = base[k];
        for (int j = 1; j < FB_ENTRIES; ++j)
            ecp_add_point(ctx, points + (j - 1) * ECP_POINT_LIMBS, twice, twice + ECP_MAX_LIMBS, 1,
                          points + j * ECP_POINT_LIMBS);
        ecp_points_to_affine(ctx, points, 1, FB_ENTRIES - 1, scratch);
        for (int j = 0; j < FB_ENTRIES; ++j) {
            uword_t* e = table + ((size_t)i * FB_ENTRIES + (size_t)j) * 2 * (size_t)n;
            copy(points + j * ECP_POINT_LIMBS, n, e);
            copy(points + j * ECP_POINT_LIMBS + ECP_MAX_LIMBS, n, e + n);
        }
        for (int k = 0; k < FB_WIDTH; ++k)
            ecp_double_point(ctx, base, base);
        ecp_point_to_affine(ctx, base);
    }
    secure_set(points, 0, sizeof(uword_t) * (FB_ENTRIES + 1) * ECP_POINT_LIMBS);
    free(points);
    return VESTRA_OK;
}

/* Entry |digit| of one window into (x, y), -y for a negative digit, reading every entry. */
static void lookup(const ecp_ctx* ctx, const uword_t* window, int digit, uword_t* x, uword_t* y)
{
    const gfp_ctx* f = &ctx->field;
    const int n = f->n;
    const unsigned sign = (unsigned)digit >> 31;
    const uword_t negative = (uword_t)0 - sign;
    const uword_t index = (uword_t)((digit ^ -(int)sign) + (int)sign) >> 1; /* (|d| - 1) / 2 */
    for (int i = 0; i < n; ++i) {
        x[i] = 0;
        y[i] = 0;
    }
    for (uword_t j = 0; j < FB_ENTRIES; ++j) {
        const uword_t diff = j ^ index;
        const uword_t mask = ((diff | ((uword_t)0 - diff)) >> 63) - 1u;
        const uword_t* e = window + j * 2 * (uword_t)n;
        for (int i = 0; i < n; ++i) {
            x[i] |= e[i] & mask;
            y[i] |= e[n + i] & mask;
        }
    }
    const uword_t zero[ECP_MAX_LIMBS] = {0};
    uword_t minus[ECP_MAX_LIMBS];
    gfp_subtract(f, zero, y, minus);
    select_into(negative, minus, n, y);
}

/* Signed odd digits d_i in -31 .. 31 of an odd k, k = sum d_i 2^(5i): d_i = (k_i mod 64) - 32,
   k_(i+1) = (k_i >> 5) | 1; the last digit is the rest (1). */
static void recode(const uword_t* k, int n, int windows, int8_t* digits)
{
    uword_t w[ECP_MAX_LIMBS]; /* least significant first */
    for (int i = 0; i < n; ++i)
        w[i] = k[n - 1 - i];
    for (int i = 0; i < windows - 1; ++i) {
        digits[i] = (int8_t)((int)(w[0] & ((2u << FB_WIDTH) - 1u)) - (1 << FB_WIDTH));
        for (int j = 0; j < n - 1; ++j)
            w[j] = (w[j] >> FB_WIDTH) | (w[j + 1] << (64 - FB_WIDTH));
        w[n - 1] >>= FB_WIDTH;
        w[0] |= 1u;
    }
    digits[windows - 1] = (int8_t)w[0];
    secure_set(w, 0, sizeof(w));
}

void ecp_fixed_base_multiply(const ecp_ctx* ctx, const uword_t* table, const uword_t* q, const uword_t* k,
                             uword_t* out)
{
    const gfp_ctx* f = &ctx->field;
    const int n = f->n;
    const int windows = ecp_fixed_base_windows(n);
    const int q_bits = int_bit_len(q, n);
    uword_t kk[ECP_MAX_LIMBS], acc[ECP_POINT_LIMBS], sum[ECP_POINT_LIMBS], twice[ECP_POINT_LIMBS];
    uword_t x[ECP_MAX_LIMBS], y[ECP_MAX_LIMBS];
    int8_t digits[(64 * ECP_MAX_LIMBS + FB_WIDTH - 1) / FB_WIDTH + 1];

    /* An even k is replaced by q - k (odd, q odd) and the result negated. */
    const uword_t even = (k[n - 1] & 1u) - 1u;
    int_subtract(q, k, n, kk);
    for (int i = 0; i < n; ++i)
        kk[i] = (kk[i] & even) | (k[i] & ~even);
    recode(kk, n, windows, digits);

    lookup(ctx, table, digits[0], acc, acc + ECP_MAX_LIMBS);
    copy(GFP_ONE(f), n, acc + 2 * ECP_MAX_LIMBS);
    uword_t infinity = 0;
    for (int i = 1; i < windows; ++i) {
        const uword_t* window = table + (size_t)i * FB_ENTRIES * 2 * (size_t)n;
        uword_t h_zero, r_zero;
        lookup(ctx, window, digits[i], x, y);
        ecp_add_mixed(ctx, acc, x, y, sum, &h_zero, &r_zero);
        if (FB_WIDTH * (i + 1) <= q_bits - 1) {
            /* |partial sum| < 2^(5i) and 2^(5i) <= |digit * 2^(5i)| < 2^(5i + 5) <= q / 2: the
               operands are neither equal, opposite nor at infinity. */
            copy(sum, ECP_POINT_LIMBS, acc);
            continue;
        }
        /* The top windows, where the partial sum may wrap around q: every case, selected by mask. */
        ecp_double_jacobian(ctx, acc, twice);
        const uword_t equal = h_zero & r_zero & ~infinity;
        const uword_t opposite = h_zero & ~r_zero & ~infinity;
        select_into(equal, twice, ECP_POINT_LIMBS, sum);
        select_into(infinity, x, n, sum);
        select_into(infinity, y, n, sum + ECP_MAX_LIMBS);
        select_into(infinity, GFP_ONE(f), n, sum + 2 * ECP_MAX_LIMBS);
        copy(sum, ECP_POINT_LIMBS, acc);
        infinity = opposite;
    }

    /* Z^(-1) = Z^(p - 2): a fixed chain of the public p; k*G is never at infinity for 0 < k < q. */
    uword_t zinv[ECP_MAX_LIMBS], z2[ECP_MAX_LIMBS];
    gfp_fixed_invert(f, acc + 2 * ECP_MAX_LIMBS, zinv);
    gfp_square(f, zinv, z2);
    gfp_multiply(f, acc, z2, acc);
    gfp_multiply(f, z2, zinv, z2);
    gfp_multiply(f, acc + ECP_MAX_LIMBS, z2, acc + ECP_MAX_LIMBS);

    /* Negate y back for an even k. */
    const uword_t zero[ECP_MAX_LIMBS] = {0};
    gfp_subtract(f, zero, acc + ECP_MAX_LIMBS, y);
    select_into(even, y, n, acc + ECP_MAX_LIMBS);

    /* Working form to normal form: a product with the plain 1 (R^(-1) leaves with it for kind 1). */
    uword_t plain_one[ECP_MAX_LIMBS] = {0};
    plain_one[n - 1] = 1;
    gfp_multiply(f, acc, plain_one, out);
    gfp_multiply(f, acc + ECP_MAX_LIMBS, plain_one, out + ECP_MAX_LIMBS);
    for (int i = 0; i < n; ++i)
        out[2 * ECP_MAX_LIMBS + i] = 0;
    out[2 * ECP_MAX_LIMBS + n - 1] = 1;

    secure_set(kk, 0, sizeof(kk));
    secure_set(digits, 0, sizeof(digits));
    secure_set(acc, 0, sizeof(acc));
    secure_set(sum, 0, sizeof(sum));
    secure_set(twice, 0, sizeof(twice));
    secure_set(x, 0, sizeof(x));
    secure_set(y, 0, sizeof(y));
}
