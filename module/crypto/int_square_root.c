/* Integer square root by Newton's method. */
#include "module/crypto/int.h"

void int_square_root(const uword_t* x, int n, uword_t* z)
{
    uword_t wide[2 * INT_MAX_LIMBS];
    uword_t quot[2 * INT_MAX_LIMBS];
    uword_t prev[INT_MAX_LIMBS];
    uword_t y[INT_MAX_LIMBS];
    uword_t next[INT_MAX_LIMBS];

    for (int i = 0; i < n; ++i) {
        wide[i] = 0;
        /* Places x in the low n limbs of a 2n-limb dividend for int_divide. */
        wide[n + i] = x[i];
        prev[i] = x[i];
    }
    /* Newton's method from y = x/2: next = (x / y + y) / 2, with the add's carry re-entering
       through the shift, until next stops falling. For x = 10 the sequence is 5, 3, 3, giving 3. */
    int_shift_right(0, x, n, 1, y);
    for (;;) {
        int_divide(wide, y, n, quot, 0);
        uword_t carry = int_add(quot + n, y, n, next);
        int_shift_right(carry, next, n, 1, next);
        if (int_compare(prev, next, n) <= 0)
            break;
        for (int i = 0; i < n; ++i) {
            prev[i] = next[i];
            y[i] = next[i];
        }
    }
    for (int i = 0; i < n; ++i)
        z[i] = prev[i];
}
