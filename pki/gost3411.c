#include "pki/gost3411.h"

#include <stdlib.h>
#include <string.h>

#include "pki/gost28147.h"
#include "pki/gostcore/gost_common.h"

/* ---- context ---- */

static void reset(gost3411_ctx* ctx)
{
    ctx->count = 0;
    memset(ctx->sigma, 0, sizeof(ctx->sigma));
    memset(ctx->length, 0, sizeof(ctx->length));
    memset(ctx->block, 0, sizeof(ctx->block));
    memcpy(ctx->hash, ctx->start, sizeof(ctx->hash));
}

/* Hashes the full buffer as one block: H, L and the checksum move on, the buffer empties. */
static void update(gost3411_ctx* ctx)
{
    static const uint32_t BLOCK_BITS[8] = {256, 0, 0, 0, 0, 0, 0, 0};
    uint32_t m[8];
    do_hash_step(ctx->tables, ctx->block, ctx->hash);
    add(ctx->length, BLOCK_BITS);
    for (unsigned i = 0; i < 8; ++i) {
        m[i] = load32le(ctx->block + 4 * i);
    }
    add(ctx->sigma, m);
    ctx->count = 0;
}

static uint32_t check(const gost3411_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != GOST3411_MAGIC) {
        return GOST_ERR_MAGIC;
    }
    return ctx->initialised == 1 ? GOST_OK : GOST_ERR_NOT_INITIALISED;
}

gost3411_ctx* digest_alloc(void)
{
    gost3411_ctx* ctx = (gost3411_ctx*)calloc(1, sizeof(gost3411_ctx));
    if (ctx != NULL) {
        ctx->magic = GOST3411_MAGIC;
    }
    return ctx;
}

uint32_t digest_init(gost3411_ctx* ctx, const gost28147_params* params, const uint8_t* start)
{
    if (ctx == NULL || ctx->magic != GOST3411_MAGIC || params == NULL ||
        params->magic != GOST28147_PARAMS_MAGIC) {
        return GOST_ERR_MAGIC;
    }
    if (params->initialised != 1) {
        return GOST_ERR_NOT_INITIALISED;
    }
    memcpy(ctx->tables, params->tables, sizeof(ctx->tables));
    memcpy(ctx->start, start, sizeof(ctx->start));
    reset(ctx);
    ctx->initialised = 1;
    return GOST_OK;
}

uint32_t digest_update(gost3411_ctx* ctx, const uint8_t* data, int len)
{
    uint32_t status = check(ctx);
    if (status != GOST_OK) {
        return status;
    }
    size_t n = len > 0 ? (size_t)len : 0;
    size_t i = 0;
    for (;;) {
        size_t take = GOST3411_SIZE - ctx->count;
        if (take > n - i) {
            take = n - i;
        }
        if (take > 0) {
            memcpy(ctx->block + ctx->count, data + i, take);
        }
        ctx->count += (uint32_t)take;
        i += take;
        /* The last block, even a full one, waits for more data or the finish. */
        if (i == n) {
            return GOST_OK;
        }
        update(ctx);
    }
}

uint32_t digest_dofinal(gost3411_ctx* ctx, uint8_t* out)
{
    uint32_t status = check(ctx);
    if (status != GOST_OK) {
        return status;
    }
    uint32_t bits[8] = {8u * ctx->count, 0, 0, 0, 0, 0, 0, 0};
    add(ctx->length, bits);
    memset(ctx->block + ctx->count, 0, GOST3411_SIZE - ctx->count);
    uint32_t m[8];
    for (unsigned i = 0; i < 8; ++i) {
        m[i] = load32le(ctx->block + 4 * i);
    }
    add(ctx->sigma, m);
    /* Also for an empty message: hashes stored by earlier versions include this all-zero block. */
    do_hash_step(ctx->tables, ctx->block, ctx->hash);
    uint8_t value[GOST3411_SIZE];
    for (unsigned i = 0; i < 8; ++i) {
        store32le(value + 4 * i, ctx->length[i]);
    }
    do_hash_step(ctx->tables, value, ctx->hash);
    for (unsigned i = 0; i < 8; ++i) {
        store32le(value + 4 * i, ctx->sigma[i]);
    }
    do_hash_step(ctx->tables, value, ctx->hash);
    for (unsigned i = 0; i < GOST3411_SIZE; ++i) {
        out[i] = ctx->hash[GOST3411_SIZE - 1 - i];
    }
    gost_wipe(value, sizeof(value));
    reset(ctx);
    return GOST_OK;
}

void digest_free(gost3411_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != GOST3411_MAGIC) {
        return;
    }
    gost_wipe(ctx, sizeof(*ctx));
    free(ctx);
}
