#ifndef VARDO_CRYPTO_RSA_MONT_H
#define VARDO_CRYPTO_RSA_MONT_H
/*
 * Montgomery arithmetic for RSA: odd moduli of 2 to 64 limbs of 64 bits, least significant limb
 * first, R = 2^(64 n). Products are computed column by column (operand and reduction products in
 * one three-word accumulator), squares with each cross product once; the limb count is the only
 * loop bound, and moduli of 16 and 32 limbs get code compiled for that count. Nothing branches on
 * or indexes by an operand or an exponent except mont_exp_public, whose values are public.
 * Caller-owned arrays, no allocation.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MONT_MAX_LIMBS 64

typedef struct mont_ctx
{
    uint32_t n;                  /* limbs */
    uint64_t n0;                 /* -m^-1 mod 2^64 */
    uint64_t m[MONT_MAX_LIMBS];  /* modulus */
    uint64_t rr[MONT_MAX_LIMBS]; /* R^2 mod m, once rr_ready */
    uint32_t rr_ready;
} mont_ctx;

/* Big-endian bytes (len <= 8 n) to n limbs, and n limbs to len big-endian bytes (the limbs' value
 * must fit). */
void mont_from_bytes(uint64_t* x, uint32_t n, const uint8_t* in, size_t len);
void mont_to_bytes(const uint64_t* x, uint32_t n, uint8_t* out, size_t len);

/* Loads the modulus m (n limbs, odd, top limb non-zero, 2 <= n <= 64) and computes n0 and, with
 * with_rr, R^2 mod m. 0 on success, -1 for a modulus outside those rules. */
int mont_setup(mont_ctx* ctx, const uint64_t* m, uint32_t n, int with_rr);
/* R^2 mod m in constant time (doublings and squarings); sets rr_ready. */
void mont_compute_rr(mont_ctx* ctx);

/* r = a b / R mod m, for a, b < m; r may be a or b. */
void mont_mul(const mont_ctx* ctx, uint64_t* r, const uint64_t* a, const uint64_t* b);
/* r = a^2 / R mod m; r may be a. */
void mont_sqr(const mont_ctx* ctx, uint64_t* r, const uint64_t* a);
/* r = t / R mod m for t of 2 n limbs with t < m R. */
void mont_reduce(const mont_ctx* ctx, uint64_t* r, const uint64_t* t);

/* y = x^e mod m for x < m and e >= 1, plain in and out, without R^2 (x R by long division);
 * variable time: public values only. */
void mont_exp_public(const mont_ctx* ctx, uint64_t* y, const uint64_t* x, uint32_t e);
/* y = x^d in the Montgomery domain (x and y times R), d of d_limbs limbs read to bit d_bits - 1
 * (public length, d_bits >= 1); fixed 5-bit windows, every table entry read at each step. */
void mont_exp_secret(const mont_ctx* ctx, uint64_t* y, const uint64_t* x, const uint64_t* d, uint32_t d_bits);

/* r = a - b mod m for a, b < m, without a branch on the values. */
void mont_sub_mod(const mont_ctx* ctx, uint64_t* r, const uint64_t* a, const uint64_t* b);
/* r = 2 r mod m for r < m, without a branch on the values. */
void mont_double_mod(const mont_ctx* ctx, uint64_t* r);
/* The bits [pos, pos + count) of d, 1 <= count < 32; the position is public, the bits need not be. */
uint32_t mont_window_bits(const uint64_t* d, uint32_t pos, uint32_t count);
/* Returns all-ones when a < b (n limbs each), else 0, without a branch on the values. */
uint64_t mont_less(const uint64_t* a, const uint64_t* b, uint32_t n);

/* Uses the generic code for every limb count (tests); 0 restores the fixed-count code. */
void mont_force_generic(int generic);

#ifdef __cplusplus
}
#endif

#endif
