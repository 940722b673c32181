#ifndef VARDO_CRYPTO_GOST3411_H
#define VARDO_CRYPTO_GOST3411_H
/*
 * GOST R 34.11-94 with the caller's S-box set and start vector, over the shared GOST cores.
 * 256-bit values are 32 bytes, least significant byte first; the raw digest is written most
 * significant byte first.
 */

#include <stdint.h>

#include "pki/gostcore/gost_sboxes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct gost3411_ctx
{
    uint32_t magic;
    uint32_t tables[GOST28147_TABLE_WORDS]; /* expanded S-box set */
    uint32_t length[8];                     /* bits hashed in whole blocks */
    uint8_t start[32];                      /* start vector, kept for resets */
    uint32_t sum[8];                        /* control sum of the blocks */
    uint8_t h[32];                          /* chaining value */
    uint8_t buffer[32];
    int32_t buffered; /* 0..32 */
    int32_t initialised;
} gost3411_ctx;

/* A new state with its magic set, not initialised; null when memory runs out. */
gost3411_ctx* gost3411_alloc(void);
/* Expands the 128-byte S-box set, keeps the 32-byte start vector and starts a message. */
uint32_t gost3411_init(gost3411_ctx* ctx, const uint8_t* sbox, const uint8_t* start);
uint32_t gost3411_update(gost3411_ctx* ctx, const uint8_t* data, int32_t len);
/* Writes H most significant byte first (32 bytes) and starts a new message. */
uint32_t gost3411_dofinal(gost3411_ctx* ctx, uint8_t* out);
/* Zeroises and releases a state; null or a foreign magic is left alone. */
void gost3411_free(gost3411_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif
