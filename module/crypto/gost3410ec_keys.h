#ifndef VARDO_CRYPTO_GOST3410EC_KEYS_H
#define VARDO_CRYPTO_GOST3410EC_KEYS_H

/*
 * GOST R 34.10-2001/2012 public keys from private keys and their compressed form (parity of y,
 * then x). Big-endian strings: 32 bytes per value on 256-bit curves, 64 on 512-bit curves;
 * compressed keys of 33 and 65 bytes.
 */

#include <stdint.h>

#include "module/crypto/gost3410ec_params.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t gost3410ec_get_public_by_private(const gost3410ec_params* record, const uint8_t* d, uint8_t* x_out,
                                          uint8_t* y_out);
uint32_t gost3410ec_compress_public_key(const gost3410ec_params* record, const uint8_t* x, const uint8_t* y,
                                        uint8_t* out);
uint32_t gost3410ec_decompress_public_key(const gost3410ec_params* record, const uint8_t* in, uint8_t* x_out,
                                          uint8_t* y_out);

uint32_t gost3410ec_2012_get_public_by_private(const gost3410ec_2012_params* record, const uint8_t* d,
                                               uint8_t* x_out, uint8_t* y_out);
uint32_t gost3410ec_2012_compress_public_key(const gost3410ec_2012_params* record, const uint8_t* x,
                                             const uint8_t* y, uint8_t* out);
uint32_t gost3410ec_2012_decompress_public_key(const gost3410ec_2012_params* record, const uint8_t* in,
                                               uint8_t* x_out, uint8_t* y_out);

#ifdef __cplusplus
}
#endif

#endif
