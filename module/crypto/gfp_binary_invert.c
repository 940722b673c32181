/* Inversion on plain integers by the binary extended Euclidean algorithm. */
#include "module/crypto/gfp.h"

static void halve_mod(uword_t* x, const uword_t* m, int n)
{
    uword_t carry = 0;
    if (x[n - 1] & 1u)
        carry = int_add(x, m, n, x);
    int_shift_right(carry, x, n, 1, x);
}

void gfp_binary_invert(const uword_t* a, const uword_t* modulus, int n, uword_t* r)
{
    uword_t u[GFP_MAX_LIMBS], v[GFP_MAX_LIMBS], x1[GFP_MAX_LIMBS] = {0}, x2[GFP_MAX_LIMBS] = {0};
    uword_t wide[2 * GFP_MAX_LIMBS];
    for (int i = 0; i < n; ++i) {
        wide[i] = 0;
        wide[n + i] = a[i];
        v[i] = modulus[i];
    }
    int_divide(wide, modulus, n, 0, u); /* u = a mod M */
    x1[n - 1] = 1;
    /* A zero u or v means gcd(a, M) > 1: there is no inverse, the result is 0. */
    while (!int_is_one(u, n) && !int_is_one(v, n)) {
        if (int_is_zero(u, n) || int_is_zero(v, n)) {
            for (int i = 0; i < n; ++i)
                r[i] = 0;
            return;
        }
        while ((u[n - 1] & 1u) == 0) {
            int_shift_right(0, u, n, 1, u);
            halve_mod(x1, modulus, n);
        }
        while ((v[n - 1] & 1u) == 0) {
            int_shift_right(0, v, n, 1, v);
            halve_mod(x2, modulus, n);
        }
        if (int_compare(u, v, n) < 0) {
            int_subtract(v, u, n, v);
            if (int_subtract(x2, x1, n, x2) != 0)
                int_add(x2, modulus, n, x2);
        } else {
            int_subtract(u, v, n, u);
            if (int_subtract(x1, x2, n, x1) != 0)
                int_add(x1, modulus, n, x1);
        }
    }
    const uword_t* res = int_is_one(u, n) ? x1 : x2;
    for (int i = 0; i < n; ++i)
        r[i] = res[i];
}
