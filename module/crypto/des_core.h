#ifndef VARDO_CRYPTO_DES_CORE_H
#define VARDO_CRYPTO_DES_CORE_H
/* The DES key schedule and the triple-DES block transform of mbed TLS behind the library's own
 * names (internal to the library; the only file that knows mbed TLS's DES). Key bytes and blocks
 * are big-endian as FIPS 46-3 numbers bits; parity bits are ignored. */

#include <mbedtls/des.h>
#include <stdint.h>

/* Three DES schedules of 16 round-key pairs (96 words). */
typedef mbedtls_des3_context tdes_core;

/* The 16 round-key pairs of one 8-byte DES key. */
void des_setkey(uint32_t schedule[32], const uint8_t key[8]);
/* Both schedules of K1 || K2 || K3: encryption E_K1, D_K2, E_K3 and decryption D_K3, E_K2, D_K1. */
void tdes_set3key(uint32_t encrypt[96], uint32_t decrypt[96], const uint8_t key[24]);
/* Keep the one schedule; the other, built in a temporary, is zeroised. */
void tdes_set3key_enc(tdes_core* core, const uint8_t key[24]);
void tdes_set3key_dec(tdes_core* core, const uint8_t key[24]);
/* One 8-byte block with the core's schedule; out may be in. */
static inline void tdes_block_crypt(tdes_core* core, const uint8_t* in, uint8_t* out)
{
    (void)mbedtls_des3_crypt_ecb(core, in, out);
}

#endif
