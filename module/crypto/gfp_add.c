/* Modular addition and subtraction. */
#include "module/crypto/gfp.h"

void gfp_add(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    const int n = ctx->n;
    if (n == 4 || n == 6 || n == 8) {
        gfp_fixed_add(ctx, a, b, r);
        return;
    }
    uword_t carry = int_add(a, b, n, r);
    if (carry != 0 || int_compare(r, ctx->modulus, n) >= 0)
        int_subtract(r, ctx->modulus, n, r);
}

void gfp_subtract(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    const int n = ctx->n;
    if (n == 4 || n == 6 || n == 8) {
        gfp_fixed_subtract(ctx, a, b, r);
        return;
    }
    if (int_subtract(a, b, n, r) != 0)
        int_add(r, ctx->modulus, n, r);
}
