#ifndef VARDO_CRYPTO_EC_GOST_VERIFY_H
#define VARDO_CRYPTO_EC_GOST_VERIFY_H
/*
 * The GOST R 34.10-2001/2012 verifier behind the 256-bit and 512-bit front files: one design,
 * the limb count (4 or 8) and the magics told apart by the context.
 */

#include <stdint.h>

#include "module/crypto/ec_opt_data.h"
#include "module/crypto/ecp.h"
#include "module/crypto/gfp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EC_GOST_MAX_LIMBS 8

typedef struct ec_gost_ctx
{
    uint64_t magic;
    ecp_ctx curve;
    gfp_ctx order; /* q, plain values */
    int32_t n;
    uint64_t opt_magic;                   /* magic of the comb objects of this size */
    uword_t record[6][EC_GOST_MAX_LIMBS]; /* p, a, b, q, x, y of the curve set up */
    ecp_precomp base;
    ecp_precomp key;
    uint32_t key_loaded;
} ec_gost_ctx;

ec_gost_ctx* ec_gost_alloc(uint64_t magic, uint64_t opt_magic, int n);
/* record: the record's values; record_ok: its magic and valid word checked by the caller. */
uint32_t ec_gost_init_verify(ec_gost_ctx* ctx, uint64_t magic, int record_ok, const ec_curve_view* record,
                             const uint8_t* x, const uint8_t* y);
uint32_t ec_gost_opt_verify(ec_gost_ctx* ctx, uint64_t magic, const ec_opt_data* base_obj,
                            const ec_opt_data* key_obj, const uint8_t* hash, const uint8_t* signature);
void ec_gost_clear(ec_gost_ctx* ctx, uint64_t magic);
void ec_gost_free(ec_gost_ctx* ctx, uint64_t magic);
int ec_gost_values_equal(const ec_curve_view* x, const ec_curve_view* y);

#ifdef __cplusplus
}
#endif

#endif
