#include "pki/gost28147prng.h"

#include <stdlib.h>
#include <string.h>

static const uint8_t ZEROS[PRNG_SEED_SIZE] = {0};

int prng_bit_test(const uint8_t* block)
{
    unsigned ones = 0;
    unsigned transitions = 0;
    unsigned run = 1;
    unsigned previous = block[0] & 1u;
    ones += previous;
    for (unsigned j = 1; j < 256; ++j) {
        const unsigned bit = (block[j >> 3] >> (j & 7u)) & 1u;
        ones += bit;
        if (bit != previous) {
            ++transitions;
            if (run > 24) {
                return 0;
            }
            run = 1;
        } else {
            ++run;
        }
        previous = bit;
    }
    /* The run that reaches the last bit is not measured. */
    return ones >= 101 && ones <= 155 && transitions >= 101 && transitions <= 154;
}

prng_ctx* prng_alloc(void)
{
    prng_ctx* ctx = (prng_ctx*)calloc(1, sizeof(prng_ctx));
    if (ctx == NULL) {
        return NULL;
    }
    ctx->counter = ctr_alloc();
    if (ctx->counter == NULL) {
        free(ctx);
        return NULL;
    }
    ctx->magic = PRNG_MAGIC;
    ctx->position = PRNG_BLOCK_SIZE;
    return ctx;
}

uint32_t prng_init(prng_ctx* ctx, const uint8_t* seed)
{
    if (ctx == NULL || ctx->magic != PRNG_MAGIC) {
        return GOST_ERR_MAGIC;
    }
    gost28147_params* params = gost28147_params_alloc();
    if (params == NULL) {
        return GOST_ERR_NO_MEMORY;
    }
    uint32_t status = gost28147_params_init_default(params, GOST28147_PARAMS_CRYPTOPRO_A);
    /* The candidate key and synchro come from a scratch context, so a rejected seed leaves a
     * running generator untouched. */
    gost28147_ctr_ctx scratch;
    memset(&scratch, 0, sizeof(scratch));
    scratch.magic = GOST28147_CTR_MAGIC;
    uint8_t derived[PRNG_SEED_SIZE];
    if (status == GOST_OK) {
        status = ctr_init(&scratch, params, seed + 32, seed);
    }
    if (status == GOST_OK) {
        status = ctr_crypt(&scratch, ZEROS, derived, PRNG_SEED_SIZE);
    }
    if (status == GOST_OK && !prng_bit_test(derived)) {
        status = GOST_ERR_BIT_TEST;
    }
    if (status == GOST_OK) {
        status = ctr_init(ctx->counter, params, derived + 32, derived);
    }
    if (status == GOST_OK) {
        gost_wipe(ctx->block, sizeof(ctx->block));
        ctx->position = PRNG_BLOCK_SIZE;
        ctx->initialised = 1;
    }
    gost_wipe(&scratch, sizeof(scratch));
    gost_wipe(derived, sizeof(derived));
    gost28147_params_free(params);
    return status;
}

static uint32_t refill(prng_ctx* ctx)
{
    for (unsigned tries = 0; tries < PRNG_MAX_TRIES; ++tries) {
        if (ctr_crypt(ctx->counter, ZEROS, ctx->block, PRNG_BLOCK_SIZE) != GOST_OK) {
            break;
        }
        if (prng_bit_test(ctx->block)) {
            ctx->position = 0;
            return GOST_OK;
        }
    }
    gost_wipe(ctx->block, sizeof(ctx->block));
    ctx->initialised = 0;
    return GOST_ERR_BIT_TEST;
}

/* Hands out one block byte and zeroes it in the block. */
static uint32_t next_byte(prng_ctx* ctx, uint8_t* out)
{
    if (ctx->position >= PRNG_BLOCK_SIZE) {
        uint32_t status = refill(ctx);
        if (status != GOST_OK) {
            return status;
        }
    }
    *out = ctx->block[ctx->position];
    ctx->block[ctx->position] = 0;
    ++ctx->position;
    return GOST_OK;
}

uint32_t prng_next_bytes(prng_ctx* ctx, uint8_t* out, int n)
{
    if (ctx == NULL || ctx->magic != PRNG_MAGIC) {
        return GOST_ERR_MAGIC;
    }
    if (ctx->initialised != 1) {
        return GOST_ERR_NOT_INITIALISED;
    }
    for (int i = 0; i < n; ++i) {
        uint32_t status = next_byte(ctx, out + i);
        if (status != GOST_OK) {
            return status;
        }
    }
    return GOST_OK;
}

uint32_t prng_update_seed(prng_ctx* ctx, const uint8_t* data, int len)
{
    (void)ctx;
    (void)data;
    (void)len;
    return GOST_OK;
}

void prng_free(prng_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != PRNG_MAGIC) {
        return;
    }
    ctr_free(ctx->counter);
    gost_wipe(ctx, sizeof(*ctx));
    free(ctx);
}
