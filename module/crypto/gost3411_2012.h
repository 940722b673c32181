#ifndef VARDO_CRYPTO_GOST3411_2012_H
#define VARDO_CRYPTO_GOST3411_2012_H
/*
 * GOST R 34.11-2012 (Streebog) with 256- and 512-bit output. Every 512-bit value is held least
 * significant byte first, and so is the digest: read byte by byte it is the printed value reversed.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct gost3411_2012_ctx
{
    uint64_t n[8];     /* bit counter N */
    uint64_t iv[8];    /* start vector, restored after every final step */
    uint64_t sigma[8]; /* checksum */
    uint64_t h[8];     /* chaining value */
    uint8_t buffer[64];
    uint32_t magic;
    int32_t buffered; /* 0..63 between calls */
    int32_t ready;
    int32_t wide; /* 0: 256-bit output, 1: 512-bit */
} gost3411_2012_ctx;

/* A new context with its magic set, not ready; null when memory runs out. */
gost3411_2012_ctx* gost3411_2012_alloc(void);
/* wide 0: 256-bit output, 1: 512-bit; anything else or a wrong magic: VESTRA_E_WRONG_CONTEXT. */
uint32_t gost3411_2012_init(gost3411_2012_ctx* ctx, int32_t wide);
/* update and dofinal: null, a foreign magic or a context not initialised gets VESTRA_E_WRONG_CONTEXT. */
uint32_t gost3411_2012_update(gost3411_2012_ctx* ctx, const uint8_t* data, int32_t len);
/* Writes 32 or 64 bytes and resets the context for the next message of the same size. */
uint32_t gost3411_2012_dofinal(gost3411_2012_ctx* ctx, uint8_t* out);
/* Zeroises and releases a context; null or a foreign magic is left alone. */
void gost3411_2012_free(gost3411_2012_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif
