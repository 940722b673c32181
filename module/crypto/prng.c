/* Deterministic random generator over GOST R 34.11-2012-256. */
#include "module/crypto/prng.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/gost3411_2012.h"
#include "module/crypto/wrap_util.h"

#define PRNG_BLOCK 32
#define PRNG_TRIES 10
/* Status when the hash state cannot be allocated: the module layer's memory code. */
#define PRNG_E_HASH_MEMORY 0x90000002u

struct prng_state
{
    uint32_t magic;
    int32_t ready;
    uint64_t counter[8]; /* 512-bit counter, least significant word first */
    uint8_t block[PRNG_BLOCK];
    int32_t position; /* next unused byte of block; PRNG_BLOCK = used up */
    gost3411_2012_ctx* hash;
};

static int prng_valid(const prng_state* s)
{
    return s != NULL && s->magic == VESTRA_MAGIC(MAGIC_RNG_STREEBOG);
}

prng_state* prng_alloc(void)
{
    prng_state* s = (prng_state*)calloc(1, sizeof(*s));
    if (s != NULL) {
        s->magic = VESTRA_MAGIC(MAGIC_RNG_STREEBOG);
    }
    return s;
}

uint32_t prng_init(prng_state* s, const uint8_t* seed, int32_t seed_len)
{
    if (!prng_valid(s)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    gost3411_2012_free(s->hash);
    secure_set((uint8_t*)s + sizeof(s->magic), 0, sizeof(*s) - sizeof(s->magic));
    if (seed == NULL || seed_len < 32 || seed_len > 48) {
        return VESTRA_E_PARAM;
    }
    s->hash = gost3411_2012_alloc();
    if (s->hash == NULL) {
        return PRNG_E_HASH_MEMORY;
    }
    uint8_t bytes[64] = {0};
    memcpy(bytes, seed, (size_t)seed_len);
    for (int w = 0; w < 8; ++w) {
        uint64_t v = 0;
        for (int b = 7; b >= 0; --b) {
            v = (v << 8) | bytes[w * 8 + b];
        }
        s->counter[w] = v;
    }
    secure_set(bytes, 0, sizeof(bytes));
    s->position = PRNG_BLOCK;
    uint32_t rc = gost3411_2012_init(s->hash, 0);
    s->ready = rc == VESTRA_OK;
    return rc;
}

/* 256-bit values as four words, bit k of the block in bit k % 64 of word k / 64. */
static void shift_right_256(uint64_t* out, const uint64_t* in, unsigned r)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = (in[i] >> r) | (i < 3 ? in[i + 1] << (64 - r) : 0);
    }
}

/* Bit k set when bits k .. k + 24 of x are all set (bits past 255 count as clear). */
static void runs_of_25(uint64_t* out, const uint64_t* x)
{
    uint64_t a2[4], a4[4], a8[4], t[4];
    shift_right_256(t, x, 1);
    for (int i = 0; i < 4; ++i) {
        a2[i] = x[i] & t[i];
    }
    shift_right_256(t, a2, 2);
    for (int i = 0; i < 4; ++i) {
        a4[i] = a2[i] & t[i];
    }
    shift_right_256(t, a4, 4);
    for (int i = 0; i < 4; ++i) {
        a8[i] = a4[i] & t[i];
    }
    shift_right_256(t, a8, 8);
    for (int i = 0; i < 4; ++i) {
        out[i] = a8[i] & t[i]; /* 16 */
    }
    shift_right_256(t, a8, 16);
    for (int i = 0; i < 4; ++i) {
        out[i] &= t[i]; /* 24 */
    }
    shift_right_256(t, x, 24);
    for (int i = 0; i < 4; ++i) {
        out[i] &= t[i]; /* 25 */
    }
}

