/* Sliding-window and comb exponentiation with one or two bases. */
#include "module/crypto/gfp.h"

static void copy(const uword_t* x, int n, uword_t* r)
{
    for (int i = 0; i < n; ++i)
        r[i] = x[i];
}

void gfp_calc_win_precomp(const gfp_ctx* ctx, const uword_t* x, int w, uword_t* table)
{
    uword_t x2[GFP_MAX_LIMBS];
    const int entries = 1 << (w - 1);
    gfp_square(ctx, x, x2);
    copy(x, ctx->n, table);
    for (int i = 1; i < entries; ++i)
        gfp_multiply(ctx, table + (i - 1) * GFP_MAX_LIMBS, x2, table + i * GFP_MAX_LIMBS);
}

static int comb_spacing(int w)
{
    return (w + 255) / w;
}

static int comb_width(int d)
{
    return (255 + d) / d;
}

void gfp_calc_comb_precomp(const gfp_ctx* ctx, const uword_t* x, int w, uword_t* table)
{
    const int n = ctx->n;
    const int d = comb_spacing(w);
    uword_t g[GFP_MAX_LIMBS];
    copy(GFP_ONE(ctx), n, table);
    copy(x, n, g);
    for (int j = 0; j < w; ++j) {
        const int low = 1 << j;
        for (int b = low; b < 2 * low; ++b)
            gfp_multiply(ctx, table + (b - low) * GFP_MAX_LIMBS, g, table + b * GFP_MAX_LIMBS);
        for (int i = 0; i < d; ++i)
            gfp_square(ctx, g, g);
    }
}

void gfp_win_block_init(const uword_t* e, int n, int w, int* position, int* value)
{
    const int b = int_bit_len(e, n) - 1;
    *position = -1;
    *value = 0;
    if (b < 0)
        return;
    int j = w - 1 < b ? w - 1 : b;
    while (!int_get_bit(e, n, b - j))
        --j;
    int v = 0;
    for (int t = b; t >= b - j; --t)
        v = 2 * v + int_get_bit(e, n, t);
    *position = b - j;
    *value = v;
}

int gfp_win_block_get(const uword_t* e, int n, int w, int* position, int* value, int i)
{
    if (*position < 0 || i != *position)
        return 0;
    const int current = *value;
    int t = *position - 1;
    while (t >= 0 && !int_get_bit(e, n, t))
        --t;
    if (t < 0) {
        *position = -1;
        *value = 0;
        return current;
    }
    int low = t - (w - 1) > 0 ? t - (w - 1) : 0;
    while (!int_get_bit(e, n, low))
        ++low;
    int v = 0;
    for (int b = t; b >= low; --b)
        v = 2 * v + int_get_bit(e, n, b);
    *position = low;
    *value = v;
    return current;
}

void gfp_multiplication_step(const gfp_ctx* ctx, uword_t* acc, const gfp_precomp* record, const uword_t* e,
                             int n, int* position, int* value, int i)
{
    if (record->comb_table != 0) {
        const int d = record->d;
        const int w = comb_width(d);
        int index = 0;
        if (i >= d)
            return;
        for (int j = 0; j < w; ++j) {
            const int bit = i + j * d;
            if (bit <= 255)
                index |= int_get_bit(e, n, bit) << j;
        }
        if (index != 0)
            gfp_multiply(ctx, acc, record->comb_table + index * GFP_MAX_LIMBS, acc);
        return;
    }
    const int v = gfp_win_block_get(e, n, 5, position, value, i);
    if (v != 0)
        gfp_multiply(ctx, acc, record->window_table + ((v - 1) / 2) * GFP_MAX_LIMBS, acc);
}

static int start_position(const gfp_precomp* record, const uword_t* e, int n, int* position, int* value)
{
    *position = -1;
    *value = 0;
    if (record == 0)
        return -1;
    if (record->comb_table != 0)
        return record->d - 1;
    gfp_win_block_init(e, n, 5, position, value);
    return *position;
}

void gfp_dual_mod_pow(const gfp_ctx* ctx, const gfp_precomp* record_a, const uword_t* e_a,
                      const gfp_precomp* record_b, const uword_t* e_b, int n, uword_t* r)
{
    uword_t acc[GFP_MAX_LIMBS];
    int pos_a, val_a, pos_b, val_b;
    const int start_a = start_position(record_a, e_a, n, &pos_a, &val_a);
    const int start_b = start_position(record_b, e_b, n, &pos_b, &val_b);
    const int start = start_a > start_b ? start_a : start_b;

    copy(GFP_ONE(ctx), ctx->n, acc);
    for (int i = start; i >= 0; --i) {
        gfp_square(ctx, acc, acc);
        if (record_a != 0)
            gfp_multiplication_step(ctx, acc, record_a, e_a, n, &pos_a, &val_a, i);
        if (record_b != 0)
            gfp_multiplication_step(ctx, acc, record_b, e_b, n, &pos_b, &val_b, i);
    }
    copy(acc, ctx->n, r);
}
