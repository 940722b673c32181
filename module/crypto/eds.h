#ifndef VARDO_CRYPTO_EDS_H
#define VARDO_CRYPTO_EDS_H

/*
 * The signature-verification front end: a context bound to a lib_alg and parameter set checks
 * signatures over digests computed by the caller; the public key comes with every call.
 *
 *   lib_alg   params    part 1      part 2   digest        signature
 *   6         9..17     y (128)     -        32            64
 *   7         18..23    x (32)      y (32)   32            64
 *   8         24..31    x (64)      y (64)   64            128
 *   22        32..37    x (72)      y (72)   any           2L or zero-padded halves
 *   23..27    44..46    modulus     -        16..64 or 0   modulus bytes
 *
 * Every value is big-endian. RSA picks the DigestInfo from the digest length (16 MD5, 20 SHA-1,
 * 28/32/48/64 SHA-224..SHA-512, else none).
 */

#include <stdint.h>

#include "module/crypto/vestra_api.h"

#ifdef __cplusplus
extern "C" {
#endif

ctx_handle* eds_alloc(void);
uint32_t eds_init(ctx_handle* ctx, int32_t alg, int32_t param);
uint32_t eds_verify(ctx_handle* ctx, const uint8_t* key1, const uint8_t* key2, int32_t key1_len,
                    int32_t key2_len, const uint8_t* digest, int32_t digest_len, const uint8_t* signature,
                    int32_t signature_len);
void eds_free(ctx_handle* ctx);
/* Drops the shared base-point combs; no verification context may be bound any more. */
void eds_release_cache(void);

#ifdef __cplusplus
}
#endif

#endif
