/* Field multiplication and squaring: product path by width and kind, then reduction. */
#include "module/crypto/gfp.h"

__extension__ typedef unsigned __int128 uword2_t;

/* Column-wise 4x4 product with a three-word accumulator, unrolled: the hot path of the curves
   whose primes the direct folding reduces. */
void gfp_mult_classic256x256(const uword_t* a, const uword_t* b, uword_t* t)
{
    const uword_t x[4] = {a[3], a[2], a[1], a[0]}; /* least significant first */
    const uword_t y[4] = {b[3], b[2], b[1], b[0]};
    uword_t c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 7
    for (int k = 0; k < 7; ++k) {
#pragma GCC unroll 4
        for (int i = k > 3 ? k - 3 : 0; i <= (k < 3 ? k : 3); ++i) {
            const uword2_t p = (uword2_t)x[i] * y[k - i];
            uword2_t s = (uword2_t)c0 + (uword_t)p;
            c0 = (uword_t)s;
            s = (uword2_t)c1 + (uword_t)(p >> 64) + (uword_t)(s >> 64);
            c1 = (uword_t)s;
            c2 += (uword_t)(s >> 64);
        }
        t[7 - k] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
    t[0] = c0;
}

void gfp_square_comba256(const uword_t* a, uword_t* t)
{
    gfp_mult_classic256x256(a, a, t);
}

void gfp_mult_classic1024x1024(const uword_t* a, const uword_t* b, uword_t* t)
{
    int_multiply(a, b, 16, t);
}

void gfp_square_1024x1024(const uword_t* a, uword_t* t)
{
    int_square(a, 16, t);
}
