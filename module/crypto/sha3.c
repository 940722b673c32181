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
    return (x << n) | (x >> ((64 - n) & 63));
}

/* One round's rho and pi for lane (x, y): it moves to (y, 2x + 3y) rotated by ROT. */
#define RHO_PI(dst, src, rot) b[dst] = rotl64(a[src], rot)

static void permutation_on_words(uint64_t* a)
{
    uint64_t b[25], c[5], d[5];
    for (int round = 0; round < 24; ++round) {
        for (int x = 0; x < 5; ++x) {
            c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        }
        for (int x = 0; x < 5; ++x) {
            d[x] = c[(x + 4) % 5] ^ rotl64(c[(x + 1) % 5], 1);
        }
        for (int i = 0; i < 25; ++i) {
            a[i] ^= d[i % 5];
        }
        RHO_PI(0, 0, 0);
        RHO_PI(10, 1, 1);
        RHO_PI(20, 2, 62);
        RHO_PI(5, 3, 28);
        RHO_PI(15, 4, 27);
        RHO_PI(16, 5, 36);
        RHO_PI(1, 6, 44);
        RHO_PI(11, 7, 6);
        RHO_PI(21, 8, 55);
        RHO_PI(6, 9, 20);
        RHO_PI(7, 10, 3);
        RHO_PI(17, 11, 10);
        RHO_PI(2, 12, 43);
        RHO_PI(12, 13, 25);
        RHO_PI(22, 14, 39);
        RHO_PI(23, 15, 41);
        RHO_PI(8, 16, 45);
        RHO_PI(18, 17, 15);
        RHO_PI(3, 18, 21);
        RHO_PI(13, 19, 8);
        RHO_PI(14, 20, 18);
        RHO_PI(24, 21, 2);
        RHO_PI(9, 22, 61);
        RHO_PI(19, 23, 56);
        RHO_PI(4, 24, 14);
        for (int y = 0; y < 25; y += 5) {
            for (int x = 0; x < 5; ++x) {
                a[y + x] = b[y + x] ^ (~b[y + (x + 1) % 5] & b[y + (x + 2) % 5]);
            }
        }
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

uint32_t sha_3_init(sha3_ctx* ctx, uint32_t out_bits)
{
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
    if (ctx->queued % 8 != 0 || ctx->squeezing) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    absorb(ctx, data, 8 * count);
    return VESTRA_OK;
}

uint32_t sha_3_update_bits(sha3_ctx* ctx, const uint8_t* data, uint64_t bits)
{
    if (ctx->queued % 8 != 0 || ctx->squeezing) {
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
    if (ctx->squeezing) {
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
