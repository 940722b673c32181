#ifndef VARDO_CRYPTO_ECDSA_OPT_DATA_H
#define VARDO_CRYPTO_ECDSA_OPT_DATA_H
/* Comb objects for the base point or a public key of an ECDSA curve record. */

#include <stdint.h>

#include "module/crypto/ec_opt_data.h"
#include "module/crypto/ecdsa_params.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef ec_opt_data ecdsa_opt_data;

/* (x, y): the record's n limbs each, normal form; a = 0 gives a header, else width a + 1. */
uint32_t ecdsa_opt_data_create(ecdsa_opt_data** out, const ecdsa_params* record, const uword_t* x,
                               const uword_t* y, int32_t a);
uint32_t ec_dsa_params_opt_data_create(ecdsa_opt_data** out, const ecdsa_params* record, int32_t a);
/* x, y: 72-byte fields whose last 8n bytes hold the big-endian value. */
uint32_t ec_dsa_publickey_opt_data_create(ecdsa_opt_data** out, const ecdsa_params* record, const uint8_t* x,
                                          const uint8_t* y, int32_t a);
void ec_dsa_opt_data_destroy(ecdsa_opt_data* obj);

#ifdef __cplusplus
}
#endif

#endif
