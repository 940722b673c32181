#ifndef VARDO_CRYPTO_MAC_H
#define VARDO_CRYPTO_MAC_H
/*
 * MAC contexts (context list CTX_MAC): block-cipher MACs under a key of the key list, counted
 * against the key's usage limit, and HMAC over the library's hashes with any key.
 *
 *   id 1      GOST 28147-89 MAC, parameter 1..8 (S-box set), key type 1        4 bytes
 *   id 2      Magma MAC, key type 11                                          4
 *   id 3      Kuznyechik MAC, key type 12                                     8
 *   id 4      HMAC GOST R 34.11-94, parameter 1..8 (S-box set), any key       32
 *   id 5      HMAC Streebog, parameter 38 (256-bit) or 39 (512-bit), any key  32 or 64
 *   id 13, 14 HMAC MD2, MD5                                                   16
 *   id 15..19 HMAC SHA-1, SHA-224, SHA-256, SHA-384, SHA-512                  20, 28, 32, 48, 64
 *
 * Usage limits: 4 MiB for ids 1 and 2, 100 GiB for id 3. An update that would take the key past
 * its limit is refused whole (VESTRA_E_USAGE_LIMIT) and absorbs nothing. Keys marked for key
 * meshing keep their mark and are not limited.
 */

#include <stdint.h>

#include "module/crypto/vestra_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAC_LIMIT_64 0x400000ull
#define MAC_LIMIT_128 0x1900000000ull

/* A new, empty MAC context; null when memory runs out. */
ctx_handle* mac_alloc(void);
/* Keys the context. VESTRA_E_ALG unknown id, VESTRA_E_PARAM bad parameter, VESTRA_E_KEY_TYPE
 * wrong or unknown key for ids 1..3, VESTRA_E_NO_KEY unknown key for HMAC, VESTRA_E_WRONG_CONTEXT
 * unknown context, VESTRA_E_NO_MEMORY. On failure the context holds no MAC. */
uint32_t mac_init(ctx_handle* ctx, int32_t alg, int32_t param, key_handle key);
/* Absorbs data. processed (optional) receives the bytes absorbed: len, or 0 when refused.
 * VESTRA_E_ALG before a successful init; VESTRA_E_PARAM for a negative len or null data with len > 0
 * (the key is not counted). */
uint32_t mac_update(ctx_handle* ctx, const uint8_t* data, int32_t len, int32_t* processed);
/* Writes the MAC and sets *len to its length. *len below the MAC length: the length is stored and
 * VESTRA_E_BUFFER returned, nothing computed; a null out only stores the length. */
uint32_t mac_dofinal(ctx_handle* ctx, uint8_t* out, int32_t* len);
/* Releases the context; an unknown handle is ignored. */
void mac_free(ctx_handle* ctx);

#ifdef __cplusplus
}
#endif

#endif
