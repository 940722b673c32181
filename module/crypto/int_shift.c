/* Shifts and truncation. */
#include "module/crypto/int.h"

void int_truncate(uword_t* x, int n, int b)
{
    if (b >= 64 * n)
        return;
    if (b < 0)
        b = 0;
    int top = n - 1 - b / 64; /* limb holding bit b */
    for (int i = 0; i < top; ++i)
        x[i] = 0;
    /* Keeps the bits below b. For n = 2 and b = 70, top = 0 and the mask keeps bits 64..69; b = 64
       gives mask 0, which clears limb 0. */
    x[top] &= ((uword_t)1 << (b % 64)) - 1;
}

void int_shift_left(const uword_t* x, int n, int k, uword_t* z)
{
    int limbs = k / 64;
    int bits = k % 64;
    for (int i = 0; i < n; ++i) {
        int src = i + limbs;
        uword_t v = 0;
        if (src < n) {
            v = x[src] << bits;
            /* The bits != 0 test avoids a shift by 64. Reads come from indices at or above i, so z
               may be x. */
            if (bits != 0 && src + 1 < n)
                v |= x[src + 1] >> (64 - bits);
        }
        z[i] = v;
    }
}

void int_shift_right(uword_t carry, const uword_t* x, int n, int k, uword_t* z)
{
    int limbs = k / 64;
    int bits = k % 64;
    for (int i = n - 1; i >= 0; --i) {
        int src = i - limbs;
        uword_t v = 0;
        if (src >= 0) {
            v = x[src] >> bits;
            if (bits != 0)
                v |= (src >= 1 ? x[src - 1] : 0) << (64 - bits);
        }
        z[i] = v;
    }
    /* Puts back a carry out of a previous add, as int_naf and int_square_root do with k = 1. */
    if (carry != 0 && k >= 1 && k <= 64 * n) {
        int pos = 64 * n - k;
        z[n - 1 - pos / 64] |= (uword_t)1 << (pos % 64);
    }
}
