#include "pki/gost28147.h"

#include <stdlib.h>
#include <string.h>

#include "pki/gostcore/gost_common.h"

/* ---- counter mode ---- */

gost28147_ctr_ctx* ctr_alloc(void)
{
    gost28147_ctr_ctx* ctx = (gost28147_ctr_ctx*)calloc(1, sizeof(gost28147_ctr_ctx));
    if (ctx != NULL) {
        ctx->magic = GOST28147_CTR_MAGIC;
    }
    return ctx;
}

void ctr_free(gost28147_ctr_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != GOST28147_CTR_MAGIC) {
        return;
    }
    gost_wipe(ctx, sizeof(*ctx));
    free(ctx);
}

uint32_t ctr_init(gost28147_ctr_ctx* ctx, const gost28147_params* params, const uint8_t* synchro,
                  const uint8_t* key)
{
    if (ctx == NULL || ctx->magic != GOST28147_CTR_MAGIC || params == NULL ||
        params->magic != GOST28147_PARAMS_MAGIC) {
        return GOST_ERR_MAGIC;
    }
    if (params->initialised != 1) {
        return GOST_ERR_NOT_INITIALISED;
    }
    memcpy(ctx->tables, params->tables, sizeof(ctx->tables));
    for (unsigned r = 0; r < 32; ++r) {
        ctx->keys[r] = load32le(key + 4u * KEY_ORDER_ENCRYPT[r]);
    }
    uint32_t block[2] = {load32le(synchro), load32le(synchro + 4)};
    base_cycle8(block, block, ctx->keys, 128, ctx->tables, 0);
    memset(ctx->counter, 0, sizeof(ctx->counter));
    ctx->counter[4] = block[0];
    ctx->counter[5] = block[1];
    gost_wipe(ctx->gamma, sizeof(ctx->gamma));
    ctx->position = GOST28147_GAMMA_SIZE;
    ctx->initialised = 1;
    return GOST_OK;
}

static inline uint32_t add_c1(uint32_t n4)
{
    /* Addition modulo 2^32 - 1: a carry out of 32 bits adds one more. */
    uint32_t r = n4 + 0x01010104u;
    return r + (r < n4 ? 1u : 0u);
}

void ctr_inc_feed(uint32_t* counter)
{
    const uint32_t n3 = counter[4];
    const uint32_t n4 = counter[5];
    counter[0] = n3 + 0x01010101u;
    counter[1] = add_c1(n4);
    counter[2] = n3 + 0x02020202u;
    counter[3] = add_c1(counter[1]);
    counter[4] = n3 + 0x03030303u;
    counter[5] = add_c1(counter[3]);
}

static void ctr_refill(gost28147_ctr_ctx* ctx)
{
    uint32_t g[6];
    ctr_inc_feed(ctx->counter);
    base_cycle24(ctx->counter, g, ctx->keys, ctx->tables, 2);
    for (unsigned i = 0; i < 6; ++i) {
        store32le(ctx->gamma + 4u * i, g[i]);
    }
    ctx->position = 0;
}

static int overlaps(const uint8_t* in, const uint8_t* out, size_t len)
{
    uintptr_t a = (uintptr_t)in;
    uintptr_t b = (uintptr_t)out;
    return (a < b && b < a + len) || (b < a && a < b + len);
}

uint32_t ctr_crypt(gost28147_ctr_ctx* ctx, const uint8_t* in, uint8_t* out, int len)
{
    if (ctx == NULL || ctx->magic != GOST28147_CTR_MAGIC) {
        return GOST_ERR_MAGIC;
    }
    if (ctx->initialised != 1) {
        return GOST_ERR_NOT_INITIALISED;
    }
    size_t n = len > 0 ? (size_t)len : 0;
    if (n > 0 && overlaps(in, out, n)) {
        return GOST_ERR_OVERLAP;
    }
    size_t i = 0;
    uint32_t pos = ctx->position;
    if (pos < GOST28147_GAMMA_SIZE) {
        for (; pos > 0 && pos < GOST28147_GAMMA_SIZE && i < n; ++pos, ++i) {
            out[i] = in[i] ^ ctx->gamma[pos];
        }
    }
    if (pos >= GOST28147_GAMMA_SIZE) {
        ctr_refill(ctx);
        pos = 0;
    }
    while (n - i >= GOST28147_GAMMA_SIZE) {
        for (unsigned w = 0; w < GOST28147_GAMMA_SIZE; w += 8) {
            uint64_t d, g;
            memcpy(&d, in + i + w, 8);
            memcpy(&g, ctx->gamma + w, 8);
            d ^= g;
            memcpy(out + i + w, &d, 8);
        }
        i += GOST28147_GAMMA_SIZE;
        ctr_refill(ctx);
    }
    for (; i < n; ++i, ++pos) {
        out[i] = in[i] ^ ctx->gamma[pos];
    }
    ctx->position = pos;
    return GOST_OK;
}

