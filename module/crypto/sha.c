/* SHA-1 and SHA-2 over the block functions shared with pki/ (SHA extensions where the processor has them). */
#include "module/crypto/sha.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/vestra_api.h"
#include "pki/shacore/sha_blocks.h"

static const uint32_t H0_SHA1[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u};
static const uint32_t H0_SHA224[8] = {0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u,
                                      0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u};
static const uint32_t H0_SHA256[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                      0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
static const uint64_t H0_SHA384[8] = {0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull,
                                      0x152fecd8f70e5939ull, 0x67332667ffc00b31ull, 0x8eb44a8768581511ull,
                                      0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
static const uint64_t H0_SHA512[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                                      0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                                      0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};

#define MAGIC_OF(b) VESTRA_MAGIC(b)

static void store32be(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

static void store64be(uint8_t* p, uint64_t v)
{
    store32be(p, (uint32_t)(v >> 32));
    store32be(p + 4, (uint32_t)v);
}

/* The shared block functions, one block at a time. */
static void sha1_update_block(uint32_t* h, const uint8_t* block)
{
    sha1_blocks(h, block, 1);
}

static void sha256_update_block(uint32_t* h, const uint8_t* block)
{
    sha256_blocks(h, block, 1);
}

static void sha512_update_block(uint64_t* h, const uint8_t* block)
{
    sha512_blocks(h, block, 1);
}

/* Completes a buffered block first, compresses whole blocks straight from the input, keeps the
 * rest in the buffer. */
#define ABSORB(ctx, data, len, block_size, compress_blocks)                                                  \
    do {                                                                                                     \
        size_t left_ = (len) > 0 ? (size_t)(len) : 0;                                                        \
        (ctx)->bits += 8u * (uint64_t)left_;                                                                 \
        if ((ctx)->buffered > 0 && left_ > 0) {                                                              \
            size_t part_ = (block_size) - (size_t)(ctx)->buffered;                                           \
            if (part_ > left_) {                                                                             \
                part_ = left_;                                                                               \
            }                                                                                                \
            memcpy((ctx)->buffer + (ctx)->buffered, (data), part_);                                          \
            (ctx)->buffered = (uint8_t)(((size_t)(ctx)->buffered + part_) % (block_size));                   \
            (data) += part_;                                                                                 \
            left_ -= part_;                                                                                  \
            if ((ctx)->buffered == 0) {                                                                      \
                compress_blocks((ctx)->h, (ctx)->buffer, 1);                                                 \
            }                                                                                                \
        }                                                                                                    \
        if (left_ >= (block_size)) {                                                                         \
            compress_blocks((ctx)->h, (data), left_ / (block_size));                                         \
            (data) += left_ - left_ % (block_size);                                                          \
            left_ %= (block_size);                                                                           \
        }                                                                                                    \
        if (left_ > 0) {                                                                                     \
            memcpy((ctx)->buffer, (data), left_);                                                            \
            (ctx)->buffered = (uint8_t)left_;                                                                \
        }                                                                                                    \
    } while (0)

/* ---- SHA-1 ----------------------------------------------------------------------------------- */

sha1_ctx* sha_1_alloc(void)
{
    sha1_ctx* ctx = calloc(1, sizeof(*ctx));
    if (ctx != NULL) {
        ctx->magic = MAGIC_OF(MAGIC_SHA1);
    }
    return ctx;
}

uint32_t sha_1_init(sha1_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA1)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    memcpy(ctx->h, H0_SHA1, sizeof(ctx->h));
    ctx->bits = 0;
    secure_set(ctx->buffer, 0, sizeof(ctx->buffer));
    ctx->buffered = 0;
    ctx->ready = 1;
    return VESTRA_OK;
}

uint32_t sha_1_update(sha1_ctx* ctx, const uint8_t* data, int32_t len)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA1) || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    ABSORB(ctx, data, len, 64u, sha1_blocks);
    return VESTRA_OK;
}

