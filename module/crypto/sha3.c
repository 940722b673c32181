/* SHA-3: Keccak-f[1600] and a sponge that absorbs whole blocks straight from the input. */
#include "module/crypto/sha3.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/vestra_api.h"

static const uint64_t ROUND_CONSTANTS[24] = {
    0x0000000000000001ull, 0x0000000000008082ull, 0x800000000000808aull, 0x8000000080008000ull,
    0x000000000000808bull, 0x0000000080000001ull, 0x8000000080008081ull, 0x8000000000008009ull,
    0x000000000000008aull, 0x0000000000000088ull, 0x0000000080008009ull, 0x000000008000000aull,
    0x000000008000808bull, 0x800000000000008bull, 0x8000000000008089ull, 0x8000000000008003ull,
    0x8000000000008002ull, 0x8000000000000080ull, 0x000000000000800aull, 0x800000008000000aull,
    0x8000000080008081ull, 0x8000000000008080ull, 0x0000000080000001ull, 0x8000000080008008ull,
};

static uint64_t rotl64(uint64_t x, unsigned n)
{
    return (x << n) | (x >> (64 - n));
}

static void permutation_on_words(uint64_t* a)
{
    uint64_t b[25], c0, c1, c2, c3, c4, d0, d1, d2, d3, d4;
    for (int round = 0; round < 24; ++round) {
        c0 = a[0] ^ a[5] ^ a[10] ^ a[15] ^ a[20];
        c1 = a[1] ^ a[6] ^ a[11] ^ a[16] ^ a[21];
        c2 = a[2] ^ a[7] ^ a[12] ^ a[17] ^ a[22];
        c3 = a[3] ^ a[8] ^ a[13] ^ a[18] ^ a[23];
        c4 = a[4] ^ a[9] ^ a[14] ^ a[19] ^ a[24];
        d0 = c4 ^ rotl64(c1, 1);
        d1 = c0 ^ rotl64(c2, 1);
        d2 = c1 ^ rotl64(c3, 1);
        d3 = c2 ^ rotl64(c4, 1);
        d4 = c3 ^ rotl64(c0, 1);
        /* theta folded into rho and pi: lane (x, y) moves to (y, 2x + 3y). */
        b[0] = a[0] ^ d0;
        b[10] = rotl64(a[1] ^ d1, 1);
        b[20] = rotl64(a[2] ^ d2, 62);
        b[5] = rotl64(a[3] ^ d3, 28);
        b[15] = rotl64(a[4] ^ d4, 27);
        b[16] = rotl64(a[5] ^ d0, 36);
        b[1] = rotl64(a[6] ^ d1, 44);
        b[11] = rotl64(a[7] ^ d2, 6);
        b[21] = rotl64(a[8] ^ d3, 55);
        b[6] = rotl64(a[9] ^ d4, 20);
        b[7] = rotl64(a[10] ^ d0, 3);
        b[17] = rotl64(a[11] ^ d1, 10);
        b[2] = rotl64(a[12] ^ d2, 43);
        b[12] = rotl64(a[13] ^ d3, 25);
        b[22] = rotl64(a[14] ^ d4, 39);
        b[23] = rotl64(a[15] ^ d0, 41);
        b[8] = rotl64(a[16] ^ d1, 45);
        b[18] = rotl64(a[17] ^ d2, 15);
        b[3] = rotl64(a[18] ^ d3, 21);
        b[13] = rotl64(a[19] ^ d4, 8);
        b[14] = rotl64(a[20] ^ d0, 18);
        b[24] = rotl64(a[21] ^ d1, 2);
        b[9] = rotl64(a[22] ^ d2, 61);
        b[19] = rotl64(a[23] ^ d3, 56);
        b[4] = rotl64(a[24] ^ d4, 14);
        /* chi and iota */
#define CHI_ROW(y)                                                                                           \
    a[y] = b[y] ^ (~b[y + 1] & b[y + 2]);                                                                    \
    a[y + 1] = b[y + 1] ^ (~b[y + 2] & b[y + 3]);                                                            \
    a[y + 2] = b[y + 2] ^ (~b[y + 3] & b[y + 4]);                                                            \
    a[y + 3] = b[y + 3] ^ (~b[y + 4] & b[y]);                                                                \
    a[y + 4] = b[y + 4] ^ (~b[y] & b[y + 1])
        CHI_ROW(0);
        CHI_ROW(5);
        CHI_ROW(10);
        CHI_ROW(15);
        CHI_ROW(20);
#undef CHI_ROW
        a[0] ^= ROUND_CONSTANTS[round];
    }
}

