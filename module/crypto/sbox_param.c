/*
 * Maps a parameter to its S-box set by indexing an eight-entry table at param - 1; parameters
 * outside the test-to-TC26_Z range give null.
 */
#include "module/crypto/sbox_param.h"

#include <stddef.h>

#include "module/crypto/vestra_api.h"
#include "pki/gostcore/gost_sboxes.h"

const uint8_t* sbox_of_param(int32_t param)
{
    static const uint8_t* const SETS[8] = {
        SBOXS_DEFAULT_1, SBOXS_DEFAULT_2, SBOXS_DEFAULT_3, SBOXS_DEFAULT_4,
        SBOXS_DEFAULT_5, SBOXS_DEFAULT_6, SBOXS_DEFAULT_7, SBOXS_DEFAULT_8,
    };
    if (param < LIB_PARAM_SBOX_GOST3411_TEST || param > LIB_PARAM_SBOX_TC26_Z) {
        return NULL;
    }
    return SETS[param - 1];
}
