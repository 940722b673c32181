/* SHA-3: Keccak-f[1600] and a sponge that absorbs whole blocks straight from the input. */
#include "module/crypto/sha3.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/vestra_api.h"
#include "pki/shacore/cpu_choice.h"

static const uint64_t ROUND_CONSTANTS[24] = {
    0x0000000000000001ull, 0x0000000000008082ull, 0x800000000000808aull, 0x8000000080008000ull,
    0x000000000000808bull, 0x0000000080000001ull, 0x8000000080008081ull, 0x8000000000008009ull,
    0x000000000000008aull, 0x0000000000000088ull, 0x0000000080008009ull, 0x000000008000000aull,
    0x000000008000808bull, 0x800000000000008bull, 0x8000000000008089ull, 0x8000000000008003ull,
    0x8000000000008002ull, 0x8000000000000080ull, 0x000000000000800aull, 0x800000008000000aull,
    0x8000000080008081ull, 0x8000000000008080ull, 0x0000000080000001ull, 0x8000000080008008ull,
};

/* Two rounds per pass, the state in 25 locals (kept there across a run of blocks) and again in 25 others:
 * theta, rho and pi feed chi row by row (lane (x, y) moves to (y, 2x + 3y)). Lanes 1, 2, 8, 12, 17 and 20 are
 * kept complemented inside, which turns most of chi's AND-NOTs into plain ANDs and ORs. */
#define ROTL64(x, n) (((x) << (n)) | ((x) >> (64 - (n))))

