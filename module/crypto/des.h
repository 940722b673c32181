#ifndef VARDO_CRYPTO_DES_H
#define VARDO_CRYPTO_DES_H
/*
 * Triple DES with three keys (E_K3(D_K2(E_K1(x))), key K1 || K2 || K3 of 24 bytes; parity bits
 * are ignored, weak or repeated keys are not refused) as mode objects: ECB, CBC, CFB (64-bit
 * feedback), CTR (64-bit big-endian counter) and OFB, block length 8. One layout for every mode;
 * the magic tells the kinds apart. alloc returns null when memory is exhausted; free zeroises and
 * ignores null or foreign objects.
 *
 * Every object carries its chaining value, register, counter and unused key stream from one crypt
 * call to the next, so any split of a message gives the result of one call. Input and output may
 * be the same buffer.
 *
 * Status: VESTRA_E_WRONG_CONTEXT for a null or foreign object, an object never initialised, a null
 * key, IV or buffer, a negative length or a direction other than 0 or 1; VESTRA_E_BLOCK_LENGTH for
 * ECB/CBC data that is not whole blocks; VESTRA_E_OVERLAP for buffers that share bytes without
 * being the same. Length 0 does nothing and returns 0. Every argument is checked before anything
 * is written: a refused init leaves the object as it was.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TDES_BLOCK 8
#define TDES_KEY 24

typedef struct tdes_state tdes_state;

tdes_state* tdes_ecb_alloc(void);
tdes_state* tdes_cbc_alloc(void);
tdes_state* tdes_cfb_alloc(void);
tdes_state* tdes_ctr_alloc(void);
tdes_state* tdes_ofb_alloc(void);

/* Read 24 key bytes; direction 0 encrypts, 1 decrypts. */
uint32_t tdes_ecb_init(tdes_state* obj, const uint8_t* key, uint32_t direction);
/* Read 8 IV bytes. */
uint32_t tdes_cbc_init(tdes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t direction);
uint32_t tdes_cfb_init(tdes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t direction);
/* The IV is the first counter block. */
uint32_t tdes_ctr_init(tdes_state* obj, const uint8_t* iv, const uint8_t* key);
uint32_t tdes_ofb_init(tdes_state* obj, const uint8_t* iv, const uint8_t* key);

uint32_t tdes_ecb_crypt(tdes_state* obj, const uint8_t* in, uint8_t* out, int32_t length);
uint32_t tdes_cbc_crypt(tdes_state* obj, const uint8_t* in, uint8_t* out, int32_t length);
uint32_t tdes_cfb_crypt(tdes_state* obj, const uint8_t* in, uint8_t* out, int32_t length);
uint32_t tdes_ctr_crypt(tdes_state* obj, const uint8_t* in, uint8_t* out, int32_t length);
uint32_t tdes_ofb_crypt(tdes_state* obj, const uint8_t* in, uint8_t* out, int32_t length);

void tdes_ecb_free(tdes_state* obj);
void tdes_cbc_free(tdes_state* obj);
void tdes_cfb_free(tdes_state* obj);
void tdes_ctr_free(tdes_state* obj);
void tdes_ofb_free(tdes_state* obj);

#ifdef __cplusplus
}
#endif

#endif
