#ifndef VARDO_CRYPTO_AES_CORE_H
#define VARDO_CRYPTO_AES_CORE_H
/* AES over the key schedules of mbed TLS behind the library's own names (internal to the library;
 * the only file that knows mbed TLS's AES). Blocks run on the processor's AES instructions where it
 * has them, else through mbed TLS's block function; both give identical results. */

#include <mbedtls/aes.h>
#include <stddef.h>
#include <stdint.h>

/* Rounds, a pointer to the round keys inside the structure (never copy one) and the round keys. */
typedef mbedtls_aes_context aes_core;

#ifdef __cplusplus
extern "C" {
#endif

/* Encryption schedule of a key of 128, 192 or 256 bits (the caller checks the length). */
void aes_setkey_enc(aes_core* core, const uint8_t* key, uint32_t key_bits);
/* Decryption schedule of the equivalent inverse cipher; the encryption schedule it starts from is
 * built in a temporary and zeroised. */
void aes_setkey_dec(aes_core* core, const uint8_t* key, uint32_t key_bits);
/* `blocks` 16-byte blocks, each on its own; direction 0 encrypts (encryption schedule), 1 decrypts
 * (decryption schedule); out may be in. */
void aes_blocks_crypt(const aes_core* core, uint32_t direction, const uint8_t* in, uint8_t* out,
                      size_t blocks);

/* `blocks` successive encryptions of x (encryption schedule): block j of out is E^(j+1)(x); out does
 * not overlap x. */
void aes_encrypt_chain(const aes_core* core, const uint8_t* x, uint8_t* out, size_t blocks);

/* 1 when the processor has the AES instructions (and SSE2). */
int aes_instructions_available(void);
/* For tests: 1 makes aes_blocks_crypt use mbed TLS's block function on any processor, 0 restores the
 * processor's choice. */
void aes_core_force_portable(int portable);
/* 1 when aes_blocks_crypt runs the AES instructions now. */
int aes_core_uses_instructions(void);

#ifdef __cplusplus
}
#endif

#endif
