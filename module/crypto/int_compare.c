/* Comparisons and length queries of multi-precision integers. */
#include "module/crypto/int.h"

int int_is_zero(const uword_t* x, int n)
{
    /* ORs every limb with no early exit, so all n limbs are read even after a non-zero one. */
    uword_t acc = 0;
    for (int i = 0; i < n; ++i)
        acc |= x[i];
    return acc == 0;
}

int int_is_one(const uword_t* x, int n)
{
    /* Limb n - 1 is the least significant, so x is one when that limb holds 1 and every more
       significant limb is zero; n must be at least 1. */
    return x[n - 1] == 1 && int_is_zero(x, n - 1);
}

int int_equals(const uword_t* x, const uword_t* y, int n)
{
    uword_t acc = 0;
    for (int i = 0; i < n; ++i)
        acc |= x[i] ^ y[i];
    return acc == 0;
}

int int_compare(const uword_t* x, const uword_t* y, int n)
{
    for (int i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return x[i] > y[i] ? 1 : -1;
    }
    return 0;
}

int int_word_len(const uword_t* x, int n)
{
    int i = 0;
    /* Stops at index n - 1, so a zero value still counts as one limb. */
    while (i < n - 1 && x[i] == 0)
        ++i;
    return n - i;
}

int uword_t_bit_len(uword_t w)
{
    int len = 0;
    if (w >> 32) {
        w >>= 32;
        len += 32;
    }
    if (w >> 16) {
        w >>= 16;
        len += 16;
    }
    if (w >> 8) {
        w >>= 8;
        len += 8;
    }
    if (w >> 4) {
        w >>= 4;
        len += 4;
    }
    if (w >> 2) {
        w >>= 2;
        len += 2;
    }
    if (w >> 1) {
        w >>= 1;
        len += 1;
    }
    /* Binary search on the bit position. For w = 5 the shifts by 32, 16, 8 and 4 do nothing, the
       shift by 2 leaves w = 1 with len 2, and the result is 2 + 1 = 3. */
    return len + (int)w;
}

int int_bit_len(const uword_t* x, int n)
{
    for (int i = 0; i < n; ++i) {
        if (x[i] != 0)
            return 64 * (n - 1 - i) + uword_t_bit_len(x[i]);
    }
    return 0;
}

int int_get_bit(const uword_t* x, int n, int i)
{
    if (i < 0 || i >= 64 * n)
        return 0;
    return (int)((x[n - 1 - i / 64] >> (i % 64)) & 1u);
}
