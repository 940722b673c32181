#ifndef VARDO_CRYPTO_ECP_H
#define VARDO_CRYPTO_ECP_H
/*
 * Points of y^2 = x^3 + a*x + b over GF(p), p of up to 9 limbs, in Jacobian coordinates
 * (X/Z^2, Y/Z^3) with field values in the gfp context's working representation. The point at
 * infinity is X = Y = 0 with Z = 1 (working form); affine tables write it (0, 0).
 *
 * A point buffer is three slots X, Y, Z of ECP_MAX_LIMBS limbs; an n-limb curve uses the first n
 * limbs of each. The multiplications take and return points in normal representation, Z = 1.
 */

#include <stddef.h>
#include <stdint.h>

#include "module/crypto/gfp.h"
#include "module/crypto/int.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ECP_MAX_LIMBS 9
#define ECP_POINT_LIMBS (3 * ECP_MAX_LIMBS)
#define ECP_WINDOW_WIDTH 5
#define ECP_WINDOW_ENTRIES 8 /* 2^(ECP_WINDOW_WIDTH - 2) */

typedef struct ecp_ctx
{
    gfp_ctx field;
    uword_t a[ECP_MAX_LIMBS];
    uword_t b[ECP_MAX_LIMBS];
    uint8_t a_is_minus3;
} ecp_ctx;

/* One fixed multiplier: its width-5 window table (8 affine entries of 2n limbs) and NAF digit
   buffer (64n + 1 digits) are owned by the holder; a comb table is only borrowed for a call. */
typedef struct ecp_precomp
{
    uword_t* window_table;
    int8_t* digits;
    const uword_t* comb_table;
    int32_t comb_width;
    int32_t comb_columns;
} ecp_precomp;

void ecp_init(ecp_ctx* ctx, const uword_t* p, const uword_t* a, const uword_t* b, int n);
int ecp_is_on_curve(ecp_ctx* ctx, const uword_t* x, const uword_t* y);

void ecp_double_point(const ecp_ctx* ctx, const uword_t* p, uword_t* r);
/* The doubling formula alone, without the test for Y = 0 (no point of odd order has one). */
void ecp_double_jacobian(const ecp_ctx* ctx, const uword_t* p, uword_t* r);
/* ecp_double_point carrying W = a Z^4 along (modified Jacobian coordinates): w_in is p's W or null
   (then computed), w_out (may be w_in) receives r's W when not null. Both are ignored for a = -3. */
void ecp_double_carrying(const ecp_ctx* ctx, const uword_t* p, const uword_t* w_in, uword_t* w_out, uword_t* r);
/* r = p + (x2, y2) by the mixed formula alone, without a branch; h_zero and r_zero receive the
   masks (all ones or zero) of H = 0 and R = 0: p = +-(x2, y2) or p at infinity, where r is void. */
void ecp_add_mixed(const ecp_ctx* ctx, const uword_t* p, const uword_t* x2, const uword_t* y2, uword_t* r,
                   uword_t* h_zero, uword_t* r_zero);
void ecp_add_point(const ecp_ctx* ctx, const uword_t* p, const uword_t* x2, const uword_t* y2, int sign,
                   uword_t* r);
void ecp_point_to_affine(const ecp_ctx* ctx, uword_t* p);
/* points[first .. first + count - 1] (ECP_POINT_LIMBS apart) to Z = 1 with one inversion;
   scratch holds count field elements (ECP_MAX_LIMBS apart). For tables of public points: the
   inversion is the binary method, whose steps depend on the value. */
void ecp_points_to_affine(const ecp_ctx* ctx, uword_t* points, int first, int count, uword_t* scratch);

/* Odd multiples P, 3P, .., (2^(w-1) - 1)P of (x, y) in normal form into table (internal form). */
uint32_t ecp_calc_win_precomp(ecp_ctx* ctx, const uword_t* x, const uword_t* y, int w, uword_t* table);
/* The 2^w comb entries of (x, y): entry i = sum over set bits t of i of 2^(t*d) * P, d = ceil(64n / w). */
uint32_t ecp_calc_comb_precomp(ecp_ctx* ctx, const uword_t* x, const uword_t* y, int w, uword_t* table);

void ecp_addition_step(const ecp_ctx* ctx, uword_t* r, const uword_t* k, const ecp_precomp* pre, int j);
/* out = k1*P1 + k2*P2; either multiplier may be null. */
void ecp_dual_multiply(ecp_ctx* ctx, const ecp_precomp* pre1, const uword_t* k1, const ecp_precomp* pre2,
                       const uword_t* k2, uword_t* out);
/* 1 when k1*P1 + k2*P2 is a finite point whose x coordinate is v modulo q (v < q, q > 0), else 0:
   the signature check, without bringing the sum to Z = 1. */
int ecp_dual_multiply_x_equals(ecp_ctx* ctx, const ecp_precomp* pre1, const uword_t* k1, const ecp_precomp* pre2,
                               const uword_t* k2, const uword_t* v, const uword_t* q);
/* out = k*P; out may be p. Falls back to double-and-add when memory is short. */
void ecp_multiply(ecp_ctx* ctx, const uword_t* p, const uword_t* k, uword_t* out);
/* The fallback alone, for tests that compare both ways. */
void ecp_multiply_plain(ecp_ctx* ctx, const uword_t* p, const uword_t* k, uword_t* out);

/* Fixed-base multiplication for secret multipliers (ecp_fixed_base.c). The table holds, for each of
   ecp_fixed_base_windows(n) 5-bit windows i, the affine odd multiples (2j + 1) 2^(5i) G, j = 0..15
   (ecp_fixed_base_table_limbs(n) limbs, working form). ecp_fixed_base_multiply gives k*G for
   0 < k < q (q the odd prime order of G) in normal form, Z = 1: no branch and no table index
   depends on k, given field operations without them (the fixed-width paths of gfp.h). */
int ecp_fixed_base_windows(int n);
size_t ecp_fixed_base_table_limbs(int n);
uint32_t ecp_fixed_base_table(ecp_ctx* ctx, const uword_t* x, const uword_t* y, uword_t* table);
void ecp_fixed_base_multiply(const ecp_ctx* ctx, const uword_t* table, const uword_t* q, const uword_t* k,
                             uword_t* out);

#ifdef __cplusplus
}
#endif

#endif
