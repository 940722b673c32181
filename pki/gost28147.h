#ifndef MORVANE_PKI_GOST28147_H
#define MORVANE_PKI_GOST28147_H
/* GOST 28147-89 rounds, counter (gamma) mode and the 32-bit MAC (plain C). */

#include <stddef.h>
#include <stdint.h>

#include "pki/gost28147_params.h"
#include "pki/gostcore/gost28147_core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GOST28147_CTR_MAGIC 0x23232323u /* "####" */
#define GOST28147_MAC_MAGIC 0x25252525u /* "%%%%" */
#define GOST28147_GAMMA_SIZE 24

typedef struct gost28147_ctr_ctx
{
    uint32_t magic;
    uint32_t keys[32]; /* round keys in round order */
    uint32_t tables[GOST28147_TABLE_WORDS];
    uint32_t counter[6]; /* three counter blocks, each N3 then N4 */
    uint8_t gamma[GOST28147_GAMMA_SIZE];
    uint32_t position; /* next gamma byte, 0 to 24 */
    uint32_t initialised;
} gost28147_ctr_ctx;

typedef struct gost28147_mac_ctx
{
    uint32_t magic;
    uint32_t keys[16]; /* k0..k7 twice */
    uint32_t tables[GOST28147_TABLE_WORDS];
    uint32_t position; /* bytes of the current block absorbed, 0 to 7 */
    uint32_t state[2]; /* N1, N2 */
    uint32_t initialised;
} gost28147_mac_ctx;

/* Counter mode. */
gost28147_ctr_ctx* ctr_alloc(void);
void ctr_free(gost28147_ctr_ctx* ctx);
/* Keys the context from an 8-byte synchro and a 32-byte key; may re-key an initialised context. */
uint32_t ctr_init(gost28147_ctr_ctx* ctx, const gost28147_params* params, const uint8_t* synchro,
                  const uint8_t* key);
/* Encrypts or decrypts len bytes; in == out is allowed, other overlaps give GOST_ERR_OVERLAP. */
uint32_t ctr_crypt(gost28147_ctr_ctx* ctx, const uint8_t* in, uint8_t* out, int len);
/* Derives the next three counter blocks from the last one (counter[4], counter[5]). */
void ctr_inc_feed(uint32_t* counter);

/* MAC. */
gost28147_mac_ctx* mac_alloc(void);
void mac_free(gost28147_mac_ctx* ctx);
uint32_t mac_init(gost28147_mac_ctx* ctx, const gost28147_params* params, const uint8_t* key);
/* A length below 1 absorbs nothing. */
uint32_t mac_update(gost28147_mac_ctx* ctx, const uint8_t* data, int len);
/* Writes the 4-byte MAC and resets the state for the next message under the same key. */
uint32_t mac_dofinal(gost28147_mac_ctx* ctx, uint8_t* mac);

#ifdef __cplusplus
}
#endif

#endif
