/* GOST R 34.10-2001 and 2012 curve records (RFC 4357, RFC 7836, GOST R 34.10-2012, SEC 2). */
#include "module/crypto/gost3410ec_params.h"

#include <stddef.h>

#include "module/crypto/vestra_api.h"

/* id-GostR3410-2001-TestParamSet */
const gost3410ec_params GOST3410EC_DEFAULT_PARAMS_1 = {
    GOST3410EC_PARAMS_MAGIC,
    /* p */ {0x8000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000431u},
    /* a */ {0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000007u},
    /* b */ {0x5fbff498aa938ce7u, 0x39b8e022fbafef40u, 0x563f6e6a3472fc2au, 0x514c0ce9dae23b7eu},
    /* q */ {0x8000000000000000u, 0x0000000000000001u, 0x50fe8a1892976154u, 0xc59cfc193accf5b3u},
    /* x */ {0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000002u},
    /* y */ {0x08e2a8a0e65147d4u, 0xbd6316030e16d19cu, 0x85c97f0a9ca26712u, 0x2b96abbcea7e8fc8u},
    1,
};

/* id-GostR3410-2001-CryptoPro-A-ParamSet */
const gost3410ec_params GOST3410EC_DEFAULT_PARAMS_2 = {
    GOST3410EC_PARAMS_MAGIC,
    /* p */ {0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xfffffffffffffd97u},
    /* a */ {0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xfffffffffffffd94u},
    /* b */ {0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x00000000000000a6u},
    /* q */ {0xffffffffffffffffu, 0xffffffffffffffffu, 0x6c611070995ad100u, 0x45841b09b761b893u},
    /* x */ {0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000001u},
    /* y */ {0x8d91e471e0989cdau, 0x27df505a453f2b76u, 0x35294f2ddf23e3b1u, 0x22acc99c9e9f1e14u},
    1,
};

/* id-GostR3410-2001-CryptoPro-B-ParamSet */
const gost3410ec_params GOST3410EC_DEFAULT_PARAMS_3 = {
    GOST3410EC_PARAMS_MAGIC,
    /* p */ {0x8000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000c99u},
    /* a */ {0x8000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000c96u},
    /* b */ {0x3e1af419a269a5f8u, 0x66a7d3c25c3df80au, 0xe979259373ff2b18u, 0x2f49d4ce7e1bbc8bu},
    /* q */ {0x8000000000000000u, 0x0000000000000001u, 0x5f700cfff1a624e5u, 0xe497161bcc8a198fu},
    /* x */ {0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000001u},
    /* y */ {0x3fa8124359f96680u, 0xb83d1c3eb2c070e5u, 0xc545c9858d03ecfbu, 0x744bf8d717717efcu},
    1,
};

