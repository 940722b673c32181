#ifndef VARDO_CRYPTO_GOST28147_H
#define VARDO_CRYPTO_GOST28147_H
/*
 * GOST 28147-89: electronic codebook, counter (gamma) mode, 64-bit cipher feedback and the 32-bit
 * MAC, each with optional CryptoPro key meshing (a new key after every 1024 bytes).
 *
 * S-box sets are the 128-byte sets of pki/gostcore/gost_sboxes.h, keys 32 bytes, IVs 8 bytes.
 * The eight named sets (SBOXS_DEFAULT_1..8, by address) share round tables expanded once per
 * process; any other set is expanded into a table of the state's own at init.
 * States are plain heap objects owned by the caller: alloc (null when memory is exhausted),
 * init, crypt (or update and dofinal), free. Every call checks the state's magic and, except
 * init, that it was initialised (VESTRA_E_WRONG_CONTEXT). An init that runs out of memory for
 * an own table returns VESTRA_E_NO_MEMORY and leaves the state not initialised.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct gost28147_ecb_state gost28147_ecb_state;
typedef struct gost28147_ctr_state gost28147_ctr_state;
typedef struct gost28147_cfb_state gost28147_cfb_state;
typedef struct gost28147_mac_state gost28147_mac_state;

/* The key meshing constant C (32 bytes). */
extern const uint8_t KEY_MESHING_C[32];

gost28147_ecb_state* gost28147_ecb_alloc(void);
/* direction 0 encrypts, 1 decrypts. */
uint32_t gost28147_ecb_init(gost28147_ecb_state* state, const uint8_t* sbox, int32_t direction,
                            const uint8_t* key);
/* length a multiple of 8 (VESTRA_E_BLOCK_LENGTH otherwise, nothing written). */
uint32_t gost28147_ecb_crypt(gost28147_ecb_state* state, const uint8_t* in, uint8_t* out, uint32_t length);
void gost28147_ecb_free(gost28147_ecb_state* state);

gost28147_ctr_state* gost28147_ctr_alloc(void);
uint32_t gost28147_ctr_init(gost28147_ctr_state* state, const uint8_t* sbox, const uint8_t* iv,
                            const uint8_t* key, int32_t meshing);
/* Encrypts and decrypts alike; any length; calls continue the stream. */
uint32_t gost28147_ctr_crypt(gost28147_ctr_state* state, const uint8_t* in, uint8_t* out, uint32_t length);
void gost28147_ctr_free(gost28147_ctr_state* state);

gost28147_cfb_state* gost28147_cfb_alloc(void);
uint32_t gost28147_cfb_init(gost28147_cfb_state* state, const uint8_t* sbox, int32_t direction,
                            const uint8_t* iv, const uint8_t* key, int32_t meshing);
uint32_t gost28147_cfb_crypt(gost28147_cfb_state* state, const uint8_t* in, uint8_t* out, uint32_t length);
void gost28147_cfb_free(gost28147_cfb_state* state);

gost28147_mac_state* gost28147_mac_alloc(void);
uint32_t gost28147_mac_init(gost28147_mac_state* state, const uint8_t* sbox, const uint8_t* key,
                            int32_t meshing);
uint32_t gost28147_mac_update(gost28147_mac_state* state, const uint8_t* data, uint32_t length);
/* Writes 4 bytes; the state then starts a new message under the key given at init. */
uint32_t gost28147_mac_dofinal(gost28147_mac_state* state, uint8_t* out);
void gost28147_mac_free(gost28147_mac_state* state);

#ifdef __cplusplus
}
#endif

#endif