/* One round from the lanes A00..A24 into E00..E24 with round constant rc. */
#define KECCAK_ROUND(A, E, rc)                                                                               \
    do {                                                                                                     \
        c0 = A##00 ^ A##05 ^ A##10 ^ A##15 ^ A##20;                                                          \
        c1 = A##01 ^ A##06 ^ A##11 ^ A##16 ^ A##21;                                                          \
        c2 = A##02 ^ A##07 ^ A##12 ^ A##17 ^ A##22;                                                          \
        c3 = A##03 ^ A##08 ^ A##13 ^ A##18 ^ A##23;                                                          \
        c4 = A##04 ^ A##09 ^ A##14 ^ A##19 ^ A##24;                                                          \
        d0 = c4 ^ ROTL64(c1, 1);                                                                             \
        d1 = c0 ^ ROTL64(c2, 1);                                                                             \
        d2 = c1 ^ ROTL64(c3, 1);                                                                             \
        d3 = c2 ^ ROTL64(c4, 1);                                                                             \
        d4 = c3 ^ ROTL64(c0, 1);                                                                             \
        b0 = (A##00 ^ d0);                                                                                   \
        b1 = ROTL64(A##06 ^ d1, 44);                                                                         \
        b2 = ROTL64(A##12 ^ d2, 43);                                                                         \
        b3 = ROTL64(A##18 ^ d3, 21);                                                                         \
        b4 = ROTL64(A##24 ^ d4, 14);                                                                         \
        E##00 = b0 ^ (b1 | b2) ^ (rc);                                                                       \
        E##01 = b1 ^ (~b2 | b3);                                                                             \
        E##02 = b2 ^ (b3 & b4);                                                                              \
        E##03 = b3 ^ (b4 | b0);                                                                              \
        E##04 = b4 ^ (b0 & b1);                                                                              \
        b0 = ROTL64(A##03 ^ d3, 28);                                                                         \
        b1 = ROTL64(A##09 ^ d4, 20);                                                                         \
        b2 = ROTL64(A##10 ^ d0, 3);                                                                          \
        b3 = ROTL64(A##16 ^ d1, 45);                                                                         \
        b4 = ROTL64(A##22 ^ d2, 61);                                                                         \
        E##05 = b0 ^ (b1 | b2);                                                                              \
        E##06 = b1 ^ (b2 & b3);                                                                              \
        E##07 = b2 ^ (b3 | ~b4);                                                                             \
        E##08 = b3 ^ (b4 | b0);                                                                              \
        E##09 = b4 ^ (b0 & b1);                                                                              \
        b0 = ROTL64(A##01 ^ d1, 1);                                                                          \
        b1 = ROTL64(A##07 ^ d2, 6);                                                                          \
        b2 = ROTL64(A##13 ^ d3, 25);                                                                         \
        b3 = ROTL64(A##19 ^ d4, 8);                                                                          \
        b4 = ROTL64(A##20 ^ d0, 18);                                                                         \
        E##10 = b0 ^ (b1 | b2);                                                                              \
        E##11 = b1 ^ (b2 & b3);                                                                              \
        E##12 = b2 ^ (~b3 & b4);                                                                             \
        E##13 = ~b3 ^ (b4 | b0);                                                                             \
        E##14 = b4 ^ (b0 & b1);                                                                              \
        b0 = ROTL64(A##04 ^ d4, 27);                                                                         \
        b1 = ROTL64(A##05 ^ d0, 36);                                                                         \
        b2 = ROTL64(A##11 ^ d1, 10);                                                                         \
        b3 = ROTL64(A##17 ^ d2, 15);                                                                         \
        b4 = ROTL64(A##23 ^ d3, 56);                                                                         \
        E##15 = b0 ^ (b1 & b2);                                                                              \
        E##16 = b1 ^ (b2 | b3);                                                                              \
        E##17 = b2 ^ (~b3 | b4);                                                                             \
        E##18 = ~b3 ^ (b4 & b0);                                                                             \
        E##19 = b4 ^ (b0 | b1);                                                                              \
        b0 = ROTL64(A##02 ^ d2, 62);                                                                         \
        b1 = ROTL64(A##08 ^ d3, 55);                                                                         \
        b2 = ROTL64(A##14 ^ d4, 39);                                                                         \
        b3 = ROTL64(A##15 ^ d0, 41);                                                                         \
        b4 = ROTL64(A##21 ^ d1, 2);                                                                          \
        E##20 = b0 ^ (~b1 & b2);                                                                             \
        E##21 = ~b1 ^ (b2 | b3);                                                                             \
        E##22 = b2 ^ (b3 & b4);                                                                              \
        E##23 = b3 ^ (b4 | b0);                                                                              \
        E##24 = b4 ^ (b0 & b1);                                                                              \
    } while (0)

static uint64_t load64le(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

/* XORs `blocks` blocks of `lanes` lanes (9, 13, 17 or 18) into the state, permuting after each; the
 * state stays in locals from the first block to the last. A complemented lane takes the XOR as it
 * is: ~a ^ b = ~(a ^ b). */
static inline __attribute__((always_inline)) void keccak_absorb(uint64_t* s, const uint8_t* data,
                                                                size_t blocks, unsigned lanes)
{
    uint64_t a00, a01, a02, a03, a04, a05, a06, a07, a08, a09, a10, a11, a12, a13, a14, a15, a16, a17, a18,
        a19, a20, a21, a22, a23, a24;
    uint64_t e00, e01, e02, e03, e04, e05, e06, e07, e08, e09, e10, e11, e12, e13, e14, e15, e16, e17, e18,
        e19, e20, e21, e22, e23, e24;
    uint64_t b0, b1, b2, b3, b4, c0, c1, c2, c3, c4, d0, d1, d2, d3, d4;
    a00 = s[0];
    a01 = ~s[1];
    a02 = ~s[2];
    a03 = s[3];
    a04 = s[4];
    a05 = s[5];
    a06 = s[6];
    a07 = s[7];
    a08 = ~s[8];
    a09 = s[9];
    a10 = s[10];
    a11 = s[11];
    a12 = ~s[12];
    a13 = s[13];
    a14 = s[14];
    a15 = s[15];
    a16 = s[16];
    a17 = ~s[17];
    a18 = s[18];
    a19 = s[19];
    a20 = ~s[20];
    a21 = s[21];
    a22 = s[22];
    a23 = s[23];
    a24 = s[24];
    for (; blocks > 0; --blocks, data += 8 * lanes) {
        a00 ^= load64le(data);
        a01 ^= load64le(data + 8);
        a02 ^= load64le(data + 16);
        a03 ^= load64le(data + 24);
        a04 ^= load64le(data + 32);
        a05 ^= load64le(data + 40);
        a06 ^= load64le(data + 48);
        a07 ^= load64le(data + 56);
        a08 ^= load64le(data + 64);
        if (lanes > 9) {
            a09 ^= load64le(data + 72);
            a10 ^= load64le(data + 80);
            a11 ^= load64le(data + 88);
            a12 ^= load64le(data + 96);
        }
        if (lanes > 13) {
            a13 ^= load64le(data + 104);
            a14 ^= load64le(data + 112);
            a15 ^= load64le(data + 120);
            a16 ^= load64le(data + 128);
        }
        if (lanes > 17) {
            a17 ^= load64le(data + 136);
        }
        for (int round = 0; round < 24; round += 2) {
            KECCAK_ROUND(a, e, ROUND_CONSTANTS[round]);
            KECCAK_ROUND(e, a, ROUND_CONSTANTS[round + 1]);
        }
    }
    s[0] = a00;
    s[1] = ~a01;
    s[2] = ~a02;
    s[3] = a03;
    s[4] = a04;
    s[5] = a05;
    s[6] = a06;
    s[7] = a07;
    s[8] = ~a08;
    s[9] = a09;
    s[10] = a10;
    s[11] = a11;
    s[12] = ~a12;
    s[13] = a13;
    s[14] = a14;
    s[15] = a15;
    s[16] = a16;
    s[17] = ~a17;
    s[18] = a18;
    s[19] = a19;
    s[20] = ~a20;
    s[21] = a21;
    s[22] = a22;
    s[23] = a23;
    s[24] = a24;
}

static void absorb_portable(uint64_t* s, const uint8_t* data, size_t blocks, unsigned lanes)
{
    keccak_absorb(s, data, blocks, lanes);
}

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>

/* The same rounds where BMI1 and BMI2 give AND-NOT and rotations into a third register. */
__attribute__((target("bmi,bmi2"))) static void absorb_bmi(uint64_t* s, const uint8_t* data, size_t blocks,
                                                           unsigned lanes)
{
    keccak_absorb(s, data, blocks, lanes);
}

int sha3_bmi_available(void)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
        return 0;
    }
    return (b & (1u << 3)) != 0 && (b & (1u << 8)) != 0;
}

#else

static void absorb_bmi(uint64_t* s, const uint8_t* data, size_t blocks, unsigned lanes)
{
    keccak_absorb(s, data, blocks, lanes);
}

int sha3_bmi_available(void)
{
    return 0;
}

#endif

static cpu_choice bmi = CPU_CHOICE_INIT(sha3_bmi_available);

void sha3_force_portable(int portable)
{
    cpu_choice_force_portable(&bmi, portable);
}

int sha3_uses_bmi(void)
{
    return cpu_choice_extensions(&bmi);
}

/* XORs whole blocks into the state and permutes after each. */
static void absorb_blocks(sha3_ctx* ctx, const uint8_t* data, size_t blocks)
{
    if (cpu_choice_extensions(&bmi)) {
        absorb_bmi(ctx->state, data, blocks, ctx->rate / 64);
    } else {
        absorb_portable(ctx->state, data, blocks, ctx->rate / 64);
    }
}

static void absorb_block(sha3_ctx* ctx, const uint8_t* block)
{
    absorb_blocks(ctx, block, 1);
}

/* Absorbs len bits; the queue holds whole bytes on entry unless len is 0. */
static void absorb(sha3_ctx* ctx, const uint8_t* data, uint64_t len)
{
    uint64_t i = 0;
    while (i < len) {
        if (ctx->queued == 0 && len - i >= ctx->rate) {
            const uint64_t blocks = (len - i) / ctx->rate;
            absorb_blocks(ctx, data + i / 8, (size_t)blocks);
            i += blocks * ctx->rate;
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
