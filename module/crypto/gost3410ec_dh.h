#ifndef VARDO_CRYPTO_GOST3410EC_DH_H
#define VARDO_CRYPTO_GOST3410EC_DH_H
/*
 * Elliptic-curve Diffie-Hellman on the GOST curves: d * Q for a private key d and a peer point Q,
 * all values big-endian (32-byte values on 256-bit records, 64-byte on 512-bit ones). The cores
 * write x then y; the other forms x only. A precomputation object, when given, must belong to the
 * record's family and, if it has a table, to the peer point. Peer points out of range, off the
 * curve or of small order (h * Q at infinity, h the cofactor): VESTRA_E_KA_INFINITY; d = 0 or
 * d >= q: VESTRA_E_PRIVATE_KEY.
 */

#include <stdint.h>

#include "module/crypto/gost3410ec_opt_data.h"
#include "module/crypto/gost3410ec_params.h"
#include "module/crypto/int.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t gost3410ec_dh_core(const gost3410ec_params* record, const gost3410ec_opt_data* obj, const uint8_t* d,
                            const uint8_t* x, const uint8_t* y, uint8_t out[64]);
uint32_t gost3410ec_opt_dh(const gost3410ec_params* record, const gost3410ec_opt_data* obj, const uint8_t* d,
                           const uint8_t* x, const uint8_t* y, uint8_t out[32]);
uint32_t gost3410ec_dh(const gost3410ec_params* record, const uint8_t* d, const uint8_t* x, const uint8_t* y,
                       uint8_t out[32]);
/* h = floor((p + 1 + 2 floor(sqrt(p))) / q) on 4-limb numbers. */
void gost3410ec_get_cofactor(const uword_t* p, const uword_t* q, uword_t* h);

#ifdef __cplusplus
}
#endif

#endif
