#ifndef VARDO_CRYPTO_ECDSA_KEYS_H
#define VARDO_CRYPTO_ECDSA_KEYS_H

/* ECDSA public key from a private key: d, x and y as 72-byte fields holding the big-endian value
   in their last 8n bytes; the leading output bytes are written as zero. */

#include <stdint.h>

#include "module/crypto/ecdsa_params.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t ec_dsa_get_public_by_private(const ecdsa_params* record, const uint8_t* d, uint8_t* x_out,
                                      uint8_t* y_out);

#ifdef __cplusplus
}
#endif

#endif
