#ifndef MORVANE_PKI_GOST28147_PARAMS_H
#define MORVANE_PKI_GOST28147_PARAMS_H
/* GOST 28147-89 S-box sets, key orders and the expanded-table parameter context (plain C). */

#include <stdint.h>

#include "pki/gostcore/gost_sboxes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes shared by the GOST 28147-89, GOST R 34.11-94 and random generator cores. */
#define GOST_OK 0u
#define GOST_ERR_NO_MEMORY 1u
#define GOST_ERR_MAGIC 2u
#define GOST_ERR_NOT_INITIALISED 3u
#define GOST_ERR_PARAMS_ID 4u
#define GOST_ERR_OVERLAP 17u
#define GOST_ERR_BIT_TEST 129u

typedef enum gost28147_params_id {
    GOST28147_PARAMS_HASH_TEST = 0,      /* id-GostR3411-94-TestParamSet */
    GOST28147_PARAMS_TEST = 1,           /* id-Gost28147-89-TestParamSet */
    GOST28147_PARAMS_CRYPTOPRO_A = 2,    /* id-Gost28147-89-CryptoPro-A-ParamSet */
    GOST28147_PARAMS_CRYPTOPRO_B = 3,    /* id-Gost28147-89-CryptoPro-B-ParamSet */
    GOST28147_PARAMS_CRYPTOPRO_C = 4,    /* id-Gost28147-89-CryptoPro-C-ParamSet */
    GOST28147_PARAMS_CRYPTOPRO_D = 5,    /* id-Gost28147-89-CryptoPro-D-ParamSet */
    GOST28147_PARAMS_HASH_CRYPTOPRO = 6, /* id-GostR3411-94-CryptoProParamSet */
    GOST28147_PARAMS_TC26_Z = 7          /* id-tc26-gost-28147-param-Z */
} gost28147_params_id_t;

#define GOST28147_PARAMS_MAGIC 0x21212121u /* "!!!!" */

typedef struct gost28147_params
{
    uint32_t magic;
    uint32_t tables[GOST28147_TABLE_WORDS]; /* four expanded round tables of 256 words */
    uint32_t initialised;
} gost28147_params;

/* New context (initialised 0), or NULL when memory is exhausted. */
gost28147_params* gost28147_params_alloc(void);
/* Expands the S-box set of the id: GOST_OK, GOST_ERR_MAGIC or GOST_ERR_PARAMS_ID (id above 7). */
uint32_t gost28147_params_init_default(gost28147_params* params, gost28147_params_id_t id);
/* Frees the context; ignores NULL and a wrong magic. */
void gost28147_params_free(gost28147_params* params);

#ifdef __cplusplus
}
#endif

#endif
