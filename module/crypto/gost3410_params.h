#ifndef VARDO_CRYPTO_GOST3410_PARAMS_H
#define VARDO_CRYPTO_GOST3410_PARAMS_H
/*
 * GOST R 34.10-94 group records: prime p (16 limbs), prime q | p - 1 (4 limbs), a of order q.
 */

#include <stdint.h>

#include "module/crypto/int.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GOST3410_PARAMS_MAGIC 0x42424242u

typedef struct gost3410_params
{
    uint64_t magic;
    uword_t p[16];
    uword_t q[4];
    uword_t a[16];
    uint64_t valid;
} gost3410_params;

extern const gost3410_params GOST3410_DEFAULT_PARAMS_1; /* 9: test set, 512-bit p */
extern const gost3410_params GOST3410_DEFAULT_PARAMS_2; /* 10: the 1024-bit group */
extern const gost3410_params GOST3410_DEFAULT_PARAMS_3; /* 11: CryptoPro-A */
extern const gost3410_params GOST3410_DEFAULT_PARAMS_4; /* 12: CryptoPro-B */
extern const gost3410_params GOST3410_DEFAULT_PARAMS_5; /* 13: CryptoPro-C */
extern const gost3410_params GOST3410_DEFAULT_PARAMS_6; /* 14: CryptoPro-D */
extern const gost3410_params GOST3410_DEFAULT_PARAMS_7; /* 15: CryptoPro-XchA */
extern const gost3410_params GOST3410_DEFAULT_PARAMS_8; /* 16: CryptoPro-XchB */
extern const gost3410_params GOST3410_DEFAULT_PARAMS_9; /* 17: CryptoPro-XchC */

/* Record of a GOST R 34.10-94 id (9..17); VESTRA_E_PARAM for any other id. */
uint32_t gost3410_params_get(int32_t id, const gost3410_params** record);

#ifdef __cplusplus
}
#endif

#endif