/* ---- MAC ---- */

gost28147_mac_ctx* mac_alloc(void)
{
    gost28147_mac_ctx* ctx = (gost28147_mac_ctx*)calloc(1, sizeof(gost28147_mac_ctx));
    if (ctx != NULL) {
        ctx->magic = GOST28147_MAC_MAGIC;
    }
    return ctx;
}

void mac_free(gost28147_mac_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != GOST28147_MAC_MAGIC) {
        return;
    }
    gost_wipe(ctx, sizeof(*ctx));
    free(ctx);
}

uint32_t mac_init(gost28147_mac_ctx* ctx, const gost28147_params* params, const uint8_t* key)
{
    if (ctx == NULL || ctx->magic != GOST28147_MAC_MAGIC || params == NULL ||
        params->magic != GOST28147_PARAMS_MAGIC) {
        return GOST_ERR_MAGIC;
    }
    if (params->initialised != 1) {
        return GOST_ERR_NOT_INITIALISED;
    }
    for (unsigned r = 0; r < 16; ++r) {
        ctx->keys[r] = load32le(key + 4u * KEY_ORDER_MAC[r]);
    }
    memcpy(ctx->tables, params->tables, sizeof(ctx->tables));
    ctx->state[0] = ctx->state[1] = 0;
    ctx->position = 0;
    ctx->initialised = 1;
    return GOST_OK;
}

static uint32_t mac_check(const gost28147_mac_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != GOST28147_MAC_MAGIC) {
        return GOST_ERR_MAGIC;
    }
    return ctx->initialised == 1 ? GOST_OK : GOST_ERR_NOT_INITIALISED;
}

uint32_t mac_update(gost28147_mac_ctx* ctx, const uint8_t* data, int len)
{
    uint32_t status = mac_check(ctx);
    if (status != GOST_OK) {
        return status;
    }
    size_t n = len > 0 ? (size_t)len : 0;
    size_t i = 0;
    while (i < n && ctx->position != 0) {
        ctx->state[ctx->position >> 2] ^= (uint32_t)data[i++] << (8u * (ctx->position & 3u));
        if (++ctx->position == 8) {
            base_cycle8(ctx->state, ctx->state, ctx->keys, 64, ctx->tables, 0);
            ctx->position = 0;
        }
    }
    for (; n - i >= 8; i += 8) {
        ctx->state[0] ^= load32le(data + i);
        ctx->state[1] ^= load32le(data + i + 4);
        base_cycle8(ctx->state, ctx->state, ctx->keys, 64, ctx->tables, 0);
    }
    for (; i < n; ++i, ++ctx->position) {
        ctx->state[ctx->position >> 2] ^= (uint32_t)data[i] << (8u * (ctx->position & 3u));
    }
    return GOST_OK;
}

uint32_t mac_dofinal(gost28147_mac_ctx* ctx, uint8_t* mac)
{
    uint32_t status = mac_check(ctx);
    if (status != GOST_OK) {
        return status;
    }
    if (ctx->position != 0) {
        base_cycle8(ctx->state, ctx->state, ctx->keys, 64, ctx->tables, 0);
    }
    /* A message of one block (or none) gets no extra zero block: stored containers depend on it. */
    store32le(mac, ctx->state[0]);
    ctx->state[0] = ctx->state[1] = 0;
    ctx->position = 0;
    return GOST_OK;
}
