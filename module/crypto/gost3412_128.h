#ifndef VARDO_CRYPTO_GOST3412_128_H
#define VARDO_CRYPTO_GOST3412_128_H
/*
 * Kuznyechik (GOST R 34.12-2015, 128-bit block) and its mode objects of GOST R 34.13-2015: ECB,
 * CBC, CFB, CTR, OFB and the MAC. Keys are the 32 raw bytes, blocks byte strings with the most
 * significant byte first. alloc returns null when memory is exhausted; free zeroises and ignores
 * null or foreign objects. Lengths are 32-bit signed.
 *
 * Status: VESTRA_E_WRONG_CONTEXT for a null or foreign object, an object never initialised, a null
 * pointer or a bad IV length; VESTRA_E_BLOCK_LENGTH for ECB/CBC data that is not whole blocks
 * (length 0 included); VESTRA_E_OVERLAP for buffers that share bytes without being the same;
 * VESTRA_E_NO_MEMORY when the register copy cannot be allocated (the object is left as it was).
 * Stream modes accept any length, 0 included, and continue the stream in the next call. Every
 * refused init leaves the object as it was.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GOST3412_128_BLOCK 16

typedef struct gost3412_128_ecb gost3412_128_ecb;
typedef struct gost3412_128_cbc gost3412_128_cbc;
typedef struct gost3412_128_cfb gost3412_128_cfb;
typedef struct gost3412_128_ctr gost3412_128_ctr;
typedef struct gost3412_128_ofb gost3412_128_ofb;
typedef struct gost3412_128_mac gost3412_128_mac;

gost3412_128_ecb* gost3412_128_ecb_alloc(void);
gost3412_128_cbc* gost3412_128_cbc_alloc(void);
gost3412_128_cfb* gost3412_128_cfb_alloc(void);
gost3412_128_ctr* gost3412_128_ctr_alloc(void);
gost3412_128_ofb* gost3412_128_ofb_alloc(void);
gost3412_128_mac* gost3412_128_mac_alloc(void);

/* direction 0 encrypts, any other value decrypts. */
uint32_t gost3412_128_ecb_init(gost3412_128_ecb* obj, int32_t direction, const uint8_t* key);
/* m a positive multiple of 16. */
uint32_t gost3412_128_cbc_init(gost3412_128_cbc* obj, int32_t direction, const uint8_t* iv, int32_t m,
                               const uint8_t* key);
/* m >= 16. */
uint32_t gost3412_128_cfb_init(gost3412_128_cfb* obj, int32_t direction, const uint8_t* iv, int32_t m,
                               const uint8_t* key);
/* Reads 8 IV bytes: the counter starts as IV || 0000000000000000. */
uint32_t gost3412_128_ctr_init(gost3412_128_ctr* obj, const uint8_t* iv, const uint8_t* key);
/* m a positive multiple of 16. */
uint32_t gost3412_128_ofb_init(gost3412_128_ofb* obj, const uint8_t* iv, int32_t m, const uint8_t* key);
uint32_t gost3412_128_mac_init(gost3412_128_mac* obj, const uint8_t* key);

uint32_t gost3412_128_ecb_crypt(gost3412_128_ecb* obj, const uint8_t* in, uint8_t* out, int32_t length);
uint32_t gost3412_128_cbc_crypt(gost3412_128_cbc* obj, const uint8_t* in, uint8_t* out, int32_t length);
uint32_t gost3412_128_cfb_crypt(gost3412_128_cfb* obj, const uint8_t* in, uint8_t* out, int32_t length);
uint32_t gost3412_128_ctr_crypt(gost3412_128_ctr* obj, const uint8_t* in, uint8_t* out, int32_t length);
uint32_t gost3412_128_ofb_crypt(gost3412_128_ofb* obj, const uint8_t* in, uint8_t* out, int32_t length);

/* Length <= 0 does nothing. */
uint32_t gost3412_128_mac_update(gost3412_128_mac* obj, const uint8_t* data, int32_t length);
/* Takes in one full input buffer. */
void gost3412_128_mac_update_block(gost3412_128_mac* obj);
/* Writes 8 bytes; the message is not closed: a second dofinal gives the same value and a further
 * update continues the message. */
uint32_t gost3412_128_mac_dofinal(gost3412_128_mac* obj, uint8_t* out);

void gost3412_128_ecb_free(gost3412_128_ecb* obj);
void gost3412_128_cbc_free(gost3412_128_cbc* obj);
void gost3412_128_cfb_free(gost3412_128_cfb* obj);
void gost3412_128_ctr_free(gost3412_128_ctr* obj);
void gost3412_128_ofb_free(gost3412_128_ofb* obj);
void gost3412_128_mac_free(gost3412_128_mac* obj);

#ifdef __cplusplus
}
#endif

#endif
