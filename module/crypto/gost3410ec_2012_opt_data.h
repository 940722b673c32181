#ifndef VARDO_CRYPTO_GOST3410EC_2012_OPT_DATA_H
#define VARDO_CRYPTO_GOST3410EC_2012_OPT_DATA_H
/* Comb objects for the base point or a public key of a 8-limb GOST curve record. */

#include <stdint.h>

#include "module/crypto/ec_opt_data.h"
#include "module/crypto/gost3410ec_params.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef ec_opt_data gost3410ec_2012_opt_data;

/* (x, y): 8 limbs each, normal form; a = 0 gives a header without table, else width a + 1. */
uint32_t gost3410ec_2012_opt_data_create(gost3410ec_2012_opt_data** out, const gost3410ec_2012_params* record,
                                         const uword_t* x, const uword_t* y, int32_t a);
uint32_t gost3410ec_2012_params_opt_data_create(gost3410ec_2012_opt_data** out,
                                                const gost3410ec_2012_params* record, int32_t a);
/* x, y: big-endian, 64 bytes each; range and curve checks first. */
uint32_t gost3410ec_2012_publickey_opt_data_create(gost3410ec_2012_opt_data** out,
                                                   const gost3410ec_2012_params* record, const uint8_t* x,
                                                   const uint8_t* y, int32_t a);
/* Frees an object of this family; any other object is left alone. */
void gost3410ec_2012_opt_data_destroy(gost3410ec_2012_opt_data* obj);

#ifdef __cplusplus
}
#endif

#endif
