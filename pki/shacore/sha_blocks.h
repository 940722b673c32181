#ifndef MORVANE_SHACORE_SHA_BLOCKS_H
#define MORVANE_SHACORE_SHA_BLOCKS_H
/* SHA-1, SHA-256 and SHA-512 compression over whole 64- or 128-byte blocks (plain C). The
 * dispatching forms run the x86 SHA extensions where the processor has them, else the portable
 * code; both give identical results. Pure functions of their arguments, no allocation. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The 64 SHA-256 round constants. */
extern const uint32_t SHA256_K[64];

/* The fastest form this processor runs (chosen on the first call). */
void sha1_blocks(uint32_t state[5], const uint8_t* data, size_t blocks);
void sha256_blocks(uint32_t state[8], const uint8_t* data, size_t blocks);
void sha512_blocks(uint64_t state[8], const uint8_t* data, size_t blocks);

void sha1_blocks_portable(uint32_t state[5], const uint8_t* data, size_t blocks);
void sha256_blocks_portable(uint32_t state[8], const uint8_t* data, size_t blocks);
void sha512_blocks_portable(uint64_t state[8], const uint8_t* data, size_t blocks);

/* 1 when the processor runs the SHA extensions (with SSSE3 and SSE4.1). */
int sha_extensions_available(void);
/* Only to be called when sha_extensions_available() is 1. */
void sha1_blocks_extensions(uint32_t state[5], const uint8_t* data, size_t blocks);
void sha256_blocks_extensions(uint32_t state[8], const uint8_t* data, size_t blocks);

/* For tests: 1 makes the dispatching forms run the portable code on any processor, 0 restores the
 * processor's choice. */
void sha_blocks_force_portable(int portable);
/* 1 when the dispatching forms run the SHA extensions now. */
int sha_blocks_use_extensions(void);

#ifdef __cplusplus
}
#endif

#endif
