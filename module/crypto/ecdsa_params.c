/* ECDSA curve records (ANSI X9.62, SEC 2, FIPS 186). */
#include "module/crypto/ecdsa_params.h"

#include "module/crypto/int.h"
#include "module/crypto/vestra_api.h"

/* prime192v3 */
const ecdsa_params ECDSA_DEFAULT_PARAMS_1 = {
    ECDSA_PARAMS_MAGIC,
    3,
    /* a */
    {0xffffffffffffffffu, 0xfffffffffffffffeu, 0xfffffffffffffffcu, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* b */
    {0x22123dc2395a05cau, 0xa7423daeccc94760u, 0xa7d462256bd56916u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* p */
    {0xffffffffffffffffu, 0xfffffffffffffffeu, 0xffffffffffffffffu, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* order */
    {0xffffffffffffffffu, 0xffffffff7a62d031u, 0xc83f4294f640ec13u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* x */
    {0x7d29778100c65a1du, 0xa1783716588dce2bu, 0x8b4aee8e228f1896u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* y */
    {0x38a90f2263733733u, 0x4b49dcb66a6dc8f9u, 0x978aca7648a943b0u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* reserved */ {0},
    1,
};

/* prime192v1 */
const ecdsa_params ECDSA_DEFAULT_PARAMS_2 = {
    ECDSA_PARAMS_MAGIC,
    3,
    /* a */
    {0xffffffffffffffffu, 0xfffffffffffffffeu, 0xfffffffffffffffcu, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* b */
    {0x64210519e59c80e7u, 0x0fa7e9ab72243049u, 0xfeb8deecc146b9b1u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* p */
    {0xffffffffffffffffu, 0xfffffffffffffffeu, 0xffffffffffffffffu, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* order */
    {0xffffffffffffffffu, 0xffffffff99def836u, 0x146bc9b1b4d22831u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* x */
    {0x188da80eb03090f6u, 0x7cbf20eb43a18800u, 0xf4ff0afd82ff1012u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* y */
    {0x07192b95ffc8da78u, 0x631011ed6b24cdd5u, 0x73f977a11e794811u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* reserved */ {0},
    1,
};

/* secp224r1 */
const ecdsa_params ECDSA_DEFAULT_PARAMS_3 = {
    ECDSA_PARAMS_MAGIC,
    4,
    /* a */
    {0x00000000ffffffffu, 0xffffffffffffffffu, 0xfffffffeffffffffu, 0xfffffffffffffffeu, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* b */
    {0x00000000b4050a85u, 0x0c04b3abf5413256u, 0x5044b0b7d7bfd8bau, 0x270b39432355ffb4u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* p */
    {0x00000000ffffffffu, 0xffffffffffffffffu, 0xffffffff00000000u, 0x0000000000000001u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* order */
    {0x00000000ffffffffu, 0xffffffffffffffffu, 0xffff16a2e0b8f03eu, 0x13dd29455c5c2a3du, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* x */
    {0x00000000b70e0cbdu, 0x6bb4bf7f321390b9u, 0x4a03c1d356c21122u, 0x343280d6115c1d21u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* y */
    {0x00000000bd376388u, 0xb5f723fb4c22dfe6u, 0xcd4375a05a074764u, 0x44d5819985007e34u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* reserved */ {0},
    1,
};

/* prime256v1 */
const ecdsa_params ECDSA_DEFAULT_PARAMS_4 = {
    ECDSA_PARAMS_MAGIC,
    4,
    /* a */
    {0xffffffff00000001u, 0x0000000000000000u, 0x00000000ffffffffu, 0xfffffffffffffffcu, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* b */
    {0x5ac635d8aa3a93e7u, 0xb3ebbd55769886bcu, 0x651d06b0cc53b0f6u, 0x3bce3c3e27d2604bu, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* p */
    {0xffffffff00000001u, 0x0000000000000000u, 0x00000000ffffffffu, 0xffffffffffffffffu, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* order */
    {0xffffffff00000000u, 0xffffffffffffffffu, 0xbce6faada7179e84u, 0xf3b9cac2fc632551u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* x */
    {0x6b17d1f2e12c4247u, 0xf8bce6e563a440f2u, 0x77037d812deb33a0u, 0xf4a13945d898c296u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* y */
    {0x4fe342e2fe1a7f9bu, 0x8ee7eb4a7c0f9e16u, 0x2bce33576b315eceu, 0xcbb6406837bf51f5u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* reserved */ {0},
    1,
};

/* secp384r1 */
const ecdsa_params ECDSA_DEFAULT_PARAMS_5 = {
    ECDSA_PARAMS_MAGIC,
    6,
    /* a */
    {0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xfffffffffffffffeu, 0xffffffff00000000u,
     0x00000000fffffffcu, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* b */
    {0xb3312fa7e23ee7e4u, 0x988e056be3f82d19u, 0x181d9c6efe814112u, 0x0314088f5013875au, 0xc656398d8a2ed19du,
     0x2a85c8edd3ec2aefu, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* p */
    {0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xfffffffffffffffeu, 0xffffffff00000000u,
     0x00000000ffffffffu, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* order */
    {0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xc7634d81f4372ddfu, 0x581a0db248b0a77au,
     0xecec196accc52973u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* x */
    {0xaa87ca22be8b0537u, 0x8eb1c71ef320ad74u, 0x6e1d3b628ba79b98u, 0x59f741e082542a38u, 0x5502f25dbf55296cu,
     0x3a545e3872760ab7u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* y */
    {0x3617de4a96262c6fu, 0x5d9e98bf9292dc29u, 0xf8f41dbd289a147cu, 0xe9da3113b5f0b8c0u, 0x0a60b1ce1d7e819du,
     0x7a431d7c90ea0e5fu, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u},
    /* reserved */ {0},
    1,
};

/* secp521r1 */
const ecdsa_params ECDSA_DEFAULT_PARAMS_6 = {
    ECDSA_PARAMS_MAGIC,
    9,
    /* a */
    {0x00000000000001ffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu,
     0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xfffffffffffffffcu},
    /* b */
    {0x0000000000000051u, 0x953eb9618e1c9a1fu, 0x929a21a0b68540eeu, 0xa2da725b99b315f3u, 0xb8b489918ef109e1u,
     0x56193951ec7e937bu, 0x1652c0bd3bb1bf07u, 0x3573df883d2c34f1u, 0xef451fd46b503f00u},
    /* p */
    {0x00000000000001ffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu,
     0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu},
    /* order */
    {0x00000000000001ffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xffffffffffffffffu, 0xfffffffffffffffau,
     0x51868783bf2f966bu, 0x7fcc0148f709a5d0u, 0x3bb5c9b8899c47aeu, 0xbb6fb71e91386409u},
    /* x */
    {0x00000000000000c6u, 0x858e06b70404e9cdu, 0x9e3ecb662395b442u, 0x9c648139053fb521u, 0xf828af606b4d3dbau,
     0xa14b5e77efe75928u, 0xfe1dc127a2ffa8deu, 0x3348b3c1856a429bu, 0xf97e7e31c2e5bd66u},
    /* y */
    {0x0000000000000118u, 0x39296a789a3bc004u, 0x5c8a5fb42c7d1bd9u, 0x98f54449579b4468u, 0x17afbd17273e662cu,
     0x97ee72995ef42640u, 0xc550b9013fad0761u, 0x353c7086a272c240u, 0x88be94769fd16650u},
    /* reserved */ {0},
    1,
};

uint32_t ecdsa_params_get(int32_t id, const ecdsa_params** record)
{
    static const ecdsa_params* const table[] = {
        &ECDSA_DEFAULT_PARAMS_1, &ECDSA_DEFAULT_PARAMS_2, &ECDSA_DEFAULT_PARAMS_3,
        &ECDSA_DEFAULT_PARAMS_4, &ECDSA_DEFAULT_PARAMS_5, &ECDSA_DEFAULT_PARAMS_6,
    };
    if (id < LIB_PARAM_ECDSA_PRIME192V3 || id > LIB_PARAM_ECDSA_P521)
        return VESTRA_E_PARAM;
    *record = table[id - LIB_PARAM_ECDSA_PRIME192V3];
    return VESTRA_OK;
}

uint32_t ec_dsa_params_get_sign_len(const ecdsa_params* record, int32_t* out)
{
    if (record == NULL || record->magic != ECDSA_PARAMS_MAGIC || record->valid != 1 || record->limbs < 3 ||
        record->limbs > ECDSA_MAX_LIMBS)
        return VESTRA_E_WRONG_CONTEXT;
    *out = 2 * ((int_bit_len(record->order, record->limbs) + 7) / 8);
    return VESTRA_OK;
}
