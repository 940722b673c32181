#ifndef VARDO_CRYPTO_AES_CORE_H
#define VARDO_CRYPTO_AES_CORE_H
/* The AES block transform and key schedules of mbed TLS behind the library's own names (internal
 * to the library; the only file that knows mbed TLS's AES). */

#include <mbedtls/aes.h>
#include <stdint.h>

/* Rounds, a pointer to the round keys inside the structure (never copy one) and the round keys. */
typedef mbedtls_aes_context aes_core;

/* Encryption schedule of a key of 128, 192 or 256 bits (the caller checks the length). */
void aes_setkey_enc(aes_core* core, const uint8_t* key, uint32_t key_bits);
/* Decryption schedule of the equivalent inverse cipher; the encryption schedule it starts from is
 * built in a temporary and zeroised. */
void aes_setkey_dec(aes_core* core, const uint8_t* key, uint32_t key_bits);
/* One 16-byte block; direction 0 encrypts, 1 decrypts; out may be in. */
static inline void aes_block_crypt(aes_core* core, uint32_t direction, const uint8_t* in, uint8_t* out)
{
    (void)mbedtls_aes_crypt_ecb(core, direction ? MBEDTLS_AES_DECRYPT : MBEDTLS_AES_ENCRYPT, in, out);
}

#endif
