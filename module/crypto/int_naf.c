/* Width-w non-adjacent form. */
#include "module/crypto/int.h"

void int_get_naf(const uword_t* k, int n, int w, int8_t* digits)
{
    uword_t work[INT_MAX_LIMBS];
    uword_t addend[INT_MAX_LIMBS];
    const uword_t window = (uword_t)1 << w;
    const uword_t half = window >> 1;
    int i = 0;

    for (int j = 0; j < n; ++j) {
        work[j] = k[j];
        addend[j] = 0;
    }
    while (!int_is_zero(work, n)) {
        uword_t carry = 0;
        int8_t digit = 0;
        if (work[n - 1] & 1u) {
            uword_t f = work[n - 1] & (window - 1);
            /* f ≥ 2^(w-1) gives the negative digit f - 2^w and adds 2^w - f; otherwise f is
               subtracted. Both clear the low w bits. For w = 2 and k = 3 the digits are -1, 0, 1. */
            if (f > half - 1) {
                digit = (int8_t)((int64_t)f - (int64_t)window);
                addend[n - 1] = window - f;
                carry = int_add(work, addend, n, work);
            } else {
                digit = (int8_t)f;
                work[n - 1] &= ~(window - 1);
            }
        }
        digits[i++] = digit;
        /* An add that overflowed the top limb re-enters as the top bit after the shift. */
        int_shift_right(carry, work, n, 1, work);
    }
    while (i <= 64 * n)
        digits[i++] = 0;
}
