#include "pki/gost28147_params.h"

#include <stdlib.h>

#include "pki/gostcore/gost28147_core.h"

static const uint8_t* const SBOX_SETS[8] = {SBOXS_DEFAULT_1, SBOXS_DEFAULT_2, SBOXS_DEFAULT_3,
                                            SBOXS_DEFAULT_4, SBOXS_DEFAULT_5, SBOXS_DEFAULT_6,
                                            SBOXS_DEFAULT_7, SBOXS_DEFAULT_8};

gost28147_params* gost28147_params_alloc(void)
{
    gost28147_params* params = (gost28147_params*)calloc(1, sizeof(gost28147_params));
    if (params != NULL) {
        params->magic = GOST28147_PARAMS_MAGIC;
        params->initialised = 0;
    }
    return params;
}

uint32_t gost28147_params_init_default(gost28147_params* params, gost28147_params_id_t id)
{
    if (params == NULL || params->magic != GOST28147_PARAMS_MAGIC) {
        return GOST_ERR_MAGIC;
    }
    if ((unsigned)id > 7u) {
        return GOST_ERR_PARAMS_ID;
    }
    sbox_expand(SBOX_SETS[id], params->tables);
    params->initialised = 1;
    return GOST_OK;
}

void gost28147_params_free(gost28147_params* params)
{
    if (params == NULL || params->magic != GOST28147_PARAMS_MAGIC) {
        return;
    }
    params->magic = 0;
    free(params);
}
