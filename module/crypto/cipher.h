#ifndef VARDO_CRYPTO_CIPHER_H
#define VARDO_CRYPTO_CIPHER_H
/*
 * Cipher contexts (context list CTX_CIPHER): encryption and decryption with the library's block
 * ciphers in the modes of lib_mode, and RSA decryption (PKCS#1 v1.5, OAEP), under a key of the key
 * list that the context links while it is bound.
 *
 *   lib_alg            key type (bytes)  ECB  CTR IV   CFB IV     CBC IV        OFB IV
 *   1  GOST 28147-89   1 (32)            yes  8        8          -             -
 *   2  Magma           11 (32)           yes  4        >= 8       k * 8         k * 8
 *   3  Kuznyechik      12 (32)           yes  8        >= 16      k * 16        k * 16
 *   9..11 AES          6..8 (16/24/32)   yes  16       16         16            16
 *                      AES also offers mode 8, CFB with 64-bit segments, with a 16-byte IV
 *   12 triple DES      13 (24)           yes  8        8          8             8
 *   23..27 RSA         9 (modulus)       modes 6 (PKCS#1 v1.5) and 7 (OAEP), decryption only
 *
 * Usage limits in modes other than ECB: 4 MiB per key for GOST 28147-89 and Magma, 100 GiB for
 * Kuznyechik; keys marked for key meshing are not limited. A call that reaches the limit processes
 * the bytes still allowed, reports them in the out length and returns VESTRA_E_USAGE_LIMIT.
 */

#include <stdint.h>

#include "module/crypto/vestra_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CIPHER_LIMIT_64 0x400000ull
#define CIPHER_LIMIT_128 0x1900000000ull

/* A new, unbound cipher context; null when memory runs out. */
ctx_handle* cipher_alloc(void);
/* Binds the context. oaep_digest (a lib_alg SHA id, 0 for none), rsa_n and rsa_n_len matter only
 * for RSA. VESTRA_E_ALG unknown algorithm or OAEP digest, VESTRA_E_MODE mode not offered,
 * VESTRA_E_PARAM parameter or IV length, VESTRA_E_KEY_TYPE wrong or unknown key,
 * VESTRA_E_USAGE_LIMIT key exhausted, VESTRA_E_WRONG_CONTEXT unknown context. */
uint32_t cipher_init(ctx_handle* ctx, int32_t alg, int32_t param, int32_t mode, key_handle key,
                     const uint8_t* iv, int32_t iv_len, int32_t oaep_digest, const uint8_t* rsa_n,
                     int32_t rsa_n_len);
/* Process in_len bytes into out (at least in_len bytes) and store the bytes written. Calls continue
 * the stream or chain of the previous call. */
uint32_t cipher_encrypt(ctx_handle* ctx, const uint8_t* in, int32_t in_len, uint8_t* out, int32_t* out_len);
uint32_t cipher_decrypt(ctx_handle* ctx, const uint8_t* in, int32_t in_len, uint8_t* out, int32_t* out_len);
/* Releases the context and drops its key's link; an unknown handle is ignored. */
void cipher_free(ctx_handle* ctx);

#ifdef __cplusplus
}
#endif

#endif
