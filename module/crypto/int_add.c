/* Addition and subtraction with carry. */
#include "module/crypto/int.h"

/* Walks from limb n - 1, the least significant, toward limb 0; each limb of x and y is read before
   z[i] is written, so z may alias either input. */
uword_t int_add(const uword_t* x, const uword_t* y, int n, uword_t* z)
{
    uword_t carry = 0;
    for (int i = n - 1; i >= 0; --i) {
        uword_t s = x[i] + carry;
        uword_t c1 = s < carry;
        uword_t t = s + y[i];
        carry = c1 | (t < s);
        z[i] = t;
    }
    return carry;
}

int64_t int_subtract(const uword_t* x, const uword_t* y, int n, uword_t* z)
{
    int64_t borrow = 0;
    for (int i = n - 1; i >= 0; --i) {
        uword_t b = (uword_t)(-borrow);
        uword_t xi = x[i];
        uword_t d = xi - y[i];
        uword_t b1 = xi < y[i];
        uword_t t = d - b;
        uword_t b2 = d < b;
        z[i] = t;
        /* b1 and b2 are never both set: when x[i] < y[i], d is at least 1, so d < b is false. */
        borrow = -(int64_t)(b1 | b2);
    }
    return borrow;
}
