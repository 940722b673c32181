/* Miller-Rabin primality test of the context's modulus, 50 rounds. */
#include "module/crypto/gfp.h"

int gfp_is_prime(gfp_ctx* ctx)
{
    const int n = ctx->n;
    const uword_t* m = ctx->modulus;
    uword_t one[GFP_MAX_LIMBS] = {0};
    one[n - 1] = 1;

    if (int_word_len(m, n) == 1 && m[n - 1] < 4)
        return m[n - 1] >= 2;
    if ((m[n - 1] & 1u) == 0)
        return 0;

    uword_t m1[GFP_MAX_LIMBS], q[GFP_MAX_LIMBS], minus_one[GFP_MAX_LIMBS];
    uword_t base[GFP_MAX_LIMBS], y[GFP_MAX_LIMBS];
    int_subtract(m, one, n, m1);
    int t = 0;
    while (!int_get_bit(m1, n, t))
        ++t;
    int_shift_right(0, m1, n, t, q);
    int_subtract(m, GFP_ONE(ctx), n, minus_one);

    for (int round = 0; round < 50; ++round) {
        int_prand(m1, n, base);
        gfp_mod_pow(ctx, base, q, n, y);
        if (int_equals(y, GFP_ONE(ctx), n) || int_equals(y, minus_one, n))
            continue;
        int passed = 0;
        for (int j = 1; j < t && !passed; ++j) {
            gfp_square(ctx, y, y);
            if (int_equals(y, minus_one, n))
                passed = 1;
            else if (int_equals(y, GFP_ONE(ctx), n))
                return 0;
        }
        if (!passed)
            return 0;
    }
    return 1;
}
