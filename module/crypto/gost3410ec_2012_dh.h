#ifndef VARDO_CRYPTO_GOST3410EC_2012_DH_H
#define VARDO_CRYPTO_GOST3410EC_2012_DH_H
/* Diffie-Hellman on the 512-bit GOST curves; as gost3410ec_dh.h with 64-byte values. */

#include <stdint.h>

#include "module/crypto/gost3410ec_2012_opt_data.h"
#include "module/crypto/gost3410ec_params.h"
#include "module/crypto/int.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t gost3410ec_2012_dh_core(const gost3410ec_2012_params* record, const gost3410ec_2012_opt_data* obj,
                                 const uint8_t* d, const uint8_t* x, const uint8_t* y, uint8_t out[128]);
uint32_t gost3410ec_2012_opt_dh(const gost3410ec_2012_params* record, const gost3410ec_2012_opt_data* obj,
                                const uint8_t* d, const uint8_t* x, const uint8_t* y, uint8_t out[64]);
uint32_t gost3410ec_2012_dh(const gost3410ec_2012_params* record, const uint8_t* d, const uint8_t* x,
                            const uint8_t* y, uint8_t out[64]);
/* h = floor((p + 1 + 2 floor(sqrt(p))) / q) on 8-limb numbers. */
void gost3410ec_2012_get_cofactor(const uword_t* p, const uword_t* q, uword_t* h);

#ifdef __cplusplus
}
#endif

#endif
