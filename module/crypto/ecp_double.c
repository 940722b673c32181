/* Jacobian doubling; the a = -3 form uses 3(X - Z^2)(X + Z^2). */
#include "module/crypto/ecp.h"

static void copy(const uword_t* x, int n, uword_t* r)
{
    for (int i = 0; i < n; ++i)
        r[i] = x[i];
}

static void set_infinity(const ecp_ctx* ctx, uword_t* r)
{
    const int n = ctx->field.n;
    for (int i = 0; i < n; ++i) {
        r[i] = 0;
        r[ECP_MAX_LIMBS + i] = 0;
    }
    copy(GFP_ONE(&ctx->field), n, r + 2 * ECP_MAX_LIMBS);
}

void ecp_double_jacobian(const ecp_ctx* ctx, const uword_t* p, uword_t* r)
{
    const gfp_ctx* f = &ctx->field;
    const int n = f->n;
    const uword_t* x = p;
    const uword_t* y = p + ECP_MAX_LIMBS;
    const uword_t* z = p + 2 * ECP_MAX_LIMBS;
    uword_t s[ECP_MAX_LIMBS], m[ECP_MAX_LIMBS], t1[ECP_MAX_LIMBS], t2[ECP_MAX_LIMBS];
    uword_t x3[ECP_MAX_LIMBS], y3[ECP_MAX_LIMBS], z3[ECP_MAX_LIMBS];

    gfp_square(f, y, t1); /* Y^2 */
    gfp_multiply(f, x, t1, s);
    gfp_add(f, s, s, s);
    gfp_add(f, s, s, s); /* S = 4 X Y^2 */

    if (ctx->a_is_minus3) {
        gfp_square(f, z, t2);
        gfp_subtract(f, x, t2, m);
        gfp_add(f, x, t2, t2);
        gfp_multiply(f, m, t2, m);
        gfp_add(f, m, m, t2);
        gfp_add(f, m, t2, m);
    } else {
        gfp_square(f, x, t2);
        gfp_add(f, t2, t2, m);
        gfp_add(f, m, t2, m);
        gfp_square(f, z, t2);
        gfp_square(f, t2, t2);
        gfp_multiply(f, ctx->a, t2, t2);
        gfp_add(f, m, t2, m);
    }

    gfp_square(f, m, x3);
    gfp_subtract(f, x3, s, x3);
    gfp_subtract(f, x3, s, x3); /* X3 = M^2 - 2S */

    gfp_multiply(f, y, z, z3);
    gfp_add(f, z3, z3, z3); /* Z3 = 2 Y Z */

    gfp_add(f, t1, t1, t1);
    gfp_square(f, t1, t1);
    gfp_add(f, t1, t1, t1); /* 8 Y^4 */
    gfp_subtract(f, s, x3, y3);
    gfp_multiply(f, m, y3, y3);
    gfp_subtract(f, y3, t1, y3);

    copy(x3, n, r);
    copy(y3, n, r + ECP_MAX_LIMBS);
    copy(z3, n, r + 2 * ECP_MAX_LIMBS);
}

void ecp_double_point(const ecp_ctx* ctx, const uword_t* p, uword_t* r)
{
    if (int_is_zero(p + ECP_MAX_LIMBS, ctx->field.n)) {
        set_infinity(ctx, r);
        return;
    }
    ecp_double_jacobian(ctx, p, r);
}
