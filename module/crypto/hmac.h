#ifndef VARDO_CRYPTO_HMAC_H
#define VARDO_CRYPTO_HMAC_H
/*
 * HMAC (RFC 2104) over the library's hashes, by HMAC hash id: 1 MD2, 2 MD5, 3 SHA-1, 4 SHA-224,
 * 5 SHA-256, 6 SHA-384, 7 SHA-512, 8 GOST R 34.11-94 (zero start vector), 9 and 10 GOST R
 * 34.11-2012 with 256- and 512-bit output.
 *
 * Every digest enters and leaves in the byte order of the digest front end: GOST R 34.11-94 least
 * significant byte first as in RFC 4357, Streebog as it writes itself. After h_mac_dofinal the
 * state starts the next message under the same key.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct h_mac_state h_mac_state;

#define HMAC_MAX_DIGEST 64

/* A state with its magic set, not initialised; null when memory runs out. */
h_mac_state* h_mac_alloc(void);
/* Keys the state. sbox_set 1..8 selects the S-box set of hash id 8, 0 the CryptoPro set (7);
 * other ids ignore it. Wrong magic: VESTRA_E_WRONG_CONTEXT; unknown hash id: VESTRA_E_ALG; bad
 * S-box set or key length below 0: VESTRA_E_PARAM; VESTRA_E_NO_MEMORY. A failure leaves the state
 * not initialised. */
uint32_t h_mac_init(h_mac_state* state, int32_t hash_id, const uint8_t* key, int32_t key_len,
                    int32_t sbox_set);
/* VESTRA_E_WRONG_CONTEXT also for null data with len > 0. */
uint32_t h_mac_update(h_mac_state* state, const uint8_t* data, int32_t len);
/* Writes h_mac_len bytes. */
uint32_t h_mac_dofinal(h_mac_state* state, uint8_t* out);
uint32_t h_mac_len(const h_mac_state* state, int32_t* len);
/* Zeroises and releases; null or a foreign magic is left alone. */
void h_mac_free(h_mac_state* state);

#ifdef __cplusplus
}
#endif

#endif