/* id-GostR3410-2001-CryptoPro-C-ParamSet */
const gost3410ec_params GOST3410EC_DEFAULT_PARAMS_4 = {
    GOST3410EC_PARAMS_MAGIC,
    /* p */ {0x9b9f605f5a858107u, 0xab1ec85e6b41c8aau, 0xcf846e86789051d3u, 0x7998f7b9022d759bu},
    /* a */ {0x9b9f605f5a858107u, 0xab1ec85e6b41c8aau, 0xcf846e86789051d3u, 0x7998f7b9022d7598u},
    /* b */ {0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x000000000000805au},
    /* q */ {0x9b9f605f5a858107u, 0xab1ec85e6b41c8aau, 0x582ca3511eddfb74u, 0xf02f3a6598980bb9u},
    /* x */ {0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* y */ {0x41ece55743711a8cu, 0x3cbf3783cd08c0eeu, 0x4d4dc440d4641a8fu, 0x366e550dfdb3bb67u},
    1,
};

/* secp256r1 */
const gost3410ec_params GOST3410EC_DEFAULT_PARAMS_5 = {
    GOST3410EC_PARAMS_MAGIC,
    /* p */ {0xffffffff00000001u, 0x0000000000000000u, 0x00000000ffffffffu, 0xffffffffffffffffu},
    /* a */ {0xffffffff00000001u, 0x0000000000000000u, 0x00000000ffffffffu, 0xfffffffffffffffcu},
    /* b */ {0x5ac635d8aa3a93e7u, 0xb3ebbd55769886bcu, 0x651d06b0cc53b0f6u, 0x3bce3c3e27d2604bu},
    /* q */ {0xffffffff00000000u, 0xffffffffffffffffu, 0xbce6faada7179e84u, 0xf3b9cac2fc632551u},
    /* x */ {0x6b17d1f2e12c4247u, 0xf8bce6e563a440f2u, 0x77037d812deb33a0u, 0xf4a13945d898c296u},
    /* y */ {0x4fe342e2fe1a7f9bu, 0x8ee7eb4a7c0f9e16u, 0x2bce33576b315eceu, 0xcbb6406837bf51f5u},
    1,
};

/* id-tc26-gost-3410-12-256-paramSetA */
const gost3410ec_params GOST3410EC_DEFAULT_PARAMS_6 = {
    GOST3410EC_PARAMS_MAGIC,
    /* p */ {0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xfffffffffffffd97u},
    /* a */ {0xc2173f1513981673u, 0xaf4892c23035a27cu, 0xe25e2013bf95aa33u, 0xb22c656f277e7335u},
    /* b */ {0x295f9bae7428ed9cu, 0xcc20e7c359a9d41au, 0x22fccd9108e17bf7u, 0xba9337a6f8ae9513u},
    /* q */ {0x4000000000000000u, 0x0000000000000000u, 0x0fd8cddfc87b6635u, 0xc115af556c360c67u},
    /* x */ {0x91e38443a5e82c0du, 0x880923425712b2bbu, 0x658b9196932e02c7u, 0x8b2582fe742daa28u},
    /* y */ {0x32879423ab1a0375u, 0x895786c4bb46e956u, 0x5fde0b5344766740u, 0xaf268adb32322e5cu},
    1,
};

/* the GOST R 34.10-2012 512-bit example curve */
const gost3410ec_2012_params GOST3410EC_2012_DEFAULT_PARAMS_1 = {
    GOST3410EC_2012_PARAMS_MAGIC,
    /* p */
    {0x4531acd1fe0023c7u, 0x550d267b6b2fee80u, 0x922b14b2ffb90f04u, 0xd4eb7c09b5d2d15du, 0xf1d852741af4704au,
     0x0458047e80e4546du, 0x35b8336fac224dd8u, 0x1664bbf528be6373u},
    /* a */
    {0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000007u},
    /* b */
    {0x1cff0806a31116dau, 0x29d8cfa54e57eb74u, 0x8bc5f377e49400fdu, 0xd788b649eca1ac43u, 0x61834013b2ad7322u,
     0x480a89ca58e0cf74u, 0xbc9e540c2add6897u, 0xfad0a3084f302adcu},
    /* q */
    {0x4531acd1fe0023c7u, 0x550d267b6b2fee80u, 0x922b14b2ffb90f04u, 0xd4eb7c09b5d2d15du, 0xa82f2d7ecb1dbac7u,
     0x19905c5eecc423f1u, 0xd86e25edbe23c595u, 0xd644aaf187e6e6dfu},
    /* x */
    {0x24d19cc64572ee30u, 0xf396bf6ebbfd7a6cu, 0x5213b3b3d7057cc8u, 0x25f91093a68cd762u, 0xfd60611262cd838du,
     0xc6b60aa7eee804e2u, 0x8bc849977fac33b4u, 0xb530f1b120248a9au},
    /* y */
    {0x2bb312a43bd2ce6eu, 0x0d020613c857acddu, 0xcfbf061e91e5f2c3u, 0xf32447c259f39b2cu, 0x83ab156d77f1496bu,
     0xf7eb3351e1ee4e43u, 0xdc1a18b91b24640bu, 0x6dbb92cb1add371eu},
    1,
};

/* id-tc26-gost-3410-12-512-paramSetA */
const gost3410ec_2012_params GOST3410EC_2012_DEFAULT_PARAMS_2 = {
    GOST3410EC_2012_PARAMS_MAGIC,
    /* p */
    {0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu,
     0xffffffffffffffffu, 0xffffffffffffffffu, 0xfffffffffffffdc7u},
    /* a */
    {0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu,
     0xffffffffffffffffu, 0xffffffffffffffffu, 0xfffffffffffffdc4u},
    /* b */
    {0xe8c2505dedfc86ddu, 0xc1bd0b2b6667f1dau, 0x34b82574761cb0e8u, 0x79bd081cfd0b6265u, 0xee3cb090f30d2761u,
     0x4cb4574010da90ddu, 0x862ef9d4ebee4761u, 0x503190785a71c760u},
    /* q */
    {0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0x27e69532f48d8911u,
     0x6ff22b8d4e056060u, 0x9b4b38abfad2b85du, 0xcacdb1411f10b275u},
    /* x */
    {0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000003u},
    /* y */
    {0x7503cfe87a836ae3u, 0xa61b8816e25450e6u, 0xce5e1c93acf1abc1u, 0x778064fdcbefa921u, 0xdf1626be4fd036e9u,
     0x3d75e6a50e3a41e9u, 0x8028fe5fc235f5b8u, 0x89a589cb5215f2a4u},
    1,
};

/* id-tc26-gost-3410-12-512-paramSetB */
const gost3410ec_2012_params GOST3410EC_2012_DEFAULT_PARAMS_3 = {
    GOST3410EC_2012_PARAMS_MAGIC,
    /* p */
    {0x8000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x000000000000006fu},
    /* a */
    {0x8000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x000000000000006cu},
    /* b */
    {0x687d1b459dc84145u, 0x7e3e06cf6f5e2517u, 0xb97c7d614af138bcu, 0xbf85dc806c4b289fu, 0x3e965d2db1416d21u,
     0x7f8b276fad1ab69cu, 0x50f78bee1fa3106eu, 0xfb8ccbc7c5140116u},
    /* q */
    {0x8000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000001u, 0x49a1ec142565a545u,
     0xacfdb77bd9d40cfau, 0x8b996712101bea0eu, 0xc6346c54374f25bdu},
    /* x */
    {0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000002u},
    /* y */
    {0x1a8f7eda389b094cu, 0x2c071e3647a8940fu, 0x3c123b697578c213u, 0xbe6dd9e6c8ec7335u, 0xdcb228fd1edf4a39u,
     0x152cbcaaf8c03988u, 0x28041055f94ceeecu, 0x7e21340780fe41bdu},
    1,
};

/* id-tc26-gost-3410-12-512-paramSetC */
const gost3410ec_2012_params GOST3410EC_2012_DEFAULT_PARAMS_8 = {
    GOST3410EC_2012_PARAMS_MAGIC,
    /* p */
    {0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu,
     0xffffffffffffffffu, 0xffffffffffffffffu, 0xfffffffffffffdc7u},
    /* a */
    {0xdc9203e514a72187u, 0x5485a529d2c722fbu, 0x187bc8980eb86664u, 0x4de41c68e1430645u, 0x46e861c0e2c9edd9u,
     0x2ade71f46fcf50ffu, 0x2ad97f951fda9f2au, 0x2eb6546f39689bd3u},
    /* b */
    {0xb4c4ee28cebc6c2cu, 0x8ac12952cf37f16au, 0xc7efb6a9f69f4b57u, 0xffda2e4f0de5ade0u, 0x38cbc2fff719d2c1u,
     0x8de0284b8bfef3b5u, 0x2b8cc7a5f5bf0a3cu, 0x8d2319a5312557e1u},
    /* q */
    {0x3fffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xc98cdba46506ab00u,
     0x4c33a9ff5147502cu, 0xc8eda9e7a769a126u, 0x94623cef47f023edu},
    /* x */
    {0xe2e31edfc23de7bdu, 0xebe241ce593ef5deu, 0x2295b7a9cbaef021u, 0xd385f7074cea043au, 0xa27272a7ae602bf2u,
     0xa7b9033db9ed3610u, 0xc6fb85487eae97aau, 0xc5bc7928c1950148u},
    /* y */
    {0xf5ce40d95b5eb899u, 0xabbccff5911cb857u, 0x7939804d6527378bu, 0x8c108c3d2090ff9bu, 0xe18e2d33e3021ed2u,
     0xef32d85822423b63u, 0x04f726aa854bae07u, 0xd0396e9a9addc40fu},
    1,
};

uint32_t gost3410ec_params_get(int32_t id, const gost3410ec_params** record)
{
    static const gost3410ec_params* const table[] = {
        &GOST3410EC_DEFAULT_PARAMS_1, &GOST3410EC_DEFAULT_PARAMS_2, &GOST3410EC_DEFAULT_PARAMS_3,
        &GOST3410EC_DEFAULT_PARAMS_4, &GOST3410EC_DEFAULT_PARAMS_5, &GOST3410EC_DEFAULT_PARAMS_6,
    };
    if (id < LIB_PARAM_GOST2001_TEST || id > LIB_PARAM_TC26_256_A)
        return VESTRA_E_PARAM;
    *record = table[id - LIB_PARAM_GOST2001_TEST];
    return VESTRA_OK;
}

uint32_t gost3410ec_2012_params_get(int32_t id, const gost3410ec_2012_params** record)
{
    /* 27..30 were the 256-bit curves with the top bit of every 512-bit field set: not curves. */
    static const gost3410ec_2012_params* const table[] = {
        &GOST3410EC_2012_DEFAULT_PARAMS_1,
        &GOST3410EC_2012_DEFAULT_PARAMS_2,
        &GOST3410EC_2012_DEFAULT_PARAMS_3,
        NULL,
        NULL,
        NULL,
        NULL,
        &GOST3410EC_2012_DEFAULT_PARAMS_8,
    };
    if (id < LIB_PARAM_GOST2012_512_TEST || id > LIB_PARAM_TC26_512_C ||
        table[id - LIB_PARAM_GOST2012_512_TEST] == NULL)
        return VESTRA_E_PARAM;
    *record = table[id - LIB_PARAM_GOST2012_512_TEST];
    return VESTRA_OK;
}
