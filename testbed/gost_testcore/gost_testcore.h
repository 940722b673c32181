#ifndef GOST_TESTCORE_H
#define GOST_TESTCORE_H
/* GOST R 34.10 (2001, 2012) keys and signatures and GOST R 34.11 digests for the test stand-ins.
 * Integers are big-endian byte strings of the curve size (32 or 64 bytes): a private key d, a
 * public key X||Y, a signature r||s. A digest to sign is taken as a big-endian integer mod q (0
 * counts as 1), which is the little-endian reading of the conventional digest bytes. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum gtc_status {
    GTC_OK = 0,
    GTC_ERR_ARGS = 1,    /* bad sizes, out-of-range values, buffer too small */
    GTC_ERR_INVALID = 7, /* signature does not verify */
    GTC_ERR_UNKNOWN_PARAMS = 13,
    GTC_ERR_CRYPTO = 14 /* libcrypto or librhash failed */
} gtc_status;

#define GTC_MAX_SIZE 64

typedef struct gtc_curve gtc_curve;

/* By the CryptoCom parameter id: 12-16 CryptoPro A, B, C, XchA, XchB; 42-44 2012-512 A, B, C;
 * 51-54 2012-256 A-D. Others (11, P-256, included) give NULL. */
const gtc_curve* gtc_curve_by_id(int param_id);
/* By dotted OID, the ids' OIDs plus the test set 1.2.643.2.2.35.0; NULL when unknown. */
const gtc_curve* gtc_curve_by_oid(const char* oid);
/* Size in bytes of d, of each coordinate and of each signature half: 32 or 64. */
size_t gtc_curve_size(const gtc_curve* curve);
const char* gtc_curve_oid(const gtc_curve* curve);

/* X||Y of d * G; d must be in [1, q-1]. */
gtc_status gtc_public_key(const gtc_curve* curve, const uint8_t* d, uint8_t* xy);
/* A random d and its X||Y. */
gtc_status gtc_keygen(const gtc_curve* curve, uint8_t* d, uint8_t* xy);
/* r||s over the digest e (any length) with a random nonce. */
gtc_status gtc_sign(const gtc_curve* curve, const uint8_t* d, const uint8_t* e, size_t e_len, uint8_t* rs);
/* The same with the nonce k in [1, q-1], for published examples. */
gtc_status gtc_sign_with_nonce(const gtc_curve* curve, const uint8_t* d, const uint8_t* e, size_t e_len,
                               const uint8_t* k, uint8_t* rs);
/* X||Y of (cofactor * ukm * d mod q) * P, the point of the VKO agreement (RFC 7836), with ukm a
 * big-endian integer of any length (0 counts as 1) and P = peer_xy on the curve. */
gtc_status gtc_shared_point(const gtc_curve* curve, const uint8_t* d, const uint8_t* peer_xy, const uint8_t* ukm,
                            size_t ukm_len, uint8_t* xy);
/* GTC_OK when r||s is a valid signature of e under X||Y, else GTC_ERR_INVALID (or GTC_ERR_ARGS for a
 * point that is not on the curve). */
gtc_status gtc_verify(const gtc_curve* curve, const uint8_t* xy, const uint8_t* e, size_t e_len,
                      const uint8_t* rs);

typedef enum gtc_digest_id {
    GTC_GOST94_TEST = 1,      /* GOST R 34.11-94, hash test parameter set */
    GTC_GOST94_CRYPTOPRO = 2, /* GOST R 34.11-94, CryptoPro parameter set */
    GTC_STREEBOG_256 = 3,
    GTC_STREEBOG_512 = 4
} gtc_digest_id;

typedef struct gtc_digest gtc_digest;

/* Digests in their conventional byte order (as rhash and openssl print them). */
gtc_digest* gtc_digest_new(gtc_digest_id id);
size_t gtc_digest_size(gtc_digest_id id);
gtc_status gtc_digest_update(gtc_digest* digest, const uint8_t* data, size_t size);
/* Writes the digest (out has room for gtc_digest_size) and starts a new message. */
gtc_status gtc_digest_final(gtc_digest* digest, uint8_t* out);
void gtc_digest_free(gtc_digest* digest);
gtc_status gtc_digest_once(gtc_digest_id id, const uint8_t* data, size_t size, uint8_t* out);

typedef enum gtc_algorithm {
    GTC_GOST2001 = 1,     /* 1.2.643.2.2.19, 32-byte curves */
    GTC_GOST2012_256 = 2, /* 1.2.643.7.1.1.1.1, 32-byte curves */
    GTC_GOST2012_512 = 3  /* 1.2.643.7.1.1.1.2, 64-byte curves */
} gtc_algorithm;

/* DER PKCS#8 PrivateKeyInfo and SubjectPublicKeyInfo as OpenSSL's GOST engine reads them: the key
 * and point as little-endian OCTET STRINGs, parameters = (curve OID, digest OID). *size holds the
 * room of out and receives the length. */
gtc_status gtc_private_key_info(gtc_algorithm algorithm, const gtc_curve* curve, const uint8_t* d,
                                uint8_t* out, size_t* size);
gtc_status gtc_subject_public_key_info(gtc_algorithm algorithm, const gtc_curve* curve, const uint8_t* xy,
                                       uint8_t* out, size_t* size);

#ifdef __cplusplus
}
#endif

#endif
