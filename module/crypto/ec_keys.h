#ifndef VARDO_CRYPTO_EC_KEYS_H
#define VARDO_CRYPTO_EC_KEYS_H

/*
 * Public keys from private keys and the parity-byte point compression, for every curve family.
 * Values are big-endian strings of 8n bytes; the family files pass the record's values and check
 * its magic and valid word.
 */

#include <stdint.h>

#include "module/crypto/ec_opt_data.h"

#ifdef __cplusplus
extern "C" {
#endif

/* (x, y) = d * G; d of 8n bytes, 0 < d < q (else VESTRA_E_PRIVATE_KEY); VESTRA_E_NO_MEMORY when the
 * fixed-base table of a new curve cannot be built. */
uint32_t ec_public_by_private(const ec_curve_view* curve, const uint8_t* d, uint8_t* x_out, uint8_t* y_out);
/* out: parity of y (0 or 1), then x unchanged (1 + 8n bytes). */
uint32_t ec_compress_public_key(const ec_curve_view* curve, const uint8_t* x, const uint8_t* y, uint8_t* out);
/* x_out is written from `in` before the range and root checks. */
uint32_t ec_decompress_public_key(const ec_curve_view* curve, const uint8_t* in, uint8_t* x_out,
                                  uint8_t* y_out);

#ifdef __cplusplus
}
#endif

#endif
