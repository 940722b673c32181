#ifndef VARDO_CRYPTO_SELFTEST_H
#define VARDO_CRYPTO_SELFTEST_H
/*
 * Known-answer self-tests of the library's algorithms, run in this order at module start-up; the
 * first failure stops the sequence. Each returns 0 when it passes and a non-zero value (a status
 * or 1 for a wrong result) when it fails; a state that cannot be allocated fails its test.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t selftest_gost28147(void);   /* 1: GOST 28147-89 ECB, S-box set 1 */
uint32_t selftest_gost3412(void);    /* 2: Kuznyechik ECB */
uint32_t selftest_aes(void);         /* 3: AES-256 ECB */
uint32_t selftest_tdes(void);        /* 4: triple DES CBC */
uint32_t selftest_gost3411_94(void); /* 5: GOST R 34.11-94, S-box set 1, non-zero start vector */
uint32_t selftest_gost3411_12(void); /* 6: Streebog-256 and -512 from one state */
uint32_t selftest_sha1(void);        /* 7 */
uint32_t selftest_sha2(void);        /* 8: SHA-224, -256, -384, -512 */
uint32_t selftest_sha3(void);        /* 9: SHA3-512 */
uint32_t selftest_ecdsa(void);       /* 10: ECDSA P-384 public key and verification */
uint32_t selftest_gost3410_01(void); /* 11: GOST R 34.10-2001 verification, test set */
uint32_t selftest_gost3410_12(void); /* 12: GOST R 34.10-2012 512-bit verification, test set */

typedef uint32_t (*selftest_fn)(void);

/* Test 1 over another S-box set: lets a corrupted set show that the test catches it. */
uint32_t selftest_gost28147_sbox(const uint8_t* sbox);

/* Runs tests in order until one fails; its number (1-based) goes to *failed (0 when all pass). */
uint32_t selftest_run_table(const selftest_fn* tests, size_t count, size_t* failed);
/* The twelve tests above. */
uint32_t selftest_run(size_t* failed);

#ifdef __cplusplus
}
#endif

#endif
