#ifndef VARDO_CRYPTO_INT_H
#define VARDO_CRYPTO_INT_H
/*
 * Fixed-width unsigned multi-precision integers: arrays of n 64-bit limbs, most significant limb
 * first (limb n - 1 holds bits 0..63). Caller-owned arrays, no allocation, no error codes: the
 * preconditions stated here are the caller's duty. Routines with a workspace take n <= 16.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t uword_t;

#define INT_MAX_LIMBS 16

int int_is_zero(const uword_t* x, int n);
int int_is_one(const uword_t* x, int n);
int int_equals(const uword_t* x, const uword_t* y, int n);
int int_compare(const uword_t* x, const uword_t* y, int n);

/* z = x + y mod 2^(64n), returns the carry (0 or 1); z may be x or y. */
uword_t int_add(const uword_t* x, const uword_t* y, int n, uword_t* z);
/* z = x - y mod 2^(64n), returns 0 or -1 (borrow); z may be x or y. */
int64_t int_subtract(const uword_t* x, const uword_t* y, int n, uword_t* z);

int int_word_len(const uword_t* x, int n);
int uword_t_bit_len(uword_t w);
int int_bit_len(const uword_t* x, int n);
int int_get_bit(const uword_t* x, int n, int i);
void int_truncate(uword_t* x, int n, int b);
void int_shift_left(const uword_t* x, int n, int k, uword_t* z);
/* z = x >> k with `carry` (0 or 1) entering at bit 64n - k. */
void int_shift_right(uword_t carry, const uword_t* x, int n, int k, uword_t* z);

/* z (2n limbs) = x * y; z must not overlap x or y. */
void int_multiply(const uword_t* x, const uword_t* y, int n, uword_t* z);
/* z (2n limbs) = x^2; z must not overlap x. */
void int_square(const uword_t* x, int n, uword_t* z);

/* hi:lo <<= s, s in 0..127. */
void int_shld(uword_t* lo, uword_t* hi, int s);
/* hi:lo / d: 128-bit quotient into q (q[0] low word, q[1] high word), remainder into r. */
void int_divide_uword(uword_t lo, uword_t hi, uword_t d, uword_t* q, uword_t* r);
int int_divide_int(int a, int b);

/* x (2n limbs) / y (n limbs, non-zero): q (2n limbs), r (n limbs); either may be null or x. */
void int_divide(const uword_t* x, const uword_t* y, int n, uword_t* q, uword_t* r);
/* Division on a prepared workspace: u (m + 1 limbs, least significant first, normalised),
   v (t limbs, least significant first, top bit set), quotient digits into qd (m - t + 1). */
void int_divide_core(uword_t* u, int m, const uword_t* v, int t, uword_t* qd);

/* z = floor(sqrt(x)), x >= 2. */
void int_square_root(const uword_t* x, int n, uword_t* z);
/* Width-w NAF of k: 64n + 1 digits, least significant first. */
void int_get_naf(const uword_t* k, int n, int w, int8_t* digits);
/* z random in 1 .. bound - 1 from the runtime library's rand(); not for secrets. */
void int_prand(const uword_t* bound, int n, uword_t* z);

#ifdef __cplusplus
}
#endif

#endif