/* Pads the buffer with the 64-bit length and compresses it (SHA-1 and SHA-224/256). */
#define FINISH64(ctx, compress)                                                                              \
    do {                                                                                                     \
        memset((ctx)->buffer + (ctx)->buffered, 0, 64u - (ctx)->buffered);                                   \
        (ctx)->buffer[(ctx)->buffered] = 0x80;                                                               \
        if ((ctx)->buffered >= 56) {                                                                         \
            compress((ctx)->h, (ctx)->buffer);                                                               \
            memset((ctx)->buffer, 0, 64);                                                                    \
        }                                                                                                    \
        store64be((ctx)->buffer + 56, (ctx)->bits);                                                          \
        compress((ctx)->h, (ctx)->buffer);                                                                   \
    } while (0)

uint32_t sha_1_dofinal(sha1_ctx* ctx, uint8_t* out)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA1) || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    FINISH64(ctx, sha1_update_block);
    for (int i = 0; i < 5; ++i) {
        store32be(out + 4 * i, ctx->h[i]);
    }
    return sha_1_init(ctx);
}

void sha_1_free(sha1_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA1)) {
        return;
    }
    secure_set(ctx, 0, sizeof(*ctx));
    free(ctx);
}

/* ---- SHA-224 and SHA-256 --------------------------------------------------------------------- */

static sha256_ctx* sha256_alloc_as(uint32_t magic)
{
    sha256_ctx* ctx = calloc(1, sizeof(*ctx));
    if (ctx != NULL) {
        ctx->magic = magic;
    }
    return ctx;
}

static uint32_t sha256_init_as(sha256_ctx* ctx, uint32_t magic, const uint32_t* h0)
{
    if (ctx == NULL || ctx->magic != magic) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    memcpy(ctx->h, h0, sizeof(ctx->h));
    ctx->bits = 0;
    secure_set(ctx->buffer, 0, sizeof(ctx->buffer));
    ctx->buffered = 0;
    ctx->ready = 1;
    return VESTRA_OK;
}

static uint32_t sha256_update_as(sha256_ctx* ctx, uint32_t magic, const uint8_t* data, int32_t len)
{
    if (ctx == NULL || ctx->magic != magic || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    ABSORB(ctx, data, len, 64u, sha256_blocks);
    return VESTRA_OK;
}

/* Writes the first words of H; the caller checked the context. */
static void sha256_dofinal_core(sha256_ctx* ctx, uint8_t* out, int words)
{
    FINISH64(ctx, sha256_update_block);
    for (int i = 0; i < words; ++i) {
        store32be(out + 4 * i, ctx->h[i]);
    }
}

static void sha256_free_as(sha256_ctx* ctx, uint32_t magic)
{
    if (ctx == NULL || ctx->magic != magic) {
        return;
    }
    secure_set(ctx, 0, sizeof(*ctx));
    free(ctx);
}

sha256_ctx* sha_224_alloc(void)
{
    return sha256_alloc_as(MAGIC_OF(MAGIC_SHA224));
}

uint32_t sha_224_init(sha256_ctx* ctx)
{
    return sha256_init_as(ctx, MAGIC_OF(MAGIC_SHA224), H0_SHA224);
}

uint32_t sha_224_update(sha256_ctx* ctx, const uint8_t* data, int32_t len)
{
    return sha256_update_as(ctx, MAGIC_OF(MAGIC_SHA224), data, len);
}

uint32_t sha_224_dofinal(sha256_ctx* ctx, uint8_t* out)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA224) || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    sha256_dofinal_core(ctx, out, 7);
    return sha_224_init(ctx);
}

void sha_224_free(sha256_ctx* ctx)
{
    sha256_free_as(ctx, MAGIC_OF(MAGIC_SHA224));
}

sha256_ctx* sha_256_alloc(void)
{
    return sha256_alloc_as(MAGIC_OF(MAGIC_SHA256));
}

uint32_t sha_256_init(sha256_ctx* ctx)
{
    return sha256_init_as(ctx, MAGIC_OF(MAGIC_SHA256), H0_SHA256);
}

uint32_t sha_256_update(sha256_ctx* ctx, const uint8_t* data, int32_t len)
{
    return sha256_update_as(ctx, MAGIC_OF(MAGIC_SHA256), data, len);
}

