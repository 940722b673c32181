#ifndef MORVANE_PKI_GOST3411_H
#define MORVANE_PKI_GOST3411_H
/* GOST R 34.11-94 hash over the GOST 28147-89 rounds (plain C). 256-bit values are 32-byte arrays,
 * byte 0 least significant (equally eight 32-bit or sixteen 16-bit words, least significant first). */

#include <stdint.h>

#include "pki/gost28147_params.h"
#include "pki/gostcore/gost3411_core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GOST3411_MAGIC 0x31313131u /* "1111" */
#define GOST3411_SIZE 32

typedef struct gost3411_ctx
{
    uint32_t magic;
    uint32_t tables[GOST28147_TABLE_WORDS];
    uint32_t length[8]; /* L: bits hashed so far */
    uint8_t start[GOST3411_SIZE];
    uint32_t sigma[8]; /* checksum */
    uint8_t hash[GOST3411_SIZE];
    uint8_t block[GOST3411_SIZE];
    uint32_t count; /* bytes held in block, 0 to 32 */
    uint32_t initialised;
} gost3411_ctx;

gost3411_ctx* digest_alloc(void);
/* Copies the tables and the 32-byte start vector and starts a message. */
uint32_t digest_init(gost3411_ctx* ctx, const gost28147_params* params, const uint8_t* start);
uint32_t digest_update(gost3411_ctx* ctx, const uint8_t* data, int len);
/* Writes the digest most significant byte first (H reversed) and starts a new message. */
uint32_t digest_dofinal(gost3411_ctx* ctx, uint8_t* out);
void digest_free(gost3411_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif
