#ifndef VARDO_CRYPTO_GOST3413_MODES_H
#define VARDO_CRYPTO_GOST3413_MODES_H
/*
 * The modes of GOST R 34.13-2015 over any block transform of n = 8 or 16 bytes (internal to the
 * library). Blocks are byte strings in the standard's order (first byte most significant). The
 * stream modes carry a partly used gamma block across calls; the callers check their arguments.
 */

#include <stdint.h>

#include <stddef.h>

#define GOST3413_MAX_BLOCK 16
/* Most key-stream blocks made at once in CTR. */
#define GOST3413_MAX_BATCH 8

/* `blocks` consecutive blocks through the object's key schedule, each on its own; out may be in.
 * A transform that runs several blocks side by side is fastest on long runs. */
typedef void (*gost3413_block_fn)(const void* keys, const uint8_t* in, uint8_t* out, size_t blocks);

/* ECB: length a multiple of n. */
void gost3413_ecb(gost3413_block_fn f, const void* keys, uint32_t n, const uint8_t* in, uint8_t* out,
                  uint32_t length);

/* CBC over a register of m bytes (a multiple of n); length a multiple of n. */
void gost3413_cbc(gost3413_block_fn f, const void* keys, uint32_t n, uint8_t* reg, uint32_t m, int decrypt,
                  const uint8_t* in, uint8_t* out, uint32_t length);
/* CFB with segments of s bytes (1 <= s <= n) over a register of m >= n bytes: each segment is the
 * first s bytes of E(MSB_n(R)) xor the input, and R = LSB_{m-s}(R) || the ciphertext segment. The
 * gamma buffer holds n bytes; *position == s means no gamma yet. */
void gost3413_cfb(gost3413_block_fn f, const void* keys, uint32_t s, uint8_t* reg, uint32_t m, uint8_t* gamma,
                  uint32_t* position, int decrypt, const uint8_t* in, uint8_t* out, uint32_t length);
/* OFB over a register of m bytes (a multiple of n). */
void gost3413_ofb(gost3413_block_fn f, const void* keys, uint32_t n, uint8_t* reg, uint32_t m, uint8_t* gamma,
                  uint32_t* position, const uint8_t* in, uint8_t* out, uint32_t length);
/* `blocks` successive encryptions of x: block j of out is E^(j+1)(x); out does not overlap x. */
typedef void (*gost3413_chain_fn)(const void* keys, const uint8_t* x, uint8_t* out, size_t blocks);
/* OFB with a register of one block (m = n) on a chaining transform: `batch` key-stream blocks per
 * call (1 .. GOST3413_MAX_BATCH) in the gamma buffer; *position == batch * n means none made yet. */
void gost3413_ofb_chained(gost3413_chain_fn chain, const void* keys, uint32_t n, uint32_t batch, uint8_t* reg,
                          uint8_t* gamma, uint32_t* position, const uint8_t* in, uint8_t* out,
                          uint32_t length);
/* CTR: counter of n bytes, incremented as one big-endian number after every gamma block. The gamma
 * buffer holds `batch` blocks (1 .. GOST3413_MAX_BATCH), made in one call of f; *position ==
 * batch * n means none made yet. */
void gost3413_ctr(gost3413_block_fn f, const void* keys, uint32_t n, uint32_t batch, uint8_t* counter,
                  uint8_t* gamma, uint32_t* position, const uint8_t* in, uint8_t* out, uint32_t length);

/* MAC (OMAC1 over the block transform). */
typedef struct
{
    uint32_t count; /* bytes in buffer */
    uint8_t k1[GOST3413_MAX_BLOCK];
    uint8_t k2[GOST3413_MAX_BLOCK];
    uint8_t c[GOST3413_MAX_BLOCK];
    uint8_t pending[GOST3413_MAX_BLOCK];
    uint8_t buffer[GOST3413_MAX_BLOCK];
    uint8_t final_block[GOST3413_MAX_BLOCK];
    uint32_t first; /* 1 until the first full block has arrived */
} gost3413_mac;

void gost3413_mac_init(gost3413_mac* mac, gost3413_block_fn f, const void* keys, uint32_t n);
/* Takes in one full buffer: it becomes the pending block, the previous pending block is chained. */
void gost3413_mac_update_block(gost3413_mac* mac, gost3413_block_fn f, const void* keys, uint32_t n);
void gost3413_mac_update(gost3413_mac* mac, gost3413_block_fn f, const void* keys, uint32_t n,
                         const uint8_t* data, uint32_t length);
/* Writes n/2 bytes; the message state is left as it was. */
void gost3413_mac_dofinal(gost3413_mac* mac, gost3413_block_fn f, const void* keys, uint32_t n, uint8_t* out);

#endif