uint32_t sha_256_dofinal(sha256_ctx* ctx, uint8_t* out)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA256) || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    sha256_dofinal_core(ctx, out, 8);
    return sha_256_init(ctx);
}

void sha_256_free(sha256_ctx* ctx)
{
    sha256_free_as(ctx, MAGIC_OF(MAGIC_SHA256));
}

/* ---- SHA-384 and SHA-512 --------------------------------------------------------------------- */

static sha512_ctx* sha512_alloc_as(uint32_t magic)
{
    sha512_ctx* ctx = calloc(1, sizeof(*ctx));
    if (ctx != NULL) {
        ctx->magic = magic;
    }
    return ctx;
}

static uint32_t sha512_init_as(sha512_ctx* ctx, uint32_t magic, const uint64_t* h0)
{
    if (ctx == NULL || ctx->magic != magic) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    memcpy(ctx->h, h0, sizeof(ctx->h));
    ctx->bits = 0;
    secure_set(ctx->buffer, 0, sizeof(ctx->buffer));
    ctx->buffered = 0;
    ctx->ready = 1;
    return VESTRA_OK;
}

static uint32_t sha512_update_as(sha512_ctx* ctx, uint32_t magic, const uint8_t* data, int32_t len)
{
    if (ctx == NULL || ctx->magic != magic || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    ABSORB(ctx, data, len, 128u, sha512_blocks);
    return VESTRA_OK;
}

/* Pads with the 128-bit length field (upper half zero) and writes the first words of H. */
static void sha512_dofinal_core(sha512_ctx* ctx, uint8_t* out, int words)
{
    memset(ctx->buffer + ctx->buffered, 0, 128u - ctx->buffered);
    ctx->buffer[ctx->buffered] = 0x80;
    if (ctx->buffered >= 112) {
        sha512_update_block(ctx->h, ctx->buffer);
        memset(ctx->buffer, 0, sizeof(ctx->buffer));
    }
    store64be(ctx->buffer + 120, ctx->bits);
    sha512_update_block(ctx->h, ctx->buffer);
    for (int i = 0; i < words; ++i) {
        store64be(out + 8 * i, ctx->h[i]);
    }
}

static void sha512_free_as(sha512_ctx* ctx, uint32_t magic)
{
    if (ctx == NULL || ctx->magic != magic) {
        return;
    }
    secure_set(ctx, 0, sizeof(*ctx));
    free(ctx);
}

sha512_ctx* sha_384_alloc(void)
{
    return sha512_alloc_as(MAGIC_OF(MAGIC_SHA384));
}

uint32_t sha_384_init(sha512_ctx* ctx)
{
    return sha512_init_as(ctx, MAGIC_OF(MAGIC_SHA384), H0_SHA384);
}

uint32_t sha_384_update(sha512_ctx* ctx, const uint8_t* data, int32_t len)
{
    return sha512_update_as(ctx, MAGIC_OF(MAGIC_SHA384), data, len);
}

uint32_t sha_384_dofinal(sha512_ctx* ctx, uint8_t* out)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA384) || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    sha512_dofinal_core(ctx, out, 6);
    return sha_384_init(ctx);
}

void sha_384_free(sha512_ctx* ctx)
{
    sha512_free_as(ctx, MAGIC_OF(MAGIC_SHA384));
}

sha512_ctx* sha_512_alloc(void)
{
    return sha512_alloc_as(MAGIC_OF(MAGIC_SHA512));
}

uint32_t sha_512_init(sha512_ctx* ctx)
{
    return sha512_init_as(ctx, MAGIC_OF(MAGIC_SHA512), H0_SHA512);
}

uint32_t sha_512_update(sha512_ctx* ctx, const uint8_t* data, int32_t len)
{
    return sha512_update_as(ctx, MAGIC_OF(MAGIC_SHA512), data, len);
}

uint32_t sha_512_dofinal(sha512_ctx* ctx, uint8_t* out)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA512) || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    sha512_dofinal_core(ctx, out, 8);
    return sha_512_init(ctx);
}

void sha_512_free(sha512_ctx* ctx)
{
    sha512_free_as(ctx, MAGIC_OF(MAGIC_SHA512));
}
