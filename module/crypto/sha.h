#ifndef VARDO_CRYPTO_SHA_H
#define VARDO_CRYPTO_SHA_H
/* SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512 (FIPS 180-4); digests big-endian as published. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sha1_ctx
{
    uint32_t magic;
    uint32_t h[5];
    uint64_t bits;
    uint8_t buffer[64];
    uint8_t buffered;
    int32_t ready;
} sha1_ctx;

/* SHA-224 and SHA-256 share the layout; the magic tells them apart. */
typedef struct sha256_ctx
{
    uint32_t magic;
    uint32_t h[8];
    uint64_t bits;
    uint8_t buffer[64];
    uint8_t buffered;
    int32_t ready;
} sha256_ctx;

/* SHA-384 and SHA-512 share the layout; the magic tells them apart. */
typedef struct sha512_ctx
{
    uint32_t magic;
    uint64_t h[8];
    uint64_t bits;
    uint8_t buffer[128];
    uint8_t buffered;
    int32_t ready;
} sha512_ctx;

/* alloc: magic set, not ready, null when memory runs out. init, update and dofinal give
 * VESTRA_E_WRONG_CONTEXT for a foreign magic, update and dofinal also before init. dofinal writes
 * 20, 28, 32, 48 or 64 bytes and starts a new message. free zeroises; a foreign magic is left alone. */
sha1_ctx* sha_1_alloc(void);
uint32_t sha_1_init(sha1_ctx* ctx);
uint32_t sha_1_update(sha1_ctx* ctx, const uint8_t* data, int32_t len);
uint32_t sha_1_dofinal(sha1_ctx* ctx, uint8_t* out);
void sha_1_free(sha1_ctx* ctx);

sha256_ctx* sha_224_alloc(void);
uint32_t sha_224_init(sha256_ctx* ctx);
uint32_t sha_224_update(sha256_ctx* ctx, const uint8_t* data, int32_t len);
uint32_t sha_224_dofinal(sha256_ctx* ctx, uint8_t* out);
void sha_224_free(sha256_ctx* ctx);

sha256_ctx* sha_256_alloc(void);
uint32_t sha_256_init(sha256_ctx* ctx);
uint32_t sha_256_update(sha256_ctx* ctx, const uint8_t* data, int32_t len);
uint32_t sha_256_dofinal(sha256_ctx* ctx, uint8_t* out);
void sha_256_free(sha256_ctx* ctx);

sha512_ctx* sha_384_alloc(void);
uint32_t sha_384_init(sha512_ctx* ctx);
uint32_t sha_384_update(sha512_ctx* ctx, const uint8_t* data, int32_t len);
uint32_t sha_384_dofinal(sha512_ctx* ctx, uint8_t* out);
void sha_384_free(sha512_ctx* ctx);

sha512_ctx* sha_512_alloc(void);
uint32_t sha_512_init(sha512_ctx* ctx);
uint32_t sha_512_update(sha512_ctx* ctx, const uint8_t* data, int32_t len);
uint32_t sha_512_dofinal(sha512_ctx* ctx, uint8_t* out);
void sha_512_free(sha512_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif
