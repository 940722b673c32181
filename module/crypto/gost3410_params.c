/* GOST R 34.10-94 group records. */
#include "module/crypto/gost3410_params.h"

#include "module/crypto/vestra_api.h"

/* The 1024-bit group of id 10. */
const gost3410_params GOST3410_DEFAULT_PARAMS_2 = {
    GOST3410_PARAMS_MAGIC,
    /* p */
    {0xab8f37938356529eu, 0x871514c1f48c5cbcu, 0xe77b2f4fc9a2673au, 0xc2c1653da8984090u, 0xc0ac73775159a26bu,
     0xef59909d4c984663u, 0x1270e16653a62346u, 0x68f2a52a01a39b92u, 0x1490e694c0f104b5u, 0x8d2e14970fccb478u,
     0xf98d01e975a1028bu, 0x9536d912de5236d2u, 0xdd2fc396b7715359u, 0x4d4178780e5f16f7u, 0x18471e2111c8ce64u,
     0xa7d7e196fa57142du},
    /* q */ {0xbcc02ca0ce4f0753u, 0xec16105ee5d530aau, 0x00d39f3171842ab2u, 0xc334a26b5f576e0fu},
    /* a */
    {0x3873bfe4a1ff0c45u, 0xba12c5785c62bf73u, 0xd7db6ad61f2be760u, 0xbc0ae2067da412c8u, 0xde2ec5b62b706b3au,
     0xcbd4773bdec6d9dbu, 0x1a90dd338b26bf60u, 0xb2c4c9f3e6b6652cu, 0x6d71be2ce08fad43u, 0x65a0f83a280eb582u,
     0xa89f6de5cb17330fu, 0xca0ae1cfb0ef4c1cu, 0x3bd51a495990aa71u, 0x39d804911a22fbe1u, 0x73533836cc15b4ecu,
     0x45ba11db033a0804u},
    1,
};

uint32_t gost3410_params_get(int32_t id, const gost3410_params** record)
{
    if (id != LIB_PARAM_GOST94_1024)
        return VESTRA_E_PARAM;
    *record = &GOST3410_DEFAULT_PARAMS_2;
    return VESTRA_OK;
}
