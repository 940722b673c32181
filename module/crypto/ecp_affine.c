/* Jacobian to affine, one point or a batch with a single inversion. */
#include "module/crypto/ecp.h"

static void copy(const uword_t* x, int n, uword_t* r)
{
    for (int i = 0; i < n; ++i)
        r[i] = x[i];
}

static void scale(const gfp_ctx* f, uword_t* p, const uword_t* zinv)
{
    const int n = f->n;
    uword_t z2[ECP_MAX_LIMBS];
    gfp_square(f, zinv, z2);
    gfp_multiply(f, p, z2, p);
    gfp_multiply(f, z2, zinv, z2);
    gfp_multiply(f, p + ECP_MAX_LIMBS, z2, p + ECP_MAX_LIMBS);
    copy(GFP_ONE(f), n, p + 2 * ECP_MAX_LIMBS);
}

static int is_infinity(const uword_t* p, int n)
{
    return int_is_zero(p, n) && int_is_zero(p + ECP_MAX_LIMBS, n);
}

void ecp_point_to_affine(const ecp_ctx* ctx, uword_t* p)
{
    const gfp_ctx* f = &ctx->field;
    uword_t zinv[ECP_MAX_LIMBS];
    if (is_infinity(p, f->n)) {
        copy(GFP_ONE(f), f->n, p + 2 * ECP_MAX_LIMBS);
        return;
    }
    gfp_invert(f, p + 2 * ECP_MAX_LIMBS, zinv);
    scale(f, p, zinv);
}

void ecp_points_to_affine(const ecp_ctx* ctx, uword_t* points, int first, int count, uword_t* scratch)
{
    const gfp_ctx* f = &ctx->field;
    const int n = f->n;
    uword_t inv[ECP_MAX_LIMBS], zinv[ECP_MAX_LIMBS];
    if (count <= 0)
        return;
    uword_t* pts = points + (long)first * ECP_POINT_LIMBS;
    /* The infinity has Z = 1, so it passes through the products unharmed. */
    copy(pts + 2 * ECP_MAX_LIMBS, n, scratch);
    for (int i = 1; i < count; ++i)
        gfp_multiply(f, scratch + (long)(i - 1) * ECP_MAX_LIMBS,
                     pts + (long)i * ECP_POINT_LIMBS + 2 * ECP_MAX_LIMBS, scratch + (long)i * ECP_MAX_LIMBS);
    gfp_invert_binary(f, scratch + (long)(count - 1) * ECP_MAX_LIMBS, inv); /* tables of public points */
    for (int i = count - 1; i >= 0; --i) {
        uword_t* p = pts + (long)i * ECP_POINT_LIMBS;
        if (i > 0) {
            gfp_multiply(f, inv, scratch + (long)(i - 1) * ECP_MAX_LIMBS, zinv);
            gfp_multiply(f, inv, p + 2 * ECP_MAX_LIMBS, inv);
        } else {
            copy(inv, n, zinv);
        }
        if (is_infinity(p, n))
            copy(GFP_ONE(f), n, p + 2 * ECP_MAX_LIMBS);
        else
            scale(f, p, zinv);
    }
}
