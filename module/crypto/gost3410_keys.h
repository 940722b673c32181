#ifndef VARDO_CRYPTO_GOST3410_KEYS_H
#define VARDO_CRYPTO_GOST3410_KEYS_H

#include <stdint.h>

#include "module/crypto/gost3410_params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* y_out (128 bytes, big-endian) = a^x mod p for the 32-byte big-endian private key 0 < x < q. */
uint32_t gost3410_get_public_by_private(const gost3410_params* record, const uint8_t* x, uint8_t* y_out);

#ifdef __cplusplus
}
#endif

#endif
