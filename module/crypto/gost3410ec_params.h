#ifndef VARDO_CRYPTO_GOST3410EC_PARAMS_H
#define VARDO_CRYPTO_GOST3410EC_PARAMS_H
/*
 * GOST R 34.10-2001/2012 curve records: y^2 = x^3 + a*x + b over GF(p), base point (x, y) of
 * prime order q. 256-bit records hold four limbs per value, 512-bit records eight.
 */

#include <stdint.h>

#include "module/crypto/int.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GOST3410EC_PARAMS_MAGIC 0x52525252u
#define GOST3410EC_2012_PARAMS_MAGIC 0x72727272u

typedef struct gost3410ec_params
{
    uint64_t magic;
    uword_t p[4];
    uword_t a[4];
    uword_t b[4];
    uword_t q[4];
    uword_t x[4];
    uword_t y[4];
    uint64_t valid;
} gost3410ec_params;

typedef struct gost3410ec_2012_params
{
    uint64_t magic;
    uword_t p[8];
    uword_t a[8];
    uword_t b[8];
    uword_t q[8];
    uword_t x[8];
    uword_t y[8];
    uint64_t valid;
} gost3410ec_2012_params;

extern const gost3410ec_params GOST3410EC_DEFAULT_PARAMS_1; /* 18: GOST R 34.10-2001 test set */
extern const gost3410ec_params GOST3410EC_DEFAULT_PARAMS_2; /* 19: CryptoPro-A (XchA) */
extern const gost3410ec_params GOST3410EC_DEFAULT_PARAMS_3; /* 20: CryptoPro-B */
extern const gost3410ec_params GOST3410EC_DEFAULT_PARAMS_4; /* 21: CryptoPro-C (XchB) */
extern const gost3410ec_params GOST3410EC_DEFAULT_PARAMS_5; /* 22: P-256 */
extern const gost3410ec_params GOST3410EC_DEFAULT_PARAMS_6; /* 23: TC26 256-A */

extern const gost3410ec_2012_params GOST3410EC_2012_DEFAULT_PARAMS_1; /* 24: 512-bit test set */
extern const gost3410ec_2012_params GOST3410EC_2012_DEFAULT_PARAMS_2; /* 25: TC26 512-A */
extern const gost3410ec_2012_params GOST3410EC_2012_DEFAULT_PARAMS_3; /* 26: TC26 512-B */
extern const gost3410ec_2012_params GOST3410EC_2012_DEFAULT_PARAMS_8; /* 31: TC26 512-C */

/* Record of a 256-bit (18..23) or 512-bit (24..26, 31) curve id; VESTRA_E_PARAM for any other id,
   27..30 included: those ids never named a curve. */
uint32_t gost3410ec_params_get(int32_t id, const gost3410ec_params** record);
uint32_t gost3410ec_2012_params_get(int32_t id, const gost3410ec_2012_params** record);

#ifdef __cplusplus
}
#endif

#endif
