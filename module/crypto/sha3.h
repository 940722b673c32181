#ifndef VARDO_CRYPTO_SHA3_H
#define VARDO_CRYPTO_SHA3_H
/* SHA3-224, SHA3-256, SHA3-384 and SHA3-512 (FIPS 202): a Keccak sponge absorbing bit strings. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sha3_ctx
{
    uint64_t state[25]; /* lane (x, y) at x + 5y */
    uint8_t queue[192]; /* message bits not yet absorbed; bit k in byte k / 8 at bit k % 8 */
    uint32_t rate;      /* bits */
    uint32_t capacity;  /* bits */
    uint32_t queued;    /* bits in the queue */
    uint32_t out_bits;  /* 224, 256, 384 or 512 */
    int32_t squeezing;  /* set only inside the final step */
    uint32_t available; /* output bits of the current block not yet handed out */
} sha3_ctx;

/* An uninitialised context; null when memory runs out. */
sha3_ctx* sha_3_alloc(void);
/* 224, 256, 384 or 512 output bits; anything else: VESTRA_E_PARAM, context unchanged. The context
 * has no magic: a null one, or one never initialised, gets VESTRA_E_WRONG_CONTEXT from every call. */
uint32_t sha_3_init(sha3_ctx* ctx, uint32_t out_bits);
/* Absorbs count bytes; VESTRA_E_WRONG_CONTEXT after a partial byte or while squeezing. */
uint32_t sha_3_update(sha3_ctx* ctx, const uint8_t* data, uint64_t count);
/* Absorbs a bit string; a partial last byte holds its bits at the top and ends the message. */
uint32_t sha_3_update_bits(sha3_ctx* ctx, const uint8_t* data, uint64_t bits);
/* Writes out_bits / 8 bytes and starts a new message of the same size. */
uint32_t sha_3_dofinal(sha3_ctx* ctx, uint8_t* out);
void sha_3_free(sha3_ctx* ctx);

/* The permutation runs on BMI1 and BMI2 where the processor has them (1 from sha3_bmi_available),
 * else on plain x86-64 instructions; both give identical results. For tests: sha3_force_portable(1)
 * keeps to the plain form, 0 restores the processor's choice; sha3_uses_bmi tells the form now. */
int sha3_bmi_available(void);
void sha3_force_portable(int portable);
int sha3_uses_bmi(void);

#ifdef __cplusplus
}
#endif

#endif
