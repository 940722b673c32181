/* Jacobian doubling; the a = -3 form uses 3(X - Z^2)(X + Z^2), other curves may carry W = a Z^4
   from one doubling to the next (modified Jacobian coordinates). */
#include "module/crypto/ecp.h"
#include "module/crypto/gfp_fixed_body.h"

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

/* One instance per field form: the field calls inline into the formula. For a != -3, w_in is
   a Z^4 when known (else null) and w_out, when not null, receives a Z3^4. */
FIXED_INLINE void double_jacobian(int form, const ecp_ctx* ctx, const uword_t* p, const uword_t* w_in,
                                  uword_t* w_out, uword_t* r)
{
    const gfp_ctx* f = &ctx->field;
    const int n = form_limbs(form, f);
    const uword_t* x = p;
    const uword_t* y = p + ECP_MAX_LIMBS;
    const uword_t* z = p + 2 * ECP_MAX_LIMBS;
    uword_t s[ECP_MAX_LIMBS], m[ECP_MAX_LIMBS], t1[ECP_MAX_LIMBS], t2[ECP_MAX_LIMBS];
    uword_t x3[ECP_MAX_LIMBS], y3[ECP_MAX_LIMBS], z3[ECP_MAX_LIMBS], w[ECP_MAX_LIMBS];

    form_add(form, f, y, y, t1);        /* 2 Y */
    form_multiply(form, f, t1, z, z3);  /* Z3 = 2 Y Z */
    form_square(form, f, t1, t1);       /* 4 Y^2 */
    form_multiply(form, f, x, t1, s);   /* S = 4 X Y^2 */
    form_square(form, f, t1, t1);       /* 16 Y^4 */

    if (ctx->a_is_minus3) {
        form_square(form, f, z, t2);
        form_subtract(form, f, x, t2, m);
        form_add(form, f, x, t2, t2);
        form_multiply(form, f, m, t2, m);
        form_add(form, f, m, m, t2);
        form_add(form, f, m, t2, m);
    } else {
        form_square(form, f, x, t2);
        form_add(form, f, t2, t2, m);
        form_add(form, f, m, t2, m);
        if (w_in != NULL) {
            copy(w_in, n, w);
        } else {
            form_square(form, f, z, t2);
            form_square(form, f, t2, t2);
            form_multiply(form, f, ctx->a, t2, w);
        }
        form_add(form, f, m, w, m);
    }

    form_square(form, f, m, x3);
    form_subtract(form, f, x3, s, x3);
    form_subtract(form, f, x3, s, x3); /* X3 = M^2 - 2S */

    form_halve(form, f, t1, t2); /* 8 Y^4 */
    form_subtract(form, f, s, x3, y3);
    form_multiply(form, f, m, y3, y3);
    form_subtract(form, f, y3, t2, y3); /* Y3 = M (S - X3) - 8 Y^4 */
    if (w_out != NULL && !ctx->a_is_minus3) /* a (2 Y Z)^4 = 16 Y^4 a Z^4 */
        form_multiply(form, f, t1, w, w_out);

    copy(x3, n, r);
    copy(y3, n, r + ECP_MAX_LIMBS);
    copy(z3, n, r + 2 * ECP_MAX_LIMBS);
}

static void double_any(const ecp_ctx* ctx, const uword_t* p, const uword_t* w_in, uword_t* w_out, uword_t* r)
{
#define DOUBLE_JACOBIAN(F) double_jacobian(F, ctx, p, w_in, w_out, r)
    GFP_FORM_SWITCH(gfp_form_of(&ctx->field), DOUBLE_JACOBIAN)
#undef DOUBLE_JACOBIAN
}

void ecp_double_jacobian(const ecp_ctx* ctx, const uword_t* p, uword_t* r)
{
    double_any(ctx, p, NULL, NULL, r);
}

void ecp_double_carrying(const ecp_ctx* ctx, const uword_t* p, const uword_t* w_in, uword_t* w_out, uword_t* r)
{
    if (int_is_zero(p + ECP_MAX_LIMBS, ctx->field.n)) {
        set_infinity(ctx, r);
        if (w_out != NULL)
            copy(ctx->a, ctx->field.n, w_out); /* Z = 1 */
        return;
    }
    double_any(ctx, p, w_in, w_out, r);
}

void ecp_double_point(const ecp_ctx* ctx, const uword_t* p, uword_t* r)
{
    if (int_is_zero(p + ECP_MAX_LIMBS, ctx->field.n)) {
        set_infinity(ctx, r);
        return;
    }
    ecp_double_jacobian(ctx, p, r);
}