static uint64_t load64le(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

/* XORs rate / 8 bytes into the state and permutes. */
static void absorb_block(sha3_ctx* ctx, const uint8_t* block)
{
    const unsigned lanes = ctx->rate / 64;
    for (unsigned i = 0; i < lanes; ++i) {
        ctx->state[i] ^= load64le(block + 8 * i);
    }
    permutation_on_words(ctx->state);
}

/* Absorbs len bits; the queue holds whole bytes on entry unless len is 0. */
static void absorb(sha3_ctx* ctx, const uint8_t* data, uint64_t len)
{
    uint64_t i = 0;
    while (i < len) {
        if (ctx->queued == 0 && len - i >= ctx->rate) {
            while (len - i >= ctx->rate) {
                absorb_block(ctx, data + i / 8);
                i += ctx->rate;
            }
            continue;
        }
        uint64_t part = len - i;
        if (part > ctx->rate - ctx->queued) {
            part = ctx->rate - ctx->queued;
        }
        const unsigned partial = (unsigned)(part % 8);
        part -= partial;
        memcpy(ctx->queue + ctx->queued / 8, data + i / 8, (size_t)(part / 8));
        ctx->queued += (uint32_t)part;
        i += part;
        if (ctx->queued == ctx->rate) {
            absorb_block(ctx, ctx->queue);
            ctx->queued = 0;
        }
        if (partial > 0) {
            ctx->queue[ctx->queued / 8] = (uint8_t)(data[i / 8] & ((1u << partial) - 1u));
            ctx->queued += partial;
            i += partial;
        }
    }
}

/* Appends one bit to the queue, absorbing it when it reaches the rate. */
static void append_bit(sha3_ctx* ctx, unsigned bit)
{
    const uint32_t at = ctx->queued;
    if (at % 8 == 0) {
        ctx->queue[at / 8] = (uint8_t)bit;
    } else {
        ctx->queue[at / 8] |= (uint8_t)(bit << (at % 8));
    }
    ctx->queued++;
    if (ctx->queued == ctx->rate) {
        absorb_block(ctx, ctx->queue);
        ctx->queued = 0;
    }
}

sha3_ctx* sha_3_alloc(void)
{
    return calloc(1, sizeof(sha3_ctx));
}

/* No magic to check: null, or a rate of 0 (allocated but never initialised), is refused. */
static int absorbing(const sha3_ctx* ctx)
{
    return ctx != NULL && ctx->rate != 0 && !ctx->squeezing;
}

uint32_t sha_3_init(sha3_ctx* ctx, uint32_t out_bits)
{
    if (ctx == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    uint32_t rate;
    switch (out_bits) {
    case 224:
        rate = 1152;
        break;
    case 256:
        rate = 1088;
        break;
    case 384:
        rate = 832;
        break;
    case 512:
        rate = 576;
        break;
    default:
        return VESTRA_E_PARAM;
    }
    secure_set(ctx->state, 0, sizeof(ctx->state));
    secure_set(ctx->queue, 0, sizeof(ctx->queue));
    ctx->rate = rate;
    ctx->capacity = 1600 - rate;
    ctx->queued = 0;
    ctx->out_bits = out_bits;
    ctx->squeezing = 0;
    ctx->available = 0;
    return VESTRA_OK;
}

uint32_t sha_3_update(sha3_ctx* ctx, const uint8_t* data, uint64_t count)
{
    if (!absorbing(ctx) || ctx->queued % 8 != 0) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    absorb(ctx, data, 8 * count);
    return VESTRA_OK;
}

uint32_t sha_3_update_bits(sha3_ctx* ctx, const uint8_t* data, uint64_t bits)
{
    if (!absorbing(ctx) || ctx->queued % 8 != 0) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    absorb(ctx, data, bits - bits % 8);
    if (bits % 8 != 0) {
        const uint8_t last = (uint8_t)(data[bits / 8] >> (8 - bits % 8));
        absorb(ctx, &last, bits % 8);
    }
    return VESTRA_OK;
}

uint32_t sha_3_dofinal(sha3_ctx* ctx, uint8_t* out)
{
    if (!absorbing(ctx)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    /* Domain bits 0 1, then pad10*1. */
    append_bit(ctx, 0);
    append_bit(ctx, 1);
    append_bit(ctx, 1);
    const uint32_t used = (ctx->queued + 7) / 8;
    memset(ctx->queue + used, 0, sizeof(ctx->queue) - used);
    if (ctx->queued % 8 == 0) {
        ctx->queue[ctx->queued / 8] = 0;
    }
    ctx->queue[ctx->rate / 8 - 1] |= 0x80;
    absorb_block(ctx, ctx->queue);
    for (uint32_t i = 0; i < ctx->rate / 8; ++i) {
        ctx->queue[i] = (uint8_t)(ctx->state[i / 8] >> (8 * (i % 8)));
    }
    ctx->squeezing = 1;
    ctx->available = ctx->rate;
    memcpy(out, ctx->queue, ctx->out_bits / 8);
    ctx->available -= ctx->out_bits;
    return sha_3_init(ctx, ctx->out_bits);
}

void sha_3_free(sha3_ctx* ctx)
{
    if (ctx == NULL) {
        return;
    }
    secure_set(ctx, 0, sizeof(*ctx));
    free(ctx);
}
