#ifndef VARDO_CRYPTO_VKO_GOST3410EC_2012_H
#define VARDO_CRYPTO_VKO_GOST3410EC_2012_H
/*
 * VKO GOST R 34.10-2012 on 512-bit curve records: K = (UKM * d mod q) * Q, the digest of x || y
 * (each 64 bytes least significant byte first) with Streebog-256 or -512, written reversed. The
 * private key d and the peer point are big-endian 64-byte values; the UKM is 8 bytes read as one
 * big-endian number (VESTRA_E_PARAM for any other length), a UKM of zero counting as 1. K at
 * infinity: VESTRA_E_KA_INFINITY.
 */

#include <stdint.h>

#include "module/crypto/gost3410ec_2012_opt_data.h"
#include "module/crypto/gost3410ec_params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* wide 0: 32-byte key, 1: 64-byte key. */
uint32_t gost3410ec_shared_secret_core(const gost3410ec_2012_params* record,
                                       const gost3410ec_2012_opt_data* obj, const uint8_t* d,
                                       const uint8_t* x, const uint8_t* y, const uint8_t* ukm,
                                       int32_t ukm_len, int32_t wide, uint8_t* out);
uint32_t vko_gostr3410_2012_256_opt(const gost3410ec_2012_params* record, const gost3410ec_2012_opt_data* obj,
                                    const uint8_t* d, const uint8_t* x, const uint8_t* y, const uint8_t* ukm,
                                    int32_t ukm_len, uint8_t out[32]);
uint32_t vko_gostr3410_2012_512_opt(const gost3410ec_2012_params* record, const gost3410ec_2012_opt_data* obj,
                                    const uint8_t* d, const uint8_t* x, const uint8_t* y, const uint8_t* ukm,
                                    int32_t ukm_len, uint8_t out[64]);
uint32_t vko_gostr3410_2012_256(const gost3410ec_2012_params* record, const uint8_t* d, const uint8_t* x,
                                const uint8_t* y, const uint8_t* ukm, int32_t ukm_len, uint8_t out[32]);
uint32_t vko_gostr3410_2012_512(const gost3410ec_2012_params* record, const uint8_t* d, const uint8_t* x,
                                const uint8_t* y, const uint8_t* ukm, int32_t ukm_len, uint8_t out[64]);

#ifdef __cplusplus
}
#endif

#endif
