#ifndef VARDO_CRYPTO_KDF_H
#define VARDO_CRYPTO_KDF_H
/*
 * Key derivation: the session-key derivations of ka_session_key (RFC 4357 over GOST R 34.11-94,
 * KDF_GOSTR3411_2012_256 and KDF_TREE of RFC 7836, the RFC 4357 KEK diversification), the two HMACs
 * they use, and PBKDF2. Derived keys join the key list with parameter 0 and usage counter 0.
 */

#include <stdint.h>

#include "module/crypto/vestra_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new key from a derived value by session_key_kind: kind 0 keeps the whole value as a generic
 * secret, the cipher kinds take the first 32, 24 or 16 bytes (VESTRA_E_PARAM when the value is
 * shorter); any other kind gives VESTRA_E_ALG. */
uint32_t get_session_key(const uint8_t* value, int32_t length, int32_t kind, key_handle* out);

/* Derives a new key of the given kind from a key of the key list by kdf_type (0..8, see
 * enum kdf_type); param is the S-box set (1..8) of kdf_type 1, 2 and 8, whose seed is the 8-byte
 * UKM for kdf_type 8. No key is added on failure. */
uint32_t ka_session_key(key_handle base, int32_t kdf_type, int32_t param, const uint8_t* seed,
                        int32_t seed_len, int32_t kind, key_handle* out);

/* GOST R 34.11-94 (S-box set param, zero start vector) of key || seed. Here and in the HMAC below
 * GOST R 34.11-94 digests are in the byte order of RFC 4357 (as the digest front end writes them). */
uint32_t kdf_2001_1(int32_t param, const uint8_t* key, int32_t key_len, const uint8_t* seed, int32_t seed_len,
                    uint8_t out[32]);
/* T = HMAC(key, seed); HMAC(first 32 bytes of the key, zero-padded, T || seed), HMAC GOST R 34.11-94. */
uint32_t kdf_2001_2(int32_t param, const uint8_t* key, int32_t key_len, const uint8_t* seed, int32_t seed_len,
                    uint8_t out[32]);
/* KDF_TREE_GOSTR3411_2012_256 with label 26 BD B8 78: bits / 256 blocks (bits a positive multiple
 * of 256) of HMAC-Streebog-256 over [i] (counter_len = 1..4 bytes) || label || 00 || seed || [bits]. */
uint32_t kdf_2012_tree(const uint8_t* key, int32_t key_len, int32_t bits, int32_t counter_len,
                       const uint8_t* seed, int32_t seed_len, uint8_t* out);
/* RFC 4357 section 6.5: eight GOST 28147-89 CFB encryptions of the key under itself, with IVs
 * from the UKM's bits. */
uint32_t crypto_pro_diversification(int32_t param, const uint8_t key[32], const uint8_t ukm[8],
                                    uint8_t out[32]);

/* HMAC over GOST R 34.11-94 (S-box set param, zero start vector, block 32 bytes), the HMAC engine's
 * hash id 8: a key over 32 bytes is replaced by its hash. */
uint32_t hmac_gostr3411(int32_t param, const uint8_t* key, int32_t key_len, const uint8_t* data,
                        int32_t data_len, uint8_t out[32]);
/* HMAC over GOST R 34.11-2012-256 (block 64 bytes); the key must be 32..64 bytes. */
uint32_t hmac256_gostr3411_2012(const uint8_t* key, int32_t key_len, const uint8_t* data, int32_t data_len,
                                uint8_t out[32]);

/* PBKDF2 (RFC 8018) with the HMAC of hash id 1..10 as PRF. A zero iteration count or output
 * length, or an empty salt: VESTRA_E_PARAM; an unknown hash id: VESTRA_E_ALG. */
uint32_t pkcs5_pbkdf2(int32_t hash_id, const uint8_t* password, int32_t password_len, const uint8_t* salt,
                      int32_t salt_len, uint8_t* out, int32_t out_len, int32_t iterations);

/* Key agreement over the host-side elliptic-curve cores (no exported function of the module reaches
 * them). Private keys are big-endian values of the key list, peer coordinates big-endian, the UKM
 * 8 bytes read as a big-endian number (zero counts as 1). */
/* Plain d * Q on curve 18..22: the 64-byte point (x || y) becomes a key of type 3. The private key
 * must be of type 2 (VESTRA_E_KEY_TYPE) and stored with this parameter (VESTRA_E_PARAM). */
uint32_t dh_gost3410ec(int32_t param, key_handle private_key, const uint8_t x[32], const uint8_t y[32],
                       key_handle* out);
/* VKO GOST R 34.10-2001 (RFC 4357 section 5.2): GOST R 34.11-94 (CryptoPro S-box set) of
 * (UKM * d) * Q, coordinates least significant byte first; the 32-byte KEK in the RFC's byte order
 * becomes a key of type 3. */
uint32_t dh_gost3410ec_rfc4357(int32_t param, key_handle private_key, const uint8_t x[32],
                               const uint8_t y[32], const uint8_t ukm[8], key_handle* out);
/* VKO GOST R 34.10-2012 on curve 24..30 with a private key of type 4; the 32- (wide 0) or 64-byte
 * (wide 1) result becomes a key of type 5. */
uint32_t dh_gost3410ec_2012_vko(int32_t param, key_handle private_key, const uint8_t x[64],
                                const uint8_t y[64], const uint8_t ukm[8], int32_t wide, key_handle* out);
/* By agreement id: 28 dh_gost3410ec, 29 dh_gost3410ec_rfc4357 (coordinates of 32 bytes, UKM of 8),
 * 30 and 31 dh_gost3410ec_2012_vko with 256- and 512-bit output (coordinates of 64 bytes, UKM of
 * 8); the curve is the private key's parameter. Other lengths VESTRA_E_PARAM, other ids VESTRA_E_ALG. */
uint32_t ka_dh(int32_t id, key_handle private_key, const uint8_t* x, int32_t x_len, const uint8_t* y,
               int32_t y_len, const uint8_t* ukm, int32_t ukm_len, key_handle* out);

#ifdef __cplusplus
}
#endif

#endif
