#ifndef VARDO_CRYPTO_RSA_H
#define VARDO_CRYPTO_RSA_H
/*
 * RSA over the bignum module of mpi.h: a key state (modulus, public exponent, optional private
 * exponent), the raw operations, PKCS#1 v1.5 decryption, verification and signing, and RSAES-OAEP
 * decryption with an empty label (RFC 8017).
 *
 * Numbers and blocks are big-endian byte strings of exactly k bytes, k = (bits + 7) / 8. Hash ids
 * are the HMAC hash ids: 3 SHA-1, 4 SHA-224, 5 SHA-256, 6 SHA-384, 7 SHA-512; 0 in a PKCS#1 v1.5
 * signature is a raw value without DigestInfo. The exponentiations run on rsa_mont.h; the private
 * operation is blinded (see rsa_private and _rsa_set_crt).
 */

#include <stdint.h>

#include "module/crypto/mpi.h"
#include "module/crypto/rsa_mont.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RSA_MAX_BYTES 512

typedef struct rsa_state
{
    uint64_t magic; /* VESTRA_MAGIC(MAGIC_RSA) */
    uint64_t initialised;
    int32_t k;    /* modulus length in bytes */
    int32_t bits; /* modulus bit length */
    mpi N;
    mpi E;
    mpi D;  /* empty for a public-only state */
    mpi RR; /* unused: the Montgomery context of N holds R^2 mod N */
    uint32_t e;
    mont_ctx mn; /* of N; mn.n = 0 for an even modulus */
    /* Chinese remaindering, when _rsa_set_crt loaded the primes: p and q of `half` limbs each,
     * R^3 mod p and mod q, dP, dQ and qInv as limbs. */
    int32_t crt;
    uint32_t half;
    mont_ctx mp, mq;
    uint64_t rrr_p[MONT_MAX_LIMBS / 2], rrr_q[MONT_MAX_LIMBS / 2];
    uint64_t dp[MONT_MAX_LIMBS / 2], dq[MONT_MAX_LIMBS / 2], qinv[MONT_MAX_LIMBS / 2];
} rsa_state;

/* A state with its magic set and its integers initialised; null when memory runs out. */
rsa_state* _rsa_alloc(void);
/* Frees the integers, zeroises and releases the state; null or a foreign magic: nothing. */
void _rsa_free(rsa_state* state);
/* Loads N (k bytes, exactly bits bits, else VESTRA_E_PARAM), E = e and, when d is given, D
 * (k bytes). e < 3, no n or bits < 128: VESTRA_E_RSA_RANGE. Bignum failures return the bignum
 * module's own negative code. A failure after the first checks leaves the state zeroed and not
 * initialised. */
uint32_t _rsa_init(rsa_state* state, int32_t bits, uint32_t e, const uint8_t* d, const uint8_t* n);

/* Loads the primes p and q and, where given, dP, dQ and qInv (each len big-endian bytes); absent
 * ones are derived from D (none given and no D: VESTRA_E_RSA_RANGE). The private operation then
 * runs on the halves (exponents blinded with a fresh random multiple of p - 1 and q - 1) and checks
 * its result with E before writing it. Values that do not make a key of N and E (p q != N,
 * e dP != 1 mod p - 1, q qInv != 1 mod p, a value not below its modulus): VESTRA_E_PARAM. Primes
 * of different limb counts, or too short for N, leave the state on the plain exponentiation
 * (VESTRA_OK). A refused set of values leaves the state as it was; a bignum failure while loading
 * them (memory) leaves it on the plain exponentiation. */
uint32_t _rsa_set_crt(rsa_state* state, const uint8_t* p, const uint8_t* q, const uint8_t* dp,
                      const uint8_t* dq, const uint8_t* qinv, int32_t len);

/* Y = X^E mod N and Y = X^D mod N on k bytes. X >= N: VESTRA_E_RSA_RANGE. A bignum failure e gives
 * VESTRA_E_RSA_MPI_PUBLIC + e or VESTRA_E_RSA_MPI_PRIVATE + e (32-bit arithmetic). */
