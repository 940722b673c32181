#ifndef VARDO_CRYPTO_AES_H
#define VARDO_CRYPTO_AES_H
/*
 * AES (FIPS 197, 128/192/256-bit keys) as mode objects: ECB, CBC, CFB (128-bit feedback, or 64-bit
 * after cfb64_aes_init), CTR (128-bit big-endian counter) and OFB, block length 16. One layout for every
 * mode; the magic tells the kinds apart. alloc returns null when memory is exhausted; free zeroises and
 * ignores null or foreign objects.
 *
 * Every object carries its chaining value, register, counter and unused key stream from one crypt
 * call to the next, so any split of a message gives the result of one call. Input and output may
 * be the same buffer.
 *
 * Status: VESTRA_E_WRONG_CONTEXT for a null or foreign object, an object never initialised, a null
 * key, IV or buffer, a negative length or a direction other than 0 or 1; VESTRA_E_KEY_TYPE for a
 * key of other than 16, 24 or 32 bytes; VESTRA_E_BLOCK_LENGTH for ECB/CBC data that is not whole
 * blocks; VESTRA_E_OVERLAP for buffers that share bytes without being the same. Length 0 does
 * nothing and returns 0. Every argument is checked before anything is written: a refused init
 * leaves the object as it was.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AES_BLOCK 16

typedef struct aes_state aes_state;

aes_state* ecb_aes_alloc(void);
aes_state* cbc_aes_alloc(void);
aes_state* cfb_aes_alloc(void);
aes_state* ctr_aes_alloc(void);
aes_state* ofb_aes_alloc(void);

/* direction 0 encrypts, 1 decrypts; key_length in bytes. */
uint32_t ecb_aes_init(aes_state* obj, const uint8_t* key, uint32_t key_length, uint32_t direction);
/* Read 16 IV bytes. */
uint32_t cbc_aes_init(aes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t key_length,
                      uint32_t direction);
uint32_t cfb_aes_init(aes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t key_length,
                      uint32_t direction);
/* A CFB object with 64-bit segments (CFB-64 of NIST SP 800-38A): each step encrypts the 16-byte
 * register, uses 8 bytes of it and shifts 8 ciphertext bytes in. */
uint32_t cfb64_aes_init(aes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t key_length,
                        uint32_t direction);
/* The IV is the first counter block. */
uint32_t ctr_aes_init(aes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t key_length);
uint32_t ofb_aes_init(aes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t key_length);

uint32_t ecb_aes_crypt(aes_state* obj, const uint8_t* in, uint8_t* out, int32_t length);
uint32_t cbc_aes_crypt(aes_state* obj, const uint8_t* in, uint8_t* out, int32_t length);
uint32_t cfb_aes_crypt(aes_state* obj, const uint8_t* in, uint8_t* out, int32_t length);
uint32_t ctr_aes_crypt(aes_state* obj, const uint8_t* in, uint8_t* out, int32_t length);
uint32_t ofb_aes_crypt(aes_state* obj, const uint8_t* in, uint8_t* out, int32_t length);

void ecb_aes_free(aes_state* obj);
void cbc_aes_free(aes_state* obj);
void cfb_aes_free(aes_state* obj);
void ctr_aes_free(aes_state* obj);
void ofb_aes_free(aes_state* obj);

#ifdef __cplusplus
}
#endif

#endif
