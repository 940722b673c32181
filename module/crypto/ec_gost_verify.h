#ifndef VARDO_CRYPTO_EC_GOST_VERIFY_H
#define VARDO_CRYPTO_EC_GOST_VERIFY_H
/*
 * The elliptic-curve verifier context behind the GOST R 34.10-2001/2012 front files (4 or 8
 * limbs) and ECDSA (3 to 9 limbs): one design, the limb count, the magics and the public-key
 * statuses told apart by the context.
 */

#include <stdint.h>

#include "module/crypto/ec_opt_data.h"
#include "module/crypto/ecp.h"
#include "module/crypto/gfp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EC_GOST_MAX_LIMBS ECP_MAX_LIMBS

typedef struct ec_gost_ctx
{
    uint64_t magic;
    ecp_ctx curve;
    gfp_ctx order; /* q, Montgomery form where gfp_init picks it */
    int32_t n;
    uint64_t opt_magic;                   /* magic of the comb objects of this size */
    uword_t record[6][EC_GOST_MAX_LIMBS]; /* p, a, b, q, x, y of the curve set up */
    ecp_precomp base;                           /* window table built on the first call without a comb */
    uword_t base_point[2 * EC_GOST_MAX_LIMBS]; /* G in working form, for the comb check */
    uint32_t base_table_ready;
    ecp_precomp key;
    uint32_t key_loaded;
    uint32_t key_errors[3]; /* x >= p; y = 0 or y >= p; not on the curve */
} ec_gost_ctx;

ec_gost_ctx* ec_gost_alloc(uint64_t magic, uint64_t opt_magic, int n);
/* As ec_gost_alloc, with the public-key statuses of another family. */
ec_gost_ctx* ec_verify_alloc(uint64_t magic, uint64_t opt_magic, int n, const uint32_t key_errors[3]);
/* record: the record's values; record_ok: its magic and valid word checked by the caller. */
uint32_t ec_gost_init_verify(ec_gost_ctx* ctx, uint64_t magic, int record_ok, const ec_curve_view* record,
                             const uint8_t* x, const uint8_t* y);
uint32_t ec_gost_opt_verify(ec_gost_ctx* ctx, uint64_t magic, const ec_opt_data* base_obj,
                            const ec_opt_data* key_obj, const uint8_t* hash, const uint8_t* signature);
/* Binds the optional comb objects for this call; ec_gost_unbind ends the binding. */
uint32_t ec_gost_bind(ec_gost_ctx* ctx, const ec_opt_data* base_obj, const ec_opt_data* key_obj);
void ec_gost_unbind(ec_gost_ctx* ctx);
/* VESTRA_OK when x(u1*G + u2*Q) = r (mod q), else VESTRA_E_SIGNATURE (or VESTRA_E_NO_MEMORY). */
uint32_t ec_gost_check(ec_gost_ctx* ctx, const uword_t* u1, const uword_t* u2, const uword_t* r);
/* v such that gfp_multiply(&ctx->order, b, v) = b / a mod q for plain values 0 < a < q, b < q. */
void ec_gost_order_inverse(const ec_gost_ctx* ctx, const uword_t* a, uword_t* v);
/* r = v mod q, v of n limbs read as a double-length number with zero upper half. */
void ec_gost_reduce(const ec_gost_ctx* ctx, const uword_t* v, uword_t* r);
void ec_gost_clear(ec_gost_ctx* ctx, uint64_t magic);
void ec_gost_free(ec_gost_ctx* ctx, uint64_t magic);
int ec_gost_values_equal(const ec_curve_view* x, const ec_curve_view* y);

#ifdef __cplusplus
}
#endif

#endif
