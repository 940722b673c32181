/* GOST R 34.11-94: block buffering, length and control sum around the shared step function. */
#include "module/crypto/gost3411.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/vestra_api.h"
#include "pki/gostcore/gost28147_core.h"
#include "pki/gostcore/gost3411_core.h"

static int usable(const gost3411_ctx* ctx)
{
    return ctx != NULL && ctx->magic == VESTRA_MAGIC(MAGIC_GOST3411_94) && ctx->initialised == 1;
}

static void load_words(const uint8_t* p, uint32_t* w)
{
    for (int i = 0; i < 8; ++i) {
        w[i] = (uint32_t)p[4 * i] | ((uint32_t)p[4 * i + 1] << 8) | ((uint32_t)p[4 * i + 2] << 16) |
               ((uint32_t)p[4 * i + 3] << 24);
    }
}

static void store_words(const uint32_t* w, uint8_t* p)
{
    for (int i = 0; i < 8; ++i) {
        for (int b = 0; b < 4; ++b) {
            p[4 * i + b] = (uint8_t)(w[i] >> (8 * b));
        }
    }
}

static void add_bits(uint32_t* length, uint32_t bits)
{
    const uint32_t addend[8] = {bits, 0, 0, 0, 0, 0, 0, 0};
    add(length, addend);
}

static void process_block(gost3411_ctx* ctx, const uint8_t* block)
{
    uint32_t m[8];
    do_hash_step(ctx->tables, block, ctx->h);
    add_bits(ctx->length, 256);
    load_words(block, m);
    add(ctx->sum, m);
}

static void reset(gost3411_ctx* ctx)
{
    secure_set(ctx->sum, 0, sizeof(ctx->sum));
    secure_set(ctx->length, 0, sizeof(ctx->length));
    secure_set(ctx->buffer, 0, sizeof(ctx->buffer));
    memcpy(ctx->h, ctx->start, sizeof(ctx->h));
    ctx->buffered = 0;
}

gost3411_ctx* gost3411_alloc(void)
{
    gost3411_ctx* ctx = calloc(1, sizeof(*ctx));
    if (ctx != NULL) {
        ctx->magic = VESTRA_MAGIC(MAGIC_GOST3411_94);
    }
    return ctx;
}

uint32_t gost3411_init(gost3411_ctx* ctx, const uint8_t* sbox, const uint8_t* start)
{
    if (ctx == NULL || ctx->magic != VESTRA_MAGIC(MAGIC_GOST3411_94)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    sbox_expand(sbox, ctx->tables);
    memcpy(ctx->start, start, sizeof(ctx->start));
    reset(ctx);
    ctx->initialised = 1;
    return VESTRA_OK;
}

uint32_t gost3411_update(gost3411_ctx* ctx, const uint8_t* data, int32_t len)
{
    if (!usable(ctx)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    size_t left = len > 0 ? (size_t)len : 0;
    while (left > 0) {
        /* A full block waits until more input shows it is not the last one. */
        if (ctx->buffered == 32) {
            process_block(ctx, ctx->buffer);
            ctx->buffered = 0;
        }
        if (ctx->buffered == 0) {
            while (left > 32) {
                process_block(ctx, data);
                data += 32;
                left -= 32;
            }
        }
        size_t part = 32u - (size_t)ctx->buffered;
        if (part > left) {
            part = left;
        }
        memcpy(ctx->buffer + ctx->buffered, data, part);
        ctx->buffered += (int32_t)part;
        data += part;
        left -= part;
    }
    return VESTRA_OK;
}

uint32_t gost3411_dofinal(gost3411_ctx* ctx, uint8_t* out)
{
    if (!usable(ctx)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    uint32_t m[8] = {0};
    uint8_t block[32];
    add_bits(ctx->length, 8u * (uint32_t)ctx->buffered);
    memset(ctx->buffer + ctx->buffered, 0, 32u - (size_t)ctx->buffered);
    /* Only the empty message leaves the buffer empty here; as in the standard it hashes no block. */
    if (ctx->buffered > 0) {
        load_words(ctx->buffer, m);
        add(ctx->sum, m);
        do_hash_step(ctx->tables, ctx->buffer, ctx->h);
    }
    store_words(ctx->length, block);
    do_hash_step(ctx->tables, block, ctx->h);
    store_words(ctx->sum, block);
    do_hash_step(ctx->tables, block, ctx->h);
    for (int i = 0; i < 32; ++i) {
        out[i] = ctx->h[31 - i];
    }
    secure_set(m, 0, sizeof(m));
    secure_set(block, 0, sizeof(block));
    reset(ctx);
    return VESTRA_OK;
}

void gost3411_free(gost3411_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != VESTRA_MAGIC(MAGIC_GOST3411_94)) {
        return;
    }
    secure_set(ctx, 0, sizeof(*ctx));
    free(ctx);
}
