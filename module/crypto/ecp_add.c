/* Mixed addition: Jacobian P plus or minus an affine point. */
#include "module/crypto/ecp.h"
#include "module/crypto/gfp_fixed_body.h"

static void copy(const uword_t* x, int n, uword_t* r)
{
    for (int i = 0; i < n; ++i)
        r[i] = x[i];
}

/* All ones when x (n limbs) is zero, else zero, without an early exit. */
static uword_t zero_mask(const uword_t* x, int n)
{
    uword_t acc = 0;
    for (int i = 0; i < n; ++i)
        acc |= x[i];
    return ((acc | ((uword_t)0 - acc)) >> 63) - 1u;
}

/* One instance per field form: the field calls inline into the formula. */
FIXED_INLINE void add_mixed(int form, const ecp_ctx* ctx, const uword_t* p, const uword_t* x2, const uword_t* y2,
                            uword_t* r, uword_t* h_zero, uword_t* r_zero)
{
    const gfp_ctx* f = &ctx->field;
    const int n = form_limbs(form, f);
    const uword_t* x1 = p;
    const uword_t* y1 = p + ECP_MAX_LIMBS;
    const uword_t* z1 = p + 2 * ECP_MAX_LIMBS;
    uword_t t[ECP_MAX_LIMBS], u[ECP_MAX_LIMBS], h[ECP_MAX_LIMBS], rr[ECP_MAX_LIMBS], h2[ECP_MAX_LIMBS];
    uword_t h3[ECP_MAX_LIMBS], x3[ECP_MAX_LIMBS], y3[ECP_MAX_LIMBS], z3[ECP_MAX_LIMBS];
    form_square(form, f, z1, t);
    form_multiply(form, f, x2, t, u);
    form_subtract(form, f, u, x1, h);
    form_multiply(form, f, t, z1, t);
    form_multiply(form, f, y2, t, t); /* S2 */
    form_subtract(form, f, t, y1, rr);
    *h_zero = zero_mask(h, n);
    *r_zero = zero_mask(rr, n);

    form_square(form, f, h, h2);
    form_multiply(form, f, h2, h, h3);
    form_multiply(form, f, x1, h2, u); /* X1 H^2 */
    form_square(form, f, rr, x3);
    form_subtract(form, f, x3, h3, x3);
    form_subtract(form, f, x3, u, x3);
    form_subtract(form, f, x3, u, x3);

    form_subtract(form, f, u, x3, y3);
    form_multiply(form, f, rr, y3, y3);
    form_multiply(form, f, y1, h3, t);
    form_subtract(form, f, y3, t, y3);

    form_multiply(form, f, z1, h, z3);

    copy(x3, n, r);
    copy(y3, n, r + ECP_MAX_LIMBS);
    copy(z3, n, r + 2 * ECP_MAX_LIMBS);
}

void ecp_add_mixed(const ecp_ctx* ctx, const uword_t* p, const uword_t* x2, const uword_t* y2, uword_t* r,
                   uword_t* h_zero, uword_t* r_zero)
{
#define ADD_MIXED(F) add_mixed(F, ctx, p, x2, y2, r, h_zero, r_zero)
    GFP_FORM_SWITCH(gfp_form_of(&ctx->field), ADD_MIXED)
#undef ADD_MIXED
}

void ecp_add_point(const ecp_ctx* ctx, const uword_t* p, const uword_t* x2, const uword_t* y2, int sign,
                   uword_t* r)
{
    const gfp_ctx* f = &ctx->field;
    const int n = f->n;
    uword_t minus[ECP_MAX_LIMBS];
    const uword_t zero[ECP_MAX_LIMBS] = {0};

    if (sign < 0) {
        gfp_subtract(f, zero, y2, minus);
        y2 = minus;
    }
    if (int_is_zero(p, n) && int_is_zero(p + ECP_MAX_LIMBS, n)) {
        copy(x2, n, r);
        copy(y2, n, r + ECP_MAX_LIMBS);
        copy(GFP_ONE(f), n, r + 2 * ECP_MAX_LIMBS);
        return;
    }
    if (int_is_zero(x2, n) && int_is_zero(y2, n)) {
        if (r != p)
            for (int i = 0; i < 3; ++i)
                copy(p + i * ECP_MAX_LIMBS, n, r + i * ECP_MAX_LIMBS);
        return;
    }
    uword_t sum[ECP_POINT_LIMBS], h_zero, r_zero;
    ecp_add_mixed(ctx, p, x2, y2, sum, &h_zero, &r_zero);
    if (h_zero && r_zero) { /* P = Q */
        ecp_double_point(ctx, p, r);
        return;
    }
    if (h_zero) { /* P = -Q */
        for (int i = 0; i < n; ++i) {
            r[i] = 0;
            r[ECP_MAX_LIMBS + i] = 0;
        }
        copy(GFP_ONE(f), n, r + 2 * ECP_MAX_LIMBS);
        return;
    }
    for (int i = 0; i < 3; ++i)
        copy(sum + i * ECP_MAX_LIMBS, n, r + i * ECP_MAX_LIMBS);
}
