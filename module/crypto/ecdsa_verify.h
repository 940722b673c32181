#ifndef VARDO_CRYPTO_ECDSA_VERIFY_H
#define VARDO_CRYPTO_ECDSA_VERIFY_H

/*
 * ECDSA signature verification on the curve records of ecdsa_params.h (3 to 9 limbs).
 * Public key: x and y as 72-byte fields, the big-endian value in the last 8n bytes (leading bytes
 * not read). Signature: r then s, two halves of equal length of at least L = ceil(bits(q) / 8)
 * bytes, only the last L bytes of a half non-zero. Hash: any length, its first
 * min(length, floor(bits(q) / 8)) bytes read big-endian.
 */

#include <stddef.h>
#include <stdint.h>

#include "module/crypto/ecdsa_opt_data.h"
#include "module/crypto/ecdsa_params.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ECDSA_VERIFY_MAGIC 0xb1b1b1b1u
#define ECDSA_FIELD_BYTES 72

typedef struct ec_gost_ctx ecdsa_ctx;

ecdsa_ctx* ec_dsa_alloc(void);
uint32_t ec_dsa_init_verify(ecdsa_ctx* ctx, const ecdsa_params* record, const uint8_t* x, const uint8_t* y);
uint32_t ec_dsa_opt_verify(ecdsa_ctx* ctx, const ecdsa_opt_data* base_obj, const ecdsa_opt_data* key_obj,
                           const uint8_t* hash, size_t hash_len, const uint8_t* signature,
                           size_t signature_len);
uint32_t ec_dsa_verify(ecdsa_ctx* ctx, const uint8_t* hash, size_t hash_len, const uint8_t* signature,
                       size_t signature_len);
void ecdsa_clear(ecdsa_ctx* ctx);
void ec_dsa_free(ecdsa_ctx* ctx);
int ecdsa_params_equals(const ecdsa_params* stored, const ecdsa_params* record);

#ifdef __cplusplus
}
#endif

#endif
