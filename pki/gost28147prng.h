#ifndef MORVANE_PKI_GOST28147PRNG_H
#define MORVANE_PKI_GOST28147PRNG_H
/* Random generator on GOST 28147-89 counter mode with a bit test of every block (plain C). */

#include <stdint.h>

#include "pki/gost28147.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PRNG_MAGIC 0x11111111u
#define PRNG_SEED_SIZE 40 /* key (32 bytes), then synchro (8 bytes) */
#define PRNG_BLOCK_SIZE 32
#define PRNG_MAX_TRIES 5

typedef struct prng_ctx
{
    uint32_t magic;
    gost28147_ctr_ctx* counter;
    uint8_t block[PRNG_BLOCK_SIZE];
    uint32_t position; /* next block byte; 32 when the block is used up */
    uint32_t initialised;
} prng_ctx;

/* Record and counter context, or NULL (nothing left allocated). */
prng_ctx* prng_alloc(void);
/* Keys the generator from a 40-byte seed: GOST_OK, GOST_ERR_MAGIC, GOST_ERR_NO_MEMORY, or
 * GOST_ERR_BIT_TEST when the derived key fails the bit test (the generator is left as it was). */
uint32_t prng_init(prng_ctx* ctx, const uint8_t* seed);
/* n bytes; GOST_ERR_BIT_TEST after five failed blocks in a row, which disables the generator. */
uint32_t prng_next_bytes(prng_ctx* ctx, uint8_t* out, int n);
/* Accepted and ignored. */
uint32_t prng_update_seed(prng_ctx* ctx, const uint8_t* data, int len);
void prng_free(prng_ctx* ctx);

/* 1 when the 32-byte block passes: 101..155 one bits, 101..154 transitions, no run above 24 bits
 * ending before the last bit. */
int prng_bit_test(const uint8_t* block);

#ifdef __cplusplus
}
#endif

#endif
