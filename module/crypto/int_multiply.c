/* Schoolbook multiplication and column-wise squaring. */
#include "module/crypto/int.h"

__extension__ typedef unsigned __int128 uword2_t;

void int_multiply(const uword_t* x, const uword_t* y, int n, uword_t* z)
{
    for (int i = 0; i < 2 * n; ++i)
        z[i] = 0;
    /* Rows from the least significant limb of y; z index 2n - 1 - (i + j) for limb weights i, j. */
    for (int j = 0; j < n; ++j) {
        uword_t yj = y[n - 1 - j];
        uword_t carry = 0;
        for (int i = 0; i < n; ++i) {
            uword_t* zk = &z[2 * n - 1 - (i + j)];
            uword2_t p = (uword2_t)x[n - 1 - i] * yj + *zk + carry;
            *zk = (uword_t)p;
            carry = (uword_t)(p >> 64);
        }
        z[2 * n - 1 - (n + j)] = carry;
    }
}

void int_shld(uword_t* lo, uword_t* hi, int s)
{
    if (s <= 0)
        return;
    if (s >= 128) {
        *lo = 0;
        *hi = 0;
    } else if (s >= 64) {
        *hi = *lo << (s - 64);
        *lo = 0;
    } else {
        *hi = (*hi << s) | (*lo >> (64 - s));
        *lo <<= s;
    }
}

void int_square(const uword_t* x, int n, uword_t* z)
{
    /* Column c collects the cross products x_i * x_j (i < j, i + j = c), doubles them and adds
       x_(c/2)^2; a three-word carry (c0, c1, c2) runs between the columns. */
    uword_t c0 = 0, c1 = 0, c2 = 0;
    for (int c = 0; c <= 2 * n - 2; ++c) {
        uword_t s0 = 0, s1 = 0, s2 = 0;
        int lo = c - (n - 1) > 0 ? c - (n - 1) : 0;
        for (int i = lo; 2 * i < c; ++i) {
            uword2_t p = (uword2_t)x[n - 1 - i] * x[n - 1 - (c - i)];
            uword2_t t = (uword2_t)s0 + (uword_t)p;
            s0 = (uword_t)t;
            t = (uword2_t)s1 + (uword_t)(p >> 64) + (uword_t)(t >> 64);
            s1 = (uword_t)t;
            s2 += (uword_t)(t >> 64);
        }
        s2 = (s2 << 1) | (s1 >> 63);
        int_shld(&s0, &s1, 1);
        if ((c & 1) == 0) {
            uword_t xi = x[n - 1 - c / 2];
            uword2_t p = (uword2_t)xi * xi;
            uword2_t t = (uword2_t)s0 + (uword_t)p;
            s0 = (uword_t)t;
            t = (uword2_t)s1 + (uword_t)(p >> 64) + (uword_t)(t >> 64);
            s1 = (uword_t)t;
            s2 += (uword_t)(t >> 64);
        }
        uword2_t t = (uword2_t)s0 + c0;
        s0 = (uword_t)t;
        t = (uword2_t)s1 + c1 + (uword_t)(t >> 64);
        s1 = (uword_t)t;
        s2 += c2 + (uword_t)(t >> 64);
        z[2 * n - 1 - c] = s0;
        c0 = s1;
        c1 = s2;
        c2 = 0;
    }
    z[0] = c0;
}
