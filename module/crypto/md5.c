/* MD5: buffering and padding; the compression comes from mbed TLS. */
#include "module/crypto/md5.h"

#include <stdlib.h>
#include <string.h>

#include <mbedtls/md5.h>

#include "module/crypto/vestra_api.h"

static const uint8_t PADDING[64] = {0x80};

static int usable(const md5_ctx* ctx)
{
    return ctx != NULL && ctx->magic == VESTRA_MAGIC(MAGIC_MD5) && ctx->ready == 1;
}

static void compress(md5_ctx* ctx, const uint8_t* block)
{
    mbedtls_md5_context core;
    memcpy(core.state, ctx->state, sizeof(ctx->state));
    (void)mbedtls_internal_md5_process(&core, block);
    memcpy(ctx->state, core.state, sizeof(ctx->state));
    secure_set(&core, 0, sizeof(core));
}

/* Absorbs without checks; len is not negative. */
static void absorb(md5_ctx* ctx, const uint8_t* data, size_t len)
{
    size_t left = (size_t)(ctx->count % 64);
    ctx->count += len;
    if (left > 0 && len >= 64 - left) {
        memcpy(ctx->buffer + left, data, 64 - left);
        compress(ctx, ctx->buffer);
        data += 64 - left;
        len -= 64 - left;
        left = 0;
    }
    while (len >= 64) {
        compress(ctx, data);
        data += 64;
        len -= 64;
    }
    if (len > 0) {
        memcpy(ctx->buffer + left, data, len);
    }
}

md5_ctx* md_5_alloc(void)
{
    md5_ctx* ctx = calloc(1, sizeof(*ctx));
    if (ctx != NULL) {
        ctx->magic = VESTRA_MAGIC(MAGIC_MD5);
    }
    return ctx;
}

uint32_t md_5_init(md5_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != VESTRA_MAGIC(MAGIC_MD5)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    ctx->count = 0;
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xefcdab89u;
    ctx->state[2] = 0x98badcfeu;
    ctx->state[3] = 0x10325476u;
    secure_set(ctx->buffer, 0, sizeof(ctx->buffer));
    ctx->ready = 1;
    return VESTRA_OK;
}

uint32_t md_5_update(md5_ctx* ctx, const uint8_t* data, int32_t len)
{
    if (!usable(ctx)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (len > 0) {
        absorb(ctx, data, (size_t)len);
    }
    return VESTRA_OK;
}

uint32_t md_5_dofinal(md5_ctx* ctx, uint8_t* out)
{
    if (!usable(ctx)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    const uint64_t bits = ctx->count * 8;
    const size_t last = (size_t)(ctx->count % 64);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) {
        length[i] = (uint8_t)(bits >> (8 * i));
    }
    absorb(ctx, PADDING, last < 56 ? 56 - last : 120 - last);
    absorb(ctx, length, sizeof(length));
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) {
            out[4 * i + b] = (uint8_t)(ctx->state[i] >> (8 * b));
        }
    }
    return md_5_init(ctx);
}

void md_5_free(md5_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != VESTRA_MAGIC(MAGIC_MD5)) {
        return;
    }
    secure_set(ctx, 0, sizeof(*ctx));
    free(ctx);
}
