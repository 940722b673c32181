#ifndef VARDO_CRYPTO_GFP_H
#define VARDO_CRYPTO_GFP_H
/*
 * Arithmetic modulo an odd prime or group order M of 3 to 16 limbs (int.h numbers). Values are
 * held fully reduced in the context's working representation: Montgomery form x*R mod M for
 * kind 1, the plain value for the other kinds. R = 2^(64s), s the significant limbs of M.
 * Contexts point into themselves (constants) and must not be copied or shared between threads.
 */

#include <stdint.h>

#include "module/crypto/int.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GFP_MAX_LIMBS 16

enum gfp_kind {
    GFP_KIND_DIVISION = 0,   /* plain values, remainder of a long division */
    GFP_KIND_MONTGOMERY = 1, /* Montgomery form */
    GFP_KIND_2N_MINUS_C = 2, /* M = 2^256 - c or 2^512 - c, direct folding */
    GFP_KIND_2N1_PLUS_C = 3  /* 2M = 2^256 + c, direct folding */
};

typedef struct gfp_ctx
{
    uword_t modulus[GFP_MAX_LIMBS];
    int32_t n;
    int32_t kind;
    uword_t c;
    uword_t m_prime;                      /* -M^(-1) mod 2^64 */
    const uword_t* constants;             /* one, two, conversion constant; stride GFP_MAX_LIMBS */
    uword_t plain[3][GFP_MAX_LIMBS];      /* 1, 2, R^(-1) mod M */
    uword_t montgomery[3][GFP_MAX_LIMBS]; /* R mod M, 2R mod M, R^2 mod M */
} gfp_ctx;

#define GFP_ONE(ctx) ((ctx)->constants)
#define GFP_TWO(ctx) ((ctx)->constants + GFP_MAX_LIMBS)
#define GFP_CONV(ctx) ((ctx)->constants + 2 * GFP_MAX_LIMBS)

/* Exponentiation record: window table of 16 odd powers (stride GFP_MAX_LIMBS), or a comb table
   for 256-bit exponents with spacing d. */
typedef struct gfp_precomp
{
    const uword_t* window_table;
    const uword_t* comb_table;
    int d;
} gfp_precomp;

void gfp_init(gfp_ctx* ctx, const uword_t* modulus, int n, int montgomery);
uword_t gfp_montgomery_const(const uword_t* modulus, int n);
void gfp_to_internal_domain(gfp_ctx* ctx, const uword_t* x, uword_t* r);
void gfp_from_internal_domain(gfp_ctx* ctx, const uword_t* x, uword_t* r);

void gfp_add(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
void gfp_subtract(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
void gfp_multiply(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
void gfp_square(const gfp_ctx* ctx, const uword_t* a, uword_t* r);

/* Reductions of a 2n-limb value t into n limbs. */
void gfp_reduce(const gfp_ctx* ctx, const uword_t* t, uword_t* r);
void gfp_reduce_montgomery(const gfp_ctx* ctx, const uword_t* t, uword_t* r);
void gfp_reduce_mont1024(const gfp_ctx* ctx, const uword_t* t, uword_t* r);
void gfp_reduce_crandall2_kmc(const gfp_ctx* ctx, const uword_t* t, uword_t* r);
void gfp_reduce_crandall2_kpc(const gfp_ctx* ctx, const uword_t* t, uword_t* r);

/* Fixed-width products. */
void gfp_mult_mont256x256(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
void gfp_mult_mont512x512(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
void gfp_mult_classic256x256(const uword_t* a, const uword_t* b, uword_t* t);
void gfp_square_comba256(const uword_t* a, uword_t* t);
void gfp_mult_classic1024x1024(const uword_t* a, const uword_t* b, uword_t* t);
void gfp_square_1024x1024(const uword_t* a, uword_t* t);

/* Fixed-width paths (gfp_fixed.c), constant-time: Montgomery products of M with exactly 4, 6, 8 or
   16 significant limbs, the products for kinds 2 and 3, and addition and subtraction for n = 4, 6, 8. The
   general calls above pick them; tests call them beside the portable reductions. */
void gfp_fixed_mont4(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
void gfp_fixed_mont6(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
void gfp_fixed_mont8(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
void gfp_fixed_mont16(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
void gfp_fixed_kmc4(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
void gfp_fixed_kmc8(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
void gfp_fixed_kpc4(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
/* 1 when the context's products, squares and inverses take the fixed-width code. */
int gfp_fixed_path(const gfp_ctx* ctx);
/* r = x^e for a public exponent e (n limbs): 4-bit fixed windows, or a chain for a long leading
   run of ones when that takes fewer products; the sequence of operations depends on e only. */
void gfp_power_public(const gfp_ctx* ctx, const uword_t* x, const uword_t* e, uword_t* r);
/* r = a^(M - 2) (the inverse of a non-zero a, 0 for 0) on a fixed-width context. */
void gfp_fixed_invert(const gfp_ctx* ctx, const uword_t* a, uword_t* r);
/* r = a^2 on the context of any of the fixed products above. */
void gfp_fixed_square(const gfp_ctx* ctx, const uword_t* a, uword_t* r);
/* Kind 2 of 8 limbs: reduction of a 16-limb value. */
void gfp_fixed_reduce_kmc8(const gfp_ctx* ctx, const uword_t* t, uword_t* r);
void gfp_fixed_add(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
void gfp_fixed_subtract(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r);
/* Kind 2 of 8 limbs takes its products and squares on MULX/ADX where the processor has them:
   1 when it does now; the force function keeps the portable code (1) or restores the choice (0). */
int gfp_uses_adx(void);
void gfp_adx_force_portable(int portable);

void gfp_invert(const gfp_ctx* ctx, const uword_t* a, uword_t* r);
/* The binary method alone, whatever the context: its steps depend on a (public values only). */
void gfp_invert_binary(const gfp_ctx* ctx, const uword_t* a, uword_t* r);
void gfp_binary_invert(const uword_t* a, const uword_t* modulus, int n, uword_t* r);

void gfp_calc_win_precomp(const gfp_ctx* ctx, const uword_t* x, int w, uword_t* table);
void gfp_calc_comb_precomp(const gfp_ctx* ctx, const uword_t* x, int w, uword_t* table);
void gfp_win_block_init(const uword_t* e, int n, int w, int* position, int* value);
int gfp_win_block_get(const uword_t* e, int n, int w, int* position, int* value, int i);
void gfp_multiplication_step(const gfp_ctx* ctx, uword_t* acc, const gfp_precomp* record, const uword_t* e,
                             int n, int* position, int* value, int i);
void gfp_dual_mod_pow(const gfp_ctx* ctx, const gfp_precomp* record_a, const uword_t* e_a,
                      const gfp_precomp* record_b, const uword_t* e_b, int n, uword_t* r);
void gfp_mod_pow(gfp_ctx* ctx, const uword_t* x, const uword_t* e, int n, uword_t* r);

void gfp_lucas_sequence(gfp_ctx* ctx, const uword_t* p, const uword_t* q, const uword_t* k, int n, uword_t* v,
                        uword_t* q_out);
/* 1 and a root of a in r, or 0 when a has none. */
int gfp_square_root(gfp_ctx* ctx, const uword_t* a, uword_t* r);
/* Miller-Rabin on the context's modulus: 1 probably prime, 0 composite. */
int gfp_is_prime(gfp_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif
