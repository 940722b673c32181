/* Fixed-point tables: odd multiples for the sliding window, and comb entries. */
#include <stdlib.h>

#include "module/crypto/ecp.h"
#include "module/crypto/vestra_api.h"

static void copy(const uword_t* x, int n, uword_t* r)
{
    for (int i = 0; i < n; ++i)
        r[i] = x[i];
}

/* (x, y) in normal form to a Jacobian point with Z = 1. */
static void load_point(ecp_ctx* ctx, const uword_t* x, const uword_t* y, uword_t* p)
{
    const int n = ctx->field.n;
    gfp_to_internal_domain(&ctx->field, x, p);
    gfp_to_internal_domain(&ctx->field, y, p + ECP_MAX_LIMBS);
    copy(GFP_ONE(&ctx->field), n, p + 2 * ECP_MAX_LIMBS);
}

static void store_entries(const uword_t* points, int count, int n, uword_t* table)
{
    for (int i = 0; i < count; ++i) {
        copy(points + (long)i * ECP_POINT_LIMBS, n, table + 2L * i * n);
        copy(points + (long)i * ECP_POINT_LIMBS + ECP_MAX_LIMBS, n, table + 2L * i * n + n);
    }
}

/* 3P, 5P, .. into points[1 .. entries - 1] (Jacobian) with one field inversion less: on the
   isomorphic curve x' = x Z^2, y' = y Z^3 (Z that of 2P = (X, Y, Z)) 2P is the affine (X, Y), and
   the mixed addition does not involve a; a sum (X', Y', Z') there is (X', Y', Z' Z) here. 0 when
   2P is the infinity or an addition meets P' = +-Q' (small orders): the caller takes the plain way. */
static int odd_multiples_scaled(const ecp_ctx* ctx, uword_t* points, const uword_t* twice, int entries)
{
    const gfp_ctx* f = &ctx->field;
    const int n = f->n;
    const uword_t* z = twice + 2 * ECP_MAX_LIMBS;
    uword_t zz[ECP_MAX_LIMBS], zzz[ECP_MAX_LIMBS], acc[ECP_POINT_LIMBS], h_zero, r_zero;
    if (int_is_zero(twice, n) && int_is_zero(twice + ECP_MAX_LIMBS, n))
        return 0;
    gfp_square(f, z, zz);
    gfp_multiply(f, zz, z, zzz);
    gfp_multiply(f, points, zz, acc);
    gfp_multiply(f, points + ECP_MAX_LIMBS, zzz, acc + ECP_MAX_LIMBS);
    copy(GFP_ONE(f), n, acc + 2 * ECP_MAX_LIMBS);
    for (int i = 1; i < entries; ++i) {
        uword_t* out = points + (long)i * ECP_POINT_LIMBS;
        ecp_add_mixed(ctx, acc, twice, twice + ECP_MAX_LIMBS, out, &h_zero, &r_zero);
        if (h_zero)
            return 0;
        copy(out, ECP_POINT_LIMBS, acc);
    }
    for (int i = 1; i < entries; ++i) {
        uword_t* zi = points + (long)i * ECP_POINT_LIMBS + 2 * ECP_MAX_LIMBS;
        gfp_multiply(f, zi, z, zi);
    }
    return 1;
}

uint32_t ecp_calc_win_precomp(ecp_ctx* ctx, const uword_t* x, const uword_t* y, int w, uword_t* table)
{
    const int n = ctx->field.n;
    const int entries = 1 << (w - 2);
    uword_t twice[ECP_POINT_LIMBS];
    uword_t* points = malloc(sizeof(uword_t) * (size_t)entries * (ECP_POINT_LIMBS + ECP_MAX_LIMBS));
    if (points == NULL)
        return VESTRA_E_NO_MEMORY;
    uword_t* scratch = points + (long)entries * ECP_POINT_LIMBS;

    load_point(ctx, x, y, points);
    ecp_double_point(ctx, points, twice);
    if (!odd_multiples_scaled(ctx, points, twice, entries)) {
        ecp_point_to_affine(ctx, twice);
        for (int i = 1; i < entries; ++i)
            ecp_add_point(ctx, points + (long)(i - 1) * ECP_POINT_LIMBS, twice, twice + ECP_MAX_LIMBS, 1,
                          points + (long)i * ECP_POINT_LIMBS);
    }
    ecp_points_to_affine(ctx, points, 1, entries - 1, scratch);
    store_entries(points, entries, n, table);
    free(points);
    return VESTRA_OK;
}

uint32_t ecp_calc_comb_precomp(ecp_ctx* ctx, const uword_t* x, const uword_t* y, int w, uword_t* table)
{
    const int n = ctx->field.n;
    const int entries = 1 << w;
    const int d = (64 * n + w - 1) / w;
    const size_t limbs = (size_t)(entries + w) * ECP_POINT_LIMBS + (size_t)(entries + w) * ECP_MAX_LIMBS;
    uword_t* points = malloc(sizeof(uword_t) * limbs);
    if (points == NULL)
        return VESTRA_E_NO_MEMORY;
    uword_t* bases = points + (long)entries * ECP_POINT_LIMBS;
    uword_t* scratch = bases + (long)w * ECP_POINT_LIMBS;

    load_point(ctx, x, y, bases);
    for (int t = 1; t < w; ++t) {
        uword_t* b = bases + (long)t * ECP_POINT_LIMBS;
        ecp_double_point(ctx, b - ECP_POINT_LIMBS, b);
        for (int i = 1; i < d; ++i)
            ecp_double_point(ctx, b, b);
    }
    ecp_points_to_affine(ctx, bases, 1, w - 1, scratch);

    for (int i = 0; i < ECP_POINT_LIMBS; ++i)
        points[i] = 0;
    copy(GFP_ONE(&ctx->field), n, points + 2 * ECP_MAX_LIMBS);
    for (int i = 0; i < ECP_POINT_LIMBS; ++i)
        points[ECP_POINT_LIMBS + i] = bases[i];
    for (int t = 1; t < w; ++t) {
        const uword_t* b = bases + (long)t * ECP_POINT_LIMBS;
        for (int i = 0; i < (1 << t); ++i)
            ecp_add_point(ctx, points + (long)i * ECP_POINT_LIMBS, b, b + ECP_MAX_LIMBS, 1,
                          points + (long)((1 << t) + i) * ECP_POINT_LIMBS);
    }
    ecp_points_to_affine(ctx, points, 2, entries - 2, scratch);
    store_entries(points, entries, n, table);
    free(points);
    return VESTRA_OK;
}
