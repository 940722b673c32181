#ifndef VARDO_CRYPTO_DIGEST_H
#define VARDO_CRYPTO_DIGEST_H
/*
 * Digest contexts (context list CTX_DIGEST): one interface over the library's hashes, chosen by
 * lib_alg and, for Streebog and SHA-3, by lib_param.
 *
 *   id 4   GOST R 34.11-94, parameter 1..8 (S-box set), 32-byte start vector   32 bytes
 *   id 5   Streebog, parameter 38 (256-bit) or 39 (512-bit)                   32 or 64
 *   id 13  MD2, id 14 MD5                                                     16
 *   id 15..19  SHA-1, SHA-224, SHA-256, SHA-384, SHA-512                      20, 28, 32, 48, 64
 *   id 20  SHA-3, parameter 40..43 (224, 256, 384, 512 bits)                  28, 32, 48, 64
 *
 * Every digest comes out in its algorithm's published byte order, except GOST R 34.11-94, which
 * comes out least significant byte first (the order of RFC 5831 and of the signature input).
 */

#include <stdint.h>

#include "module/crypto/vestra_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest digest the front end writes. */
#define DIGEST_MAX_LENGTH 64

/* A new, uninitialised digest context; null when memory runs out. */
ctx_handle* digest_alloc(void);
/* Starts a message. VESTRA_E_WRONG_CONTEXT for an unknown context, VESTRA_E_ALG for an unknown id,
 * VESTRA_E_PARAM for a bad parameter or start vector (only id 4 reads the vector), VESTRA_E_NO_MEMORY.
 * A refused id-4 init leaves the context as it was; any other failure leaves it uninitialised. */
uint32_t digest_init(ctx_handle* ctx, int32_t alg, int32_t param, const uint8_t* start, int32_t start_len);
/* VESTRA_E_ALG before a successful init. */
uint32_t digest_update(ctx_handle* ctx, const uint8_t* data, int32_t len);
/* Writes the digest (out holds DIGEST_MAX_LENGTH bytes at most) and its length, and starts the
 * next message with the same choice. */
uint32_t digest_dofinal(ctx_handle* ctx, uint8_t* out, int32_t* out_len);
/* Releases the context; an unknown handle is ignored. */
void digest_free(ctx_handle* ctx);

#ifdef __cplusplus
}
#endif

#endif
