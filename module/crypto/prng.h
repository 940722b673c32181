#ifndef VARDO_CRYPTO_PRNG_H
#define VARDO_CRYPTO_PRNG_H
/*
 * Deterministic random generator: from a seed of 32 to 48 bytes, a byte stream whose 32-byte
 * blocks are GOST R 34.11-2012-256 digests of a 512-bit counter (seed + 1, seed + 2, ...). Each
 * block must pass a bit test before any of it is handed out; ten failing blocks in a row end the
 * call with VESTRA_E_RNG_BIT_TEST. A state serves one thread at a time.
 *
 * Context form: csprng_alloc registers a seeded generator in the random-generator list and returns
 * its handle cell; csprng_next_bytes and csprng_free take that cell.
 */

#include <stdint.h>

#include "module/crypto/vestra_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct prng_state prng_state;

/* A new state with its magic and no hash state; null when memory runs out. */
prng_state* prng_alloc(void);
/* Seed length 32..48 (VESTRA_E_PARAM otherwise; the state then stays uninitialised). */
uint32_t prng_init(prng_state* state, const uint8_t* seed, int32_t seed_len);
/* A length of 0 or less writes nothing. On VESTRA_E_RNG_BIT_TEST the bytes written so far stay. */
uint32_t prng_next_bytes(prng_state* state, uint8_t* out, int32_t length);
/* Releases the hash state, zeroises and frees; null or a foreign magic is left alone. */
void prng_free(prng_state* state);

/* 1 when a 256-bit block passes the bit test: 101..155 ones, 101..154 changes between neighbour
 * bits, no run longer than 24 (a run still open at bit 255 is not counted). Bit k is bit k % 8 of
 * byte k / 8. */
int prng_block_passes(const uint8_t block[32]);

ctx_handle* csprng_alloc(const uint8_t* seed, int32_t seed_len);
uint32_t csprng_next_bytes(const ctx_handle* ctx, uint8_t* out, int32_t length);
void csprng_free(ctx_handle* ctx);

#ifdef __cplusplus
}
#endif

#endif
