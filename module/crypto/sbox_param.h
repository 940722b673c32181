#ifndef VARDO_CRYPTO_SBOX_PARAM_H
#define VARDO_CRYPTO_SBOX_PARAM_H
/* The GOST 28147-89 S-box set named by a lib_param of 1..8. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The 128-byte set, or null for a parameter outside 1..8. */
const uint8_t* sbox_of_param(int32_t param);

#ifdef __cplusplus
}
#endif

#endif
