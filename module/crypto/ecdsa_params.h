#ifndef VARDO_CRYPTO_ECDSA_PARAMS_H
#define VARDO_CRYPTO_ECDSA_PARAMS_H
/*
 * ECDSA curve records: every value in the first `limbs` limbs of a nine-limb field, the rest zero.
 */

#include <stdint.h>

#include "module/crypto/int.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ECDSA_PARAMS_MAGIC 0xb2b2b2b2u
#define ECDSA_MAX_LIMBS 9

typedef struct ecdsa_params
{
    uint64_t magic;
    int32_t limbs;
    uword_t a[ECDSA_MAX_LIMBS];
    uword_t b[ECDSA_MAX_LIMBS];
    uword_t p[ECDSA_MAX_LIMBS];
    uword_t order[ECDSA_MAX_LIMBS];
    uword_t x[ECDSA_MAX_LIMBS];
    uword_t y[ECDSA_MAX_LIMBS];
    uword_t reserved[ECDSA_MAX_LIMBS];
    uint64_t valid;
} ecdsa_params;

extern const ecdsa_params ECDSA_DEFAULT_PARAMS_1; /* 32: prime192v3 */
extern const ecdsa_params ECDSA_DEFAULT_PARAMS_2; /* 33: P-192 */
extern const ecdsa_params ECDSA_DEFAULT_PARAMS_3; /* 34: P-224 */
extern const ecdsa_params ECDSA_DEFAULT_PARAMS_4; /* 35: P-256 */
extern const ecdsa_params ECDSA_DEFAULT_PARAMS_5; /* 36: P-384 */
extern const ecdsa_params ECDSA_DEFAULT_PARAMS_6; /* 37: P-521 */

/* Record of id 32..37; VESTRA_E_PARAM for any other id. */
uint32_t ecdsa_params_get(int32_t id, const ecdsa_params** record);
/* 2 * ceil(bitlen(order) / 8) into *out; VESTRA_E_WRONG_CONTEXT for a bad record. */
uint32_t ec_dsa_params_get_sign_len(const ecdsa_params* record, int32_t* out);

#ifdef __cplusplus
}
#endif

#endif