uint32_t rsa_public(rsa_state* state, const uint8_t* in, uint8_t* out);
uint32_t rsa_private(rsa_state* state, const uint8_t* in, uint8_t* out);
/* A CRT result that fails the check with E: nothing is written. */
#define RSA_E_CRT_CHECK (VESTRA_E_RSA_MPI_PRIVATE + (uint32_t)MPI_ERR_NOT_ACCEPTABLE)

/* PKCS#1 v1.5 decryption of k bytes. *len is the capacity of out on entry and the message length
 * on return. A malformed block (padding string shorter than 8 bytes, no separator, empty message,
 * wrong type bytes) gives VESTRA_E_RSA_PADDING, checked without data-dependent branches. A
 * message longer than the capacity (or a null out) gives VESTRA_E_BUFFER and leaves *len as it was. */
uint32_t rsa_pkcs1_v15_decrypt(rsa_state* state, const uint8_t* in, uint8_t* out, int32_t* len);
/* The same after the magic check (VESTRA_E_WRONG_CONTEXT). */
uint32_t _rsa_pkcs1_decrypt(rsa_state* state, const uint8_t* in, uint8_t* out, int32_t* len);

/* RSAES-OAEP decryption of k bytes with MGF1 and label hash of hash_id (3, 5, 6, 7). Unsupported
 * id: VESTRA_E_RSA_RANGE; k < 2 hLen + 2: VESTRA_E_BLOCK_LENGTH; Y != 0, wrong label hash, a
 * non-zero byte before the 0x01 separator or no separator: VESTRA_E_RSA_RANGE, checked without
 * data-dependent branches. A message longer than *len (or a null out) stores the needed length
 * and gives VESTRA_E_BUFFER. No magic check: the cipher front end passes only its own states. */
uint32_t _rsa_decrypt_oaep(rsa_state* state, int32_t hash_id, const uint8_t* in, uint8_t* out, int32_t* len);

/* PKCS#1 v1.5 signature verification of a k-byte signature over hash (hash_len bytes); 0 when
 * valid, VESTRA_E_SIGNATURE when the DigestInfo or hash differs, VESTRA_E_RSA_PADDING for a
 * block or DigestInfo of another kind. */
uint32_t rsa_pkcs1_v15_verify(rsa_state* state, int32_t hash_id, const uint8_t* hash, int32_t hash_len,
                              const uint8_t* sig);
uint32_t _rsa_pkcs1_verify(rsa_state* state, int32_t hash_id, const uint8_t* hash, int32_t hash_len,
                           const uint8_t* sig);

/* PKCS#1 v1.5 signature (SHA-1 DigestInfo with NULL parameters) into k bytes of out; a padding
 * string shorter than 8 bytes or an unknown id gives VESTRA_E_RSA_RANGE. */
uint32_t _rsa_pkcs1_v15_sign(rsa_state* state, int32_t hash_id, const uint8_t* hash, int32_t hash_len,
                             uint8_t* out);
uint32_t _rsa_pkcs1_sign(rsa_state* state, int32_t hash_id, const uint8_t* hash, int32_t hash_len,
                         uint8_t* out);

/* MGF1 with the hash of hash_id (3, 5, 6, 7): out (length bytes) = Hash(seed || C) for C = 0, 1, ...
 * VESTRA_E_ALG for another id. */
uint32_t mgf(int32_t hash_id, const uint8_t* seed, int32_t seed_len, uint8_t* out, int32_t length);
/* 20, 32, 48, 64 for ids 3, 5, 6, 7; 0 for every other id, SHA-224 included. */
int32_t get_hash_len(int32_t hash_id);
/* The hash of the empty label for ids 3, 5, 6, 7; null otherwise. */
const uint8_t* oaep_get_lhash(int32_t hash_id);

#ifdef __cplusplus
}
#endif

#endif
