#ifndef VARDO_CRYPTO_GOST3410EC_VERIFY_H
#define VARDO_CRYPTO_GOST3410EC_VERIFY_H
/*
 * GOST R 34.10 signature verification on 256-bit curves. Byte strings are big-endian: public
 * key x and y of 32 bytes each, a 32-byte hash value, a signature of r then s (32 bytes each).
 */

#include <stdint.h>

#include "module/crypto/gost3410ec_opt_data.h"
#include "module/crypto/gost3410ec_params.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GOST3410EC_VERIFY_MAGIC 0x51515151u

typedef struct ec_gost_ctx gost3410ec_ctx;

/* A zeroed context with its base-point buffers, or null when memory is short. */
gost3410ec_ctx* gost3410ec_alloc(void);
/* Binds the context to a curve record and a public key; the curve set-up is kept when the
   record equals the one loaded before. Any failure after the record checks drops the key. */
uint32_t gost3410ec_init_verify(gost3410ec_ctx* ctx, const gost3410ec_params* record, const uint8_t* x,
                                const uint8_t* y);
/* base_obj, key_obj: optional comb objects for the base point and the public key. */
uint32_t gost3410ec_opt_verify(gost3410ec_ctx* ctx, const gost3410ec_opt_data* base_obj,
                               const gost3410ec_opt_data* key_obj, const uint8_t* hash,
                               const uint8_t* signature);
uint32_t gost3410ec_verify(gost3410ec_ctx* ctx, const uint8_t* hash, const uint8_t* signature);
/* Drops the public key; the curve stays. */
void gost3410ec_clear(gost3410ec_ctx* ctx);
void gost3410ec_free(gost3410ec_ctx* ctx);
int gost3410ec_params_equals(const gost3410ec_params* stored, const gost3410ec_params* record);

#ifdef __cplusplus
}
#endif

#endif
