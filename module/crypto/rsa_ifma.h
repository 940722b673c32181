#ifndef VARDO_CRYPTO_RSA_IFMA_H
#define VARDO_CRYPTO_RSA_IFMA_H
/*
 * Two secret exponentiations modulo two 1024-bit moduli at once (an RSA-2048 key's primes) on the
 * processor's 52-bit multiply-add (AVX-512 IFMA on 256-bit vectors): numbers of twenty 52-bit limbs,
 * almost-Montgomery products (values below 2 m, R = 2^1040) that interleave the two moduli. Fixed
 * 5-bit windows, every table entry read at each step, no branch on a value, as mont_exp_secret.
 */

#include <stdint.h>

#include "module/crypto/rsa_mont.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the processor has the 52-bit multiply-add on 256-bit vectors and tests have not kept the
 * scalar code. */
int rsa_ifma_usable(void);
/* 1 keeps rsa_ifma_usable at 0 whatever the processor has (tests), 0 restores the processor's choice. */
void rsa_ifma_force_portable(int portable);

/* y1 = x1^d1 mod m1 and y2 = x2^d2 mod m2, plain values in and out (16 limbs, x < m), for contexts
 * of 16 limbs with R^2 ready; d1 and d2 read to bit d_bits - 1 (d_bits >= 1). Only when
 * rsa_ifma_usable() is 1. */
void rsa_ifma_exp2_1024(const mont_ctx* c1, uint64_t* y1, const uint64_t* x1, const uint64_t* d1,
                        const mont_ctx* c2, uint64_t* y2, const uint64_t* x2, const uint64_t* d2, uint32_t d_bits);

#ifdef __cplusplus
}
#endif

#endif
