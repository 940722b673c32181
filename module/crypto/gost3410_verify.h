#ifndef VARDO_CRYPTO_GOST3410_VERIFY_H
#define VARDO_CRYPTO_GOST3410_VERIFY_H

/*
 * GOST R 34.10-94 signatures over the groups of gost3410_params.h. Big-endian byte strings:
 * public key y of 128 bytes (a 512-bit y in the last 64), hash 32 bytes, signature r' then s
 * (32 bytes each).
 */

#include <stdint.h>

#include "module/crypto/gfp.h"
#include "module/crypto/gost3410_params.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GOST3410_VERIFY_MAGIC 0x41414141u
#define GOST3410_KEY_BYTES 128

typedef struct gost3410_ctx
{
    uint32_t magic;
    gfp_ctx modulus; /* p, Montgomery form allowed */
    gfp_ctx order;   /* q, plain values */
    uword_t a[16];
    uword_t* a_table; /* 16 odd powers of a, stride GFP_MAX_LIMBS */
    uword_t* y_table;
    uint32_t key_loaded;
    uword_t p[16]; /* the group set up */
    uword_t q[4];
} gost3410_ctx;

gost3410_ctx* gost3410_alloc(void);
/* Any failure after the record checks leaves no key loaded; the tables stay allocated. */
uint32_t gost3410_init_verify(gost3410_ctx* ctx, const gost3410_params* record, const uint8_t* y);
uint32_t gost3410_verify(gost3410_ctx* ctx, const uint8_t* hash, const uint8_t* signature);
void gost3410_free(gost3410_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif
