/* MD2: buffering and padding; the compression and checksum step come from mbed TLS. */
#include "module/crypto/md2.h"

#include <stdlib.h>
#include <string.h>

#include <mbedtls/md2.h>

#include "module/crypto/vestra_api.h"

/* The mbed TLS context holds checksum (16 bytes), state (48) and block buffer (16) in that order. */
struct md2_ctx
{
    uint32_t magic;
    mbedtls_md2_context core;
    int32_t ready;
    int32_t buffered; /* 0..15 */
};

static int usable(const md2_ctx* ctx)
{
    return ctx != NULL && ctx->magic == VESTRA_MAGIC(MAGIC_MD2) && ctx->ready == 1;
}

static void compress(md2_ctx* ctx)
{
    (void)mbedtls_internal_md2_process(&ctx->core);
}

md2_ctx* md_2_alloc(void)
{
    md2_ctx* ctx = calloc(1, sizeof(*ctx));
    if (ctx != NULL) {
        ctx->magic = VESTRA_MAGIC(MAGIC_MD2);
    }
    return ctx;
}

uint32_t md_2_init(md2_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != VESTRA_MAGIC(MAGIC_MD2)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    secure_set(&ctx->core, 0, sizeof(ctx->core));
    ctx->buffered = 0;
    ctx->ready = 1;
    return VESTRA_OK;
}

uint32_t md_2_update(md2_ctx* ctx, const uint8_t* data, int32_t len)
{
    if (!usable(ctx)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    size_t left = len > 0 ? (size_t)len : 0;
    while (left > 0) {
        size_t part = 16u - (size_t)ctx->buffered;
        if (part > left) {
            part = left;
        }
        memcpy(ctx->core.buffer + ctx->buffered, data, part);
        ctx->buffered += (int32_t)part;
        data += part;
        left -= part;
        if (ctx->buffered == 16) {
            compress(ctx);
            ctx->buffered = 0;
        }
    }
    return VESTRA_OK;
}

uint32_t md_2_dofinal(md2_ctx* ctx, uint8_t* out)
{
    if (!usable(ctx)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    const uint8_t pad = (uint8_t)(16 - ctx->buffered);
    memset(ctx->core.buffer + ctx->buffered, pad, pad);
    compress(ctx);
    memcpy(ctx->core.buffer, ctx->core.cksum, 16);
    compress(ctx);
    memcpy(out, ctx->core.state, 16);
    return md_2_init(ctx);
}

void md_2_free(md2_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != VESTRA_MAGIC(MAGIC_MD2)) {
        return;
    }
    secure_set(ctx, 0, sizeof(*ctx));
    free(ctx);
}