int prng_block_passes(const uint8_t block[32])
{
    uint64_t x[4], nx[4], changes_at[4], long_ones[4], long_zeros[4];
    for (int i = 0; i < 4; ++i) {
        uint64_t v = 0;
        for (int b = 7; b >= 0; --b) {
            v = (v << 8) | block[8 * i + b];
        }
        x[i] = v;
        nx[i] = ~v;
    }
    /* Bit k of changes_at: bits k and k + 1 differ (k < 255). */
    shift_right_256(changes_at, x, 1);
    int ones = 0, changes = 0, last_change = -1;
    for (int i = 0; i < 4; ++i) {
        changes_at[i] ^= x[i];
        if (i == 3) {
            changes_at[i] &= ~(1ull << 63);
        }
        ones += __builtin_popcountll(x[i]);
        changes += __builtin_popcountll(changes_at[i]);
        if (changes_at[i] != 0) {
            last_change = 64 * i + 63 - __builtin_clzll(changes_at[i]);
        }
    }
    if (ones < 101 || ones > 155 || changes < 101 || changes > 154) {
        return 0;
    }
    /* The run still open at bit 255 starts at last_change + 1 and is not counted: a run of 25
     * equal bits counts when it starts before that. */
    runs_of_25(long_ones, x);
    runs_of_25(long_zeros, nx);
    const int open_run = last_change + 1;
    for (int i = 0; i < 4; ++i) {
        const int below = open_run - 64 * i;
        const uint64_t counted = below >= 64 ? ~0ull : below <= 0 ? 0 : (1ull << below) - 1;
        if (((long_ones[i] | long_zeros[i]) & counted) != 0) {
            return 0;
        }
    }
    return 1;
}

/* Counter + 1, then digest it until a block passes the bit test. */
static uint32_t prng_refill(prng_state* s)
{
    for (int attempt = 0; attempt < PRNG_TRIES; ++attempt) {
        for (int w = 0; w < 8 && ++s->counter[w] == 0; ++w) {
        }
        uint8_t bytes[64];
        for (int w = 0; w < 8; ++w) {
            for (int b = 0; b < 8; ++b) {
                bytes[w * 8 + b] = (uint8_t)(s->counter[w] >> (8 * b));
            }
        }
        uint32_t rc = gost3411_2012_update(s->hash, bytes, 64);
        if (rc == VESTRA_OK) {
            rc = gost3411_2012_dofinal(s->hash, s->block);
        }
        secure_set(bytes, 0, sizeof(bytes));
        if (rc != VESTRA_OK) {
            return rc;
        }
        s->position = 0;
        if (prng_block_passes(s->block)) {
            return VESTRA_OK;
        }
    }
    s->position = PRNG_BLOCK;
    return VESTRA_E_RNG_BIT_TEST;
}

uint32_t prng_next_bytes(prng_state* s, uint8_t* out, int32_t length)
{
    if (!prng_valid(s) || !s->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (length <= 0) {
        return VESTRA_OK;
    }
    int32_t written = 0;
    while (written < length) {
        int32_t take = PRNG_BLOCK - s->position;
        if (take > length - written) {
            take = length - written;
        }
        memcpy(out + written, s->block + s->position, (size_t)take);
        written += take;
        s->position += take;
        if (s->position == PRNG_BLOCK) {
            uint32_t rc = prng_refill(s);
            if (rc != VESTRA_OK) {
                return rc;
            }
        }
    }
    return VESTRA_OK;
}

void prng_free(prng_state* s)
{
    if (!prng_valid(s)) {
        return;
    }
    gost3411_2012_free(s->hash);
    secure_set(s, 0, sizeof(*s));
    free(s);
}

static void prng_release(void* state)
{
    prng_free((prng_state*)state);
}

ctx_handle* csprng_alloc(const uint8_t* seed, int32_t seed_len)
{
    prng_state* s = prng_alloc();
    if (s == NULL) {
        return NULL;
    }
    if (prng_init(s, seed, seed_len) != VESTRA_OK) {
        prng_free(s);
        return NULL;
    }
    return ctx_alloc(CTX_RNG, s, prng_release);
}

uint32_t csprng_next_bytes(const ctx_handle* ctx, uint8_t* out, int32_t length)
{
    ctx_node* node = NULL;
    uint32_t rc = ctx_find(CTX_RNG, ctx, &node);
    return rc != VESTRA_OK ? rc : prng_next_bytes((prng_state*)node->state, out, length);
}

void csprng_free(ctx_handle* ctx)
{
    ctx_release(CTX_RNG, ctx, prng_release);
}
