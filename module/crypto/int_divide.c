/* Long division (normalised, Knuth's algorithm D) and word divisions. */
#include "module/crypto/int.h"

__extension__ typedef unsigned __int128 uword2_t;

/* Binary long division: each pass subtracts the largest d shifted left that still fits in rem, and
   d must be non-zero. For hi = 0, lo = 13, d = 3 the first pass subtracts 12 with shift 2, leaving
   q = 4 and r = 1. */
void int_divide_uword(uword_t lo, uword_t hi, uword_t d, uword_t* q, uword_t* r)
{
    uword2_t rem = ((uword2_t)hi << 64) | lo;
    uword2_t quot = 0;
    uword2_t dd = d;
    int dlen = uword_t_bit_len(d);
    while (rem >= dd) {
        uword_t rh = (uword_t)(rem >> 64);
        int rlen = rh != 0 ? 64 + uword_t_bit_len(rh) : uword_t_bit_len((uword_t)rem);
        int shift = rlen - dlen;
        /* Equal bit lengths do not guarantee d·2^shift ≤ rem, so the shift drops by one when it
           overshoots. */
        if ((dd << shift) > rem)
            --shift;
        rem -= dd << shift;
        quot += (uword2_t)1 << shift;
    }
    if (q != 0) {
        q[0] = (uword_t)quot;
        q[1] = (uword_t)(quot >> 64);
    }
    if (r != 0)
        *r = (uword_t)rem;
}

int int_divide_int(int a, int b)
{
    return a / b;
}

/* For each window, qhat comes from the top two limbs divided by vtop and is corrected; qhat·v is
   then subtracted from u[j..j+t]. The remainder is left in u[0..t-1]. */
void int_divide_core(uword_t* u, int m, const uword_t* v, int t, uword_t* qd)
{
    const uword_t vtop = v[t - 1];
    for (int j = m - t; j >= 0; --j) {
        uword_t qw[2];
        uword_t rhat;
        int_divide_uword(u[j + t - 1], u[j + t], vtop, qw, &rhat);
        uword2_t qhat = ((uword2_t)qw[1] << 64) | qw[0];
        uword2_t rh = rhat;
        if (t > 1) {
            /* At most two corrections bring the estimate to the true digit or one above it. */
            for (int step = 0; step < 2; ++step) {
                /* qhat is tested below 2^64 first, so qhat·v[t-2] fits in 128 bits; a remainder of
                   2^64 or more ends the correction. */
                if (qhat >> 64 == 0 && ((rh >> 64) != 0 || qhat * v[t - 2] <= ((rh << 64) | u[j + t - 2])))
                    break;
                --qhat;
                rh += vtop;
            }
        } else if (qhat >> 64 != 0) {
            qhat = ~(uword_t)0;
        }
        uword_t qdig = (uword_t)qhat;
        uword_t mulcarry = 0;
        uword_t borrow = 0;
        for (int i = 0; i < t; ++i) {
            uword2_t p = (uword2_t)qdig * v[i] + mulcarry;
            mulcarry = (uword_t)(p >> 64);
            uword_t pl = (uword_t)p;
            uword_t ui = u[j + i];
            uword_t d = ui - pl;
            uword_t b1 = ui < pl;
            uword_t d2 = d - borrow;
            uword_t b2 = d < borrow;
            u[j + i] = d2;
            borrow = b1 + b2;
        }
        uword_t top = u[j + t];
        uword_t sub = mulcarry + borrow; /* cannot wrap: mulcarry < 2^64 - 1 */
        u[j + t] = top - sub;
        if (top < sub) {
            /* The digit was one too large: add the divisor back. */
            --qdig;
            uword_t carry = 0;
            for (int i = 0; i < t; ++i) {
                uword2_t s = (uword2_t)u[j + i] + v[i] + carry;
                u[j + i] = (uword_t)s;
                carry = (uword_t)(s >> 64);
            }
            u[j + t] += carry;
        }
        if (qd != 0)
            qd[j] = qdig;
    }
}

void int_divide(const uword_t* x, const uword_t* y, int n, uword_t* q, uword_t* r)
{
    uword_t u[2 * INT_MAX_LIMBS + 1];
    uword_t v[INT_MAX_LIMBS];
    uword_t qd[2 * INT_MAX_LIMBS + 1];
    const int xn = 2 * n;

    /* Least significant limb first in the workspaces. */
    for (int i = 0; i < xn; ++i)
        u[i] = x[xn - 1 - i];
    /* The extra top limb receives the bits shifted out during normalisation. */
    u[xn] = 0;
    const int t = int_word_len(y, n);
    for (int i = 0; i < t; ++i)
        v[i] = y[n - 1 - i];
    const int xs = int_word_len(x, xn);

    if (q != 0) {
        for (int i = 0; i < xn; ++i)
            q[i] = 0;
    }
    /* When x has fewer significant limbs than y, the quotient is zero and x itself, which then
       fits in n limbs, is the remainder. */
    if (xs < t) {
        if (r != 0) {
            for (int i = 0; i < n; ++i)
                r[n - 1 - i] = u[i];
        }
        return;
    }

    /* Normalises so that v's top limb has its top bit set; u gains up to s bits in u[xs], which
       was zero. */
    const int s = 64 - uword_t_bit_len(v[t - 1]);
    if (s != 0) {
        for (int i = t - 1; i > 0; --i)
            v[i] = (v[i] << s) | (v[i - 1] >> (64 - s));
        v[0] <<= s;
        for (int i = xs; i > 0; --i)
            u[i] = (u[i] << s) | (u[i - 1] >> (64 - s));
        u[0] <<= s;
    }

    int_divide_core(u, xs, v, t, qd);

    if (q != 0) {
        for (int j = 0; j <= xs - t; ++j)
            q[xn - 1 - j] = qd[j];
    }
    if (r != 0) {
        uword_t rem[INT_MAX_LIMBS];
        for (int i = 0; i < n; ++i)
            rem[n - 1 - i] = i < t ? u[i] : 0;
        /* Undoes the normalising shift. Example with n = 1, x = 13, y = 3: s = 62, the core yields
           digit 4 and normalised remainder 2^62, which shifts back to 1. */
        int_shift_right(0, rem, n, s, r);
    }
}
