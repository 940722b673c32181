#ifndef VARDO_CRYPTO_KEY_WRAP_H
#define VARDO_CRYPTO_KEY_WRAP_H
/*
 * Key transport under GOST 28147-89: the 44-byte RFC 4357 key wrap (UKM || ECB-encrypted key ||
 * 4-byte MAC) of a key of the key list under a key-encryption key, with the KEK used unchanged,
 * diversified by the UKM (CryptoPro key wrap) or derived from it with KDF_GOSTR3411_2012_256; and a
 * password-protected blob of one key (n + 49 bytes) that the module layer does not reach.
 */

#include <stdint.h>

#include "module/crypto/vestra_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KEY_WRAP_BLOB_LEN 44
#define SECRET_BLOB_OVERHEAD 49

/* RFC 4357 section 6.1 on raw bytes; the KEK is already prepared. */
uint32_t gost28147_key_wrap(const uint8_t* sbox, const uint8_t kek[32], const uint8_t key[32],
                            const uint8_t ukm[8], uint8_t blob[KEY_WRAP_BLOB_LEN]);
/* VESTRA_E_WRAP_MAC when the MAC does not match; the key is then not written. */
uint32_t gost28147_key_unwrap(const uint8_t* sbox, const uint8_t kek[32],
                              const uint8_t blob[KEY_WRAP_BLOB_LEN], uint8_t key[32]);

/* kind: wrap_kind; param: S-box set 1..8; ukm of 8 bytes. *blob_len must be 44: otherwise it is
 * set to 44 and VESTRA_E_BUFFER returned. Wraps keys of types 1, 8, 11, 12 and 13 under a KEK of type 1. */
uint32_t key_wrap(int32_t kind, int32_t param, key_handle kek, key_handle key, const uint8_t* ukm,
                  int32_t ukm_len, uint8_t* blob, int32_t* blob_len);
/* Adds the unwrapped key with the given type (1, 8, 11, 12 or 13; a triple-DES key keeps 24 bytes),
 * parameter 0 and usage counter 0. */
uint32_t key_unwrap(int32_t kind, int32_t param, key_handle kek, const uint8_t* blob, int32_t blob_len,
                    int32_t type, key_handle* out);

/* Encryption and MAC keys of the password blob from the password and the 32-byte salt. */
uint32_t secret_generate_keys(const uint8_t* password, int32_t password_len, const uint8_t salt[32],
                              uint8_t enc_key[32], uint8_t mac_key[32]);
/* Without a blob buffer, *blob_len receives the length needed. */
uint32_t export_secret(key_handle key, const uint8_t* password, int32_t password_len, uint8_t* blob,
                       int32_t* blob_len);
uint32_t import_secret(const uint8_t* blob, int32_t blob_len, const uint8_t* password, int32_t password_len,
                       key_handle* out);

#ifdef __cplusplus
}
#endif

#endif
