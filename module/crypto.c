/* The mechanism table and the translation of mechanisms into the library's numbering. */
#include "module/crypto.h"

#include <stddef.h>
#include <string.h>

#include "module/crypto/vestra_api.h"
#include "module/object.h"

/* Flag pairs shared by many rows; a row carrying ENC_DEC passes mechanism_allows for CKF_ENCRYPT,
   for CKF_DECRYPT or for both together. */
#define ENC_DEC (CKF_ENCRYPT | CKF_DECRYPT)
#define SIGN_VERIFY (CKF_SIGN | CKF_VERIFY)
#define WRAP_UNWRAP (CKF_WRAP | CKF_UNWRAP)

/* The 105 rows fill indices 0 to 104 and the MECHANISM_END row sits at 105; sizes are in bits. The
   lookups stop at MECHANISM_COUNT and never read the terminator, and a row added without raising
   MECHANISM_COUNT makes the initializer too long for the array. */
const mechanism_entry mechanism_list[MECHANISM_COUNT + 1] = {
    {CKM_PKCS5_PBKD2, 168, 512, CKF_GENERATE},
    {CKM_DES3_KEY_GEN, 168, 168, CKF_GENERATE},
    {CKM_AES_KEY_GEN, 128, 256, CKF_GENERATE},
    {CKM_GOST28147_KEY_GEN, 256, 256, CKF_GENERATE},
    {CKM_MAGMA_KEY_GEN, 256, 256, CKF_GENERATE},
    {CKM_KUZNYECHIK_KEY_GEN, 256, 256, CKF_GENERATE},
    {CKM_GOST28147_CTR, 256, 256, ENC_DEC},
    {CKM_GOST28147_CFB, 256, 256, ENC_DEC},
    {CKM_GOST28147_MAC, 256, 256, SIGN_VERIFY},
    {CKM_GOST28147_KEY_WRAP, 256, 256, WRAP_UNWRAP},
    {CKM_GOST28147_KEY_WRAP_UKM, 256, 256, WRAP_UNWRAP},
    {CKM_GOST28147_CTR_ENC, 256, 256, CKF_ENCRYPT},
    {CKM_GOST28147_CFB_ENC, 256, 256, CKF_ENCRYPT},
    {CKM_GOST28147_CTR_DEC, 256, 256, CKF_DECRYPT},
    {CKM_GOST28147_CFB_DEC, 256, 256, CKF_DECRYPT},
    {CKM_MAGMA_CTR, 256, 256, ENC_DEC},
    {CKM_MAGMA_CFB, 256, 256, ENC_DEC},
    {CKM_MAGMA_OFB, 256, 256, ENC_DEC},
    {CKM_MAGMA_CBC, 256, 256, ENC_DEC},
    {CKM_MAGMA_MAC, 256, 256, SIGN_VERIFY},
    {CKM_MAGMA_CTR_MAC, 256, 256, ENC_DEC},
    {CKM_MAGMA_CTR_ENC, 256, 256, CKF_ENCRYPT},
    {CKM_MAGMA_CFB_ENC, 256, 256, CKF_ENCRYPT},
    {CKM_MAGMA_OFB_ENC, 256, 256, CKF_ENCRYPT},
    {CKM_MAGMA_CBC_ENC, 256, 256, CKF_ENCRYPT},
    {CKM_MAGMA_CTR_MAC_ENC, 256, 256, CKF_ENCRYPT},
    {CKM_MAGMA_CTR_DEC, 256, 256, CKF_DECRYPT},
    {CKM_MAGMA_CFB_DEC, 256, 256, CKF_DECRYPT},
    {CKM_MAGMA_OFB_DEC, 256, 256, CKF_DECRYPT},
    {CKM_MAGMA_CBC_DEC, 256, 256, CKF_DECRYPT},
    {CKM_MAGMA_CTR_MAC_DEC, 256, 256, CKF_DECRYPT},
    {CKM_KUZNYECHIK_CTR, 256, 256, ENC_DEC},
    {CKM_KUZNYECHIK_CFB, 256, 256, ENC_DEC},
    {CKM_KUZNYECHIK_OFB, 256, 256, ENC_DEC},
    {CKM_KUZNYECHIK_CBC, 256, 256, ENC_DEC},
    {CKM_KUZNYECHIK_MAC, 256, 256, SIGN_VERIFY},
    {CKM_KUZNYECHIK_CTR_MAC, 256, 256, ENC_DEC},
    {CKM_KUZNYECHIK_CTR_ENC, 256, 256, CKF_ENCRYPT},
    {CKM_KUZNYECHIK_CFB_ENC, 256, 256, CKF_ENCRYPT},
    {CKM_KUZNYECHIK_OFB_ENC, 256, 256, CKF_ENCRYPT},
    {CKM_KUZNYECHIK_CBC_ENC, 256, 256, CKF_ENCRYPT},
    {CKM_KUZNYECHIK_CTR_MAC_ENC, 256, 256, CKF_ENCRYPT},
    {CKM_KUZNYECHIK_CTR_DEC, 256, 256, CKF_DECRYPT},
    {CKM_KUZNYECHIK_CFB_DEC, 256, 256, CKF_DECRYPT},
    {CKM_KUZNYECHIK_OFB_DEC, 256, 256, CKF_DECRYPT},
    {CKM_KUZNYECHIK_CBC_DEC, 256, 256, CKF_DECRYPT},
    {CKM_KUZNYECHIK_CTR_MAC_DEC, 256, 256, CKF_DECRYPT},
    /* Keep: the AES rows announce 256 bits only, while is_key_size takes 16, 24 and 32 bytes. */
    {CKM_AES_ECB, 256, 256, ENC_DEC},
    {CKM_AES_CBC, 256, 256, ENC_DEC},
    {CKM_AES_CTR, 256, 256, ENC_DEC},
    {CKM_AES_CFB64, 256, 256, ENC_DEC},
    {CKM_AES_OFB, 256, 256, ENC_DEC},
    {CKM_DES3_ECB, 192, 192, ENC_DEC},
    {CKM_DES3_CBC, 192, 192, ENC_DEC},
    {CKM_GOSTR3411, 0, 0, CKF_DIGEST},
    {CKM_GOSTR3411_12_256, 0, 0, CKF_DIGEST},
    {CKM_GOSTR3411_12_512, 0, 0, CKF_DIGEST},
    {CKM_MD2, 0, 0, CKF_DIGEST},
    {CKM_MD5, 0, 0, CKF_DIGEST},
    {CKM_SHA_1, 0, 0, CKF_DIGEST},
    {CKM_SHA224, 0, 0, CKF_DIGEST},
    {CKM_SHA256, 0, 0, CKF_DIGEST},
    {CKM_SHA384, 0, 0, CKF_DIGEST},
    {CKM_SHA512, 0, 0, CKF_DIGEST},
    {CKM_GOSTR3411_HMAC, 0, 0, SIGN_VERIFY},
    {CKM_GOSTR3411_12_256_HMAC, 0, 0, SIGN_VERIFY},
    {CKM_GOSTR3411_12_512_HMAC, 0, 0, SIGN_VERIFY},
    {CKM_MD2_HMAC, 0, 0, SIGN_VERIFY},
    {CKM_MD5_HMAC, 0, 0, SIGN_VERIFY},
    {CKM_SHA_1_HMAC, 0, 0, SIGN_VERIFY},
    {CKM_SHA224_HMAC, 0, 0, SIGN_VERIFY},
    {CKM_SHA256_HMAC, 0, 0, SIGN_VERIFY},
    {CKM_SHA384_HMAC, 0, 0, SIGN_VERIFY},
    {CKM_SHA512_HMAC, 0, 0, SIGN_VERIFY},
    {CKM_ECDSA, 192, 521, CKF_VERIFY},
    {CKM_ECDSA_SHA1, 192, 521, CKF_VERIFY},
    {CKM_ECDSA_SHA224, 192, 521, CKF_VERIFY},
    {CKM_ECDSA_SHA256, 192, 521, CKF_VERIFY},
    {CKM_ECDSA_SHA384, 192, 521, CKF_VERIFY},
    {CKM_ECDSA_SHA512, 192, 521, CKF_VERIFY},
    /* The GOST signature rows repeat; a lookup finds the first of equal rows. */
    {CKM_GOSTR3410_KEY_PAIR_GEN, 256, 256, CKF_HW | CKF_GENERATE_KEY_PAIR},
    {CKM_GOSTR3410, 256, 256, CKF_HW | SIGN_VERIFY},
    {CKM_GOSTR3410_WITH_GOSTR3411, 256, 256, CKF_HW | SIGN_VERIFY},
    {CKM_GOSTR3410_KEY_PAIR_GEN, 256, 256, CKF_HW | CKF_GENERATE_KEY_PAIR},
    {CKM_GOSTR3410, 256, 256, CKF_HW | SIGN_VERIFY},
    {CKM_GOSTR3410_RESTRICTED_B, 256, 256, CKF_HW | CKF_SIGN},
    {CKM_GOSTR3410_RESTRICTED_A, 256, 256, CKF_HW | CKF_SIGN},
    {CKM_GOSTR3410_WITH_GOSTR3411, 256, 256, CKF_HW | SIGN_VERIFY},
    {CKM_GOSTR3410_512_KEY_PAIR_GEN, 512, 512, CKF_HW | CKF_GENERATE_KEY_PAIR},
    {CKM_GOSTR3410_512, 512, 512, CKF_HW | SIGN_VERIFY},
    {CKM_GOSTR3410_512_RESTRICTED_B, 512, 512, CKF_HW | CKF_SIGN},
    {CKM_GOSTR3410_512_RESTRICTED_A, 512, 512, CKF_HW | CKF_SIGN},
    {CKM_GOSTR3410_WITH_GOSTR3411_12_256, 256, 256, CKF_HW | SIGN_VERIFY},
    {CKM_GOSTR3410_WITH_GOSTR3411_12_512, 512, 512, CKF_HW | SIGN_VERIFY},
    {CKM_GOSTR3410_WITH_GOSTR3411_12_256, 256, 256, CKF_HW | SIGN_VERIFY},
    {CKM_GOSTR3410_WITH_GOSTR3411_12_512, 512, 512, CKF_HW | SIGN_VERIFY},
    {CKM_GOSTR3410_PUBLIC_KEY_DERIVE, 192, 521, CKF_DERIVE},
    {CKM_GOSTR3410_12_DERIVE, 0, 0, CKF_DERIVE},
    {CKM_KEY_TRANSPORT_SEND, 256, 512, CKF_DERIVE},
    {CKM_KEY_TRANSPORT_RECEIVE, 256, 512, CKF_DERIVE},
    {CKM_RSA_PKCS, 512, 2048, CKF_VERIFY},
    {CKM_SHA1_RSA_PKCS, 512, 2048, CKF_VERIFY},
    {CKM_SHA256_RSA_PKCS, 512, 2048, CKF_VERIFY},
    {CKM_SHA384_RSA_PKCS, 512, 2048, CKF_VERIFY},
    {CKM_SHA512_RSA_PKCS, 512, 2048, CKF_VERIFY},
    {MECHANISM_END, 0, 0, 0},
};

/* Returns the first row of a type, so for a repeated type such as CKM_GOSTR3410 the later
   duplicate is never returned; a type absent from the table gives NULL. */
const mechanism_entry* mechanism_find(CK_MECHANISM_TYPE type)
{
    for (size_t i = 0; i < MECHANISM_COUNT; ++i)
        if (mechanism_list[i].type == type)
            return &mechanism_list[i];
    return NULL;
}

/* Tests each row on its own, so all the bits must sit in one row, and a flag of 0 is true for any
   type in the table. For CKM_GOSTR3410_RESTRICTED_A, CKF_SIGN is allowed but CKF_SIGN | CKF_VERIFY
   is not. */
bool mechanism_allows(CK_MECHANISM_TYPE type, CK_FLAGS flag)
{
    for (size_t i = 0; i < MECHANISM_COUNT; ++i)
        if (mechanism_list[i].type == type && (mechanism_list[i].flags & flag) == flag)
            return true;
    return false;
}

/* ---- Parameter sets ------------------------------------------------------------------------- */

const uint8_t PRM_89_CPA[9] = {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1F, 0x01};
const uint8_t PRM_89_CPB[9] = {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1F, 0x02};
const uint8_t PRM_89_CPC[9] = {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1F, 0x03};
const uint8_t PRM_89_CPD[9] = {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1F, 0x04};
const uint8_t PRM_94_CPS[9] = {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1E, 0x01};
const uint8_t PRM_TK26_Z[11] = {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x05, 0x01, 0x01};
const uint8_t PRM_CPRO_A[9] = {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01};
const uint8_t PRM_CPRO_B[9] = {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x02};
const uint8_t PRM_CPRO_C[9] = {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x03};
const uint8_t PRM_256_A[11] = {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x01};
const uint8_t PRM_512_A[11] = {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x01};
const uint8_t PRM_512_B[11] = {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x02};
const uint8_t PRM_512_C[11] = {0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x03};
const uint8_t PRM_DSS_192[10] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x01};
const uint8_t PRM_DSS_224[7] = {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x21};
const uint8_t PRM_DSS_256[10] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
const uint8_t PRM_DSS_384[7] = {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x22};
const uint8_t PRM_DSS_521[7] = {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x23};

const uint8_t PUB_EXP_3[1] = {0x03};
/* Keep: the number 10001 (decimal), not 65537; its parameter id is LIB_PARAM_RSA_E10001. */
const uint8_t PUB_EXP_10001[2] = {0x27, 0x11};
const uint8_t PUB_EXP_65537[3] = {0x01, 0x00, 0x01};

/* ---- Translation ---------------------------------------------------------------------------- */

/* Length-dependent algorithms: resolved from the key length. */
#define ALG_AES (-1)
/* Like ALG_AES, a marker in the alg field that alg2lib replaces with a length-dependent id. */
#define ALG_RSA (-2)
/* KEYTYPE_AES is replaced by type2lib using the key length, while KEYTYPE_NONE is handed back
   unchanged as the header's -1; ALG_AES and KEYTYPE_NONE share the value -1 but live in different
   fields. */
#define KEYTYPE_AES (-3)
#define KEYTYPE_NONE (-1)

/* Accepted secret-value lengths. */
enum key_sizes {
    /* KS_NONE makes is_key_size false for every length. */
    KS_NONE = 0,
    KS_16 = 1 << 0,
    KS_24 = 1 << 1,
    KS_32 = 1 << 2,
    KS_64 = 1 << 3,
    KS_128 = 1 << 4,
    KS_144 = 1 << 5,
    /* KS_ANY makes is_key_size true for every length without consulting the other bits. */
    KS_ANY = 1 << 6,
    /* AES accepts 16, 24 or 32 bytes, which alg2lib and type2lib turn into the 128-, 192- and
       256-bit ids. */
    KS_AES = KS_16 | KS_24 | KS_32,
};

typedef struct mech_map {
    CK_MECHANISM_TYPE mech;
    int alg;      /* lib_alg, ALG_AES or ALG_RSA */
    int mode;     /* lib_mode */
    int sizes;    /* key_sizes */
    int key_type; /* lib_key_type, KEYTYPE_AES or KEYTYPE_NONE */
    /* Up to two accepted CKA_KEY_TYPE values; is_key_cons compares only the first ckk_count
       entries. */
    CK_KEY_TYPE ckk[2];
    int ckk_count;
    /* Bytes of MAC output returned by mac_state_size, such as 4 for the GOST 28147-89 and Magma
       MACs and 8 for Kuznyechik. */
    CK_ULONG mac; /* 0: not a MAC */
} mech_map;

/* Each macro fills the six fields between mech and mac in order (alg, mode, sizes, key_type, ckk,
   ckk_count); {CKM_MAGMA_MAC, MAGMA(0), 4} becomes LIB_ALG_MAGMA, mode 0, KS_32, LIB_KEY_MAGMA,
   {CKK_MAGMA, 0}, 1 and mac 4. GOST89 fixes mode 0, so the GOST 28147-89 CTR and CFB rows spell
   their fields out. */
#define GOST89 LIB_ALG_GOST28147, 0, KS_32, LIB_KEY_GOST28147, {CKK_GOST28147, 0}, 1
#define MAGMA(mode) LIB_ALG_MAGMA, mode, KS_32, LIB_KEY_MAGMA, {CKK_MAGMA, 0}, 1
/* Kuznyechik rows accept a 32-byte or a 64-byte value. */
#define KUZ(mode) LIB_ALG_KUZNYECHIK, mode, KS_32 | KS_64, LIB_KEY_KUZNYECHIK, {CKK_KUZNYECHIK, 0}, 1
#define AES(mode) ALG_AES, mode, KS_AES, KEYTYPE_AES, {CKK_AES, 0}, 1
/* GOST256 rows accept only a 64-byte value and GOST512 rows only a 128-byte value. */
#define GOST256 LIB_ALG_GOST3410_2001, 0, KS_64, LIB_KEY_GOST2001_PRIVATE, {CKK_GOSTR3410, 0}, 1
#define GOST512 LIB_ALG_GOST3410_2012_512, 0, KS_128, LIB_KEY_GOST2012_PRIVATE, {CKK_GOSTR3410_512, 0}, 1
/* Digest rows take no key: KS_NONE fails is_key_size and a ckk_count of 0 fails is_key_cons. */
#define DIGEST(alg) alg, 0, KS_NONE, KEYTYPE_NONE, {0, 0}, 0
/* HMAC rows accept a value of any length and two key types, CKK_GENERIC_SECRET and the one given. */
#define HMAC(alg, ckk) alg, 0, KS_ANY, KEYTYPE_NONE, {CKK_GENERIC_SECRET, ckk}, 2
/* ECDSA rows accept only a 144-byte value. */
#define ECDSA LIB_ALG_ECDSA, 0, KS_144, LIB_KEY_EC, {CKK_EC, 0}, 1
#define RSA ALG_RSA, 0, KS_NONE, KEYTYPE_NONE, {CKK_RSA, 0}, 1
/* NOTHING rows translate like an unknown mechanism: 0 for alg and mode, -1 for the key type, and
   no accepted length or key type. */
#define NOTHING 0, 0, KS_NONE, KEYTYPE_NONE, {0, 0}, 0

/* A mechanism without a row here gets 0 from mode2lib and alg2lib, -1 from type2lib, false from
   is_key_size and is_key_cons, and 512 from mac_state_size. */
static const mech_map mech_maps[] = {
    {CKM_DES3_KEY_GEN, LIB_ALG_DES3, 0, KS_NONE, LIB_KEY_DES3, {0, 0}, 0, 0},
    {CKM_DES3_ECB, LIB_ALG_DES3, LIB_MODE_ECB, KS_24, LIB_KEY_DES3, {CKK_DES3, 0}, 1, 0},
    {CKM_DES3_CBC, LIB_ALG_DES3, LIB_MODE_CBC, KS_24, LIB_KEY_DES3, {CKK_DES3, 0}, 1, 0},
    {CKM_AES_KEY_GEN, AES(0), 0},
    {CKM_AES_ECB, AES(LIB_MODE_ECB), 0},
    {CKM_AES_CBC, AES(LIB_MODE_CBC), 0},
    {CKM_AES_CTR, AES(LIB_MODE_CTR), 0},
    {CKM_AES_CFB64, AES(LIB_MODE_CFB64), 0},
    {CKM_AES_OFB, AES(LIB_MODE_OFB), 0},
    {CKM_GOST28147_KEY_GEN, GOST89, 0},
    {CKM_GOST28147_KEY_WRAP, GOST89, 0},
    {CKM_GOST28147_KEY_WRAP_UKM, GOST89, 0},
    {CKM_GOST28147_MAC, GOST89, 4},
    {CKM_GOST28147_CTR, LIB_ALG_GOST28147, LIB_MODE_CTR, KS_32, LIB_KEY_GOST28147, {CKK_GOST28147, 0}, 1, 0},
    {CKM_GOST28147_CTR_ENC, LIB_ALG_GOST28147, LIB_MODE_CTR, KS_32, LIB_KEY_GOST28147, {CKK_GOST28147, 0}, 1, 0},
    {CKM_GOST28147_CTR_DEC, LIB_ALG_GOST28147, LIB_MODE_CTR, KS_32, LIB_KEY_GOST28147, {CKK_GOST28147, 0}, 1, 0},
    {CKM_GOST28147_CFB, LIB_ALG_GOST28147, LIB_MODE_CFB, KS_32, LIB_KEY_GOST28147, {CKK_GOST28147, 0}, 1, 0},
    {CKM_GOST28147_CFB_ENC, LIB_ALG_GOST28147, LIB_MODE_CFB, KS_32, LIB_KEY_GOST28147, {CKK_GOST28147, 0}, 1, 0},
    {CKM_GOST28147_CFB_DEC, LIB_ALG_GOST28147, LIB_MODE_CFB, KS_32, LIB_KEY_GOST28147, {CKK_GOST28147, 0}, 1, 0},
    {CKM_MAGMA_KEY_GEN, MAGMA(0), 0},
    {CKM_MAGMA_CTR_MAC, MAGMA(LIB_MODE_CTR), 0},
    {CKM_MAGMA_CTR_ENC, MAGMA(LIB_MODE_CTR), 0},
    {CKM_MAGMA_CFB_ENC, MAGMA(LIB_MODE_CFB), 0},
    {CKM_MAGMA_OFB_ENC, MAGMA(LIB_MODE_OFB), 0},
    {CKM_MAGMA_CBC_ENC, MAGMA(LIB_MODE_CBC), 0},
    {CKM_MAGMA_CTR_MAC_ENC, MAGMA(LIB_MODE_CTR), 0},
    {CKM_MAGMA_CTR_DEC, MAGMA(LIB_MODE_CTR), 0},
    {CKM_MAGMA_CFB_DEC, MAGMA(LIB_MODE_CFB), 0},
    {CKM_MAGMA_OFB_DEC, MAGMA(LIB_MODE_OFB), 0},
    {CKM_MAGMA_CBC_DEC, MAGMA(LIB_MODE_CBC), 0},
    {CKM_MAGMA_CTR_MAC_DEC, MAGMA(LIB_MODE_CTR), 0},
    {CKM_MAGMA_CTR, MAGMA(LIB_MODE_CTR), 0},
    {CKM_MAGMA_CFB, MAGMA(LIB_MODE_CFB), 0},
    {CKM_MAGMA_OFB, MAGMA(LIB_MODE_OFB), 0},
    {CKM_MAGMA_CBC, MAGMA(LIB_MODE_CBC), 0},
    {CKM_MAGMA_MAC, MAGMA(0), 4},
    {CKM_KUZNYECHIK_KEY_GEN, KUZ(0), 0},
    {CKM_KUZNYECHIK_CTR_MAC, KUZ(LIB_MODE_CTR), 0},
    {CKM_KUZNYECHIK_CTR_ENC, KUZ(LIB_MODE_CTR), 0},
    {CKM_KUZNYECHIK_CFB_ENC, KUZ(LIB_MODE_CFB), 0},
    {CKM_KUZNYECHIK_OFB_ENC, KUZ(LIB_MODE_OFB), 0},
    {CKM_KUZNYECHIK_CBC_ENC, KUZ(LIB_MODE_CBC), 0},
    {CKM_KUZNYECHIK_CTR_MAC_ENC, KUZ(LIB_MODE_CTR), 0},
    {CKM_KUZNYECHIK_CTR_DEC, KUZ(LIB_MODE_CTR), 0},
    {CKM_KUZNYECHIK_CFB_DEC, KUZ(LIB_MODE_CFB), 0},
    {CKM_KUZNYECHIK_OFB_DEC, KUZ(LIB_MODE_OFB), 0},
    {CKM_KUZNYECHIK_CBC_DEC, KUZ(LIB_MODE_CBC), 0},
    {CKM_KUZNYECHIK_CTR_MAC_DEC, KUZ(LIB_MODE_CTR), 0},
    {CKM_KUZNYECHIK_CTR, KUZ(LIB_MODE_CTR), 0},
    {CKM_KUZNYECHIK_CFB, KUZ(LIB_MODE_CFB), 0},
    {CKM_KUZNYECHIK_OFB, KUZ(LIB_MODE_OFB), 0},
    {CKM_KUZNYECHIK_CBC, KUZ(LIB_MODE_CBC), 0},
    {CKM_KUZNYECHIK_MAC, KUZ(0), 8},
    {CKM_GOSTR3410_KEY_PAIR_GEN, GOST256, 0},
    {CKM_GOSTR3410, GOST256, 0},
    {CKM_GOSTR3410_WITH_GOSTR3411, GOST256, 0},
    {CKM_GOSTR3410_WITH_GOSTR3411_12_256, GOST256, 0},
    {CKM_GOSTR3410_RESTRICTED_A, GOST256, 0},
    {CKM_GOSTR3410_RESTRICTED_B, GOST256, 0},
    {CKM_GOSTR3410_512_KEY_PAIR_GEN, GOST512, 0},
    {CKM_GOSTR3410_512, GOST512, 0},
    {CKM_GOSTR3410_12_DERIVE, GOST512, 0},
    {CKM_GOSTR3410_WITH_GOSTR3411_12_512, GOST512, 0},
    {CKM_KEY_TRANSPORT_SEND, GOST512, 0},
    {CKM_KEY_TRANSPORT_RECEIVE, GOST512, 0},
    {CKM_GOSTR3410_512_RESTRICTED_A, GOST512, 0},
    {CKM_GOSTR3410_512_RESTRICTED_B, GOST512, 0},
    {CKM_GOSTR3410_PUBLIC_KEY_DERIVE, NOTHING, 0},
    {CKM_GOSTR3411, DIGEST(LIB_ALG_GOST3411_94), 0},
    {CKM_GOSTR3411_HMAC, HMAC(LIB_ALG_GOST3411_94, CKK_GOSTR3411), 32},
    {CKM_GOSTR3411_12_256, DIGEST(LIB_ALG_GOST3411_2012), 0},
    {CKM_GOSTR3411_12_512, DIGEST(LIB_ALG_GOST3411_2012), 0},
    {CKM_GOSTR3411_12_256_HMAC, HMAC(LIB_ALG_GOST3411_2012, CKK_GOSTR3411), 32},
    {CKM_GOSTR3411_12_512_HMAC, HMAC(LIB_ALG_GOST3411_2012, CKK_GOSTR3411), 64},
    {CKM_MD2, DIGEST(LIB_ALG_MD2), 0},
    {CKM_MD5, DIGEST(LIB_ALG_MD5), 0},
    {CKM_SHA_1, DIGEST(LIB_ALG_SHA1), 0},
    {CKM_SHA224, DIGEST(LIB_ALG_SHA224), 0},
    {CKM_SHA256, DIGEST(LIB_ALG_SHA256), 0},
    {CKM_SHA384, DIGEST(LIB_ALG_SHA384), 0},
    {CKM_SHA512, DIGEST(LIB_ALG_SHA512), 0},
    {CKM_MD2_HMAC, LIB_ALG_MD2, 0, KS_ANY, KEYTYPE_NONE, {CKK_GENERIC_SECRET, 0}, 1, 16},
    {CKM_MD5_HMAC, HMAC(LIB_ALG_MD5, CKK_MD5_HMAC), 16},
    {CKM_SHA_1_HMAC, HMAC(LIB_ALG_SHA1, CKK_SHA_1_HMAC), 20},
    {CKM_SHA224_HMAC, HMAC(LIB_ALG_SHA224, CKK_SHA224_HMAC), 28},
    {CKM_SHA256_HMAC, HMAC(LIB_ALG_SHA256, CKK_SHA256_HMAC), 32},
    {CKM_SHA384_HMAC, HMAC(LIB_ALG_SHA384, CKK_SHA384_HMAC), 48},
    {CKM_SHA512_HMAC, HMAC(LIB_ALG_SHA512, CKK_SHA512_HMAC), 64},
    {CKM_ECDSA, ECDSA, 0},
    {CKM_ECDSA_SHA1, ECDSA, 0},
    {CKM_ECDSA_SHA224, ECDSA, 0},
    {CKM_ECDSA_SHA256, ECDSA, 0},
    {CKM_ECDSA_SHA384, ECDSA, 0},
    {CKM_ECDSA_SHA512, ECDSA, 0},
    {CKM_RSA_PKCS, RSA, 0},
    {CKM_SHA1_RSA_PKCS, RSA, 0},
    {CKM_SHA256_RSA_PKCS, RSA, 0},
    {CKM_SHA384_RSA_PKCS, RSA, 0},
    {CKM_SHA512_RSA_PKCS, RSA, 0},
    {CKM_PKCS5_PBKD2, NOTHING, 0},
};

/* Linear scan that returns the first row of the type; the later translators all start from it. */
static const mech_map* map_of(CK_MECHANISM_TYPE mech)
{
    for (size_t i = 0; i < sizeof(mech_maps) / sizeof(mech_maps[0]); ++i)
        if (mech_maps[i].mech == mech)
            return &mech_maps[i];
    return NULL;
}

int mode2lib(CK_MECHANISM_TYPE mech)
{
    const mech_map* m = map_of(mech);
    /* Mode 0 comes both from rows without a mode, such as key generation, MAC and signature rows,
       and from unknown mechanisms. */
    return m != NULL ? m->mode : 0;
}

int alg2lib(CK_MECHANISM_TYPE mech, CK_ULONG key_length)
{
    const mech_map* m = map_of(mech);
    if (m == NULL)
        return 0;
    if (m->alg == ALG_AES)
        return key_length == 32 ? LIB_ALG_AES256 : key_length == 16 ? LIB_ALG_AES128 : LIB_ALG_AES192;
    if (m->alg == ALG_RSA) {
        /* Modulus bytes 128, 160, ..., 256 give the ids 23 to 27. */
        if (key_length < 128 || key_length > 256 || key_length % 32 != 0)
            return 0;
        return LIB_ALG_RSA1024 + (int)((key_length - 128) / 32);
    }
    /* Other rows return their alg field, which is 0 for NOTHING rows such as CKM_PKCS5_PBKD2. */
    return m->alg;
}

int type2lib(CK_MECHANISM_TYPE mech, CK_ULONG key_length)
{
    const mech_map* m = map_of(mech);
    if (m == NULL)
        return KEYTYPE_NONE;
    if (m->key_type == KEYTYPE_AES)
        return key_length == 32 ? LIB_KEY_AES256 : key_length == 16 ? LIB_KEY_AES128 : LIB_KEY_AES192;
    return m->key_type;
}

bool is_key_size(CK_MECHANISM_TYPE mech, CK_ULONG key_length)
{
    /* Pairs each size bit with its byte length; a row may carry several bits, and a match on any
       one of them is enough. */
    static const struct {
        int size_bit;
        CK_ULONG length;
    } lengths[] = {{KS_16, 16}, {KS_24, 24}, {KS_32, 32}, {KS_64, 64}, {KS_128, 128}, {KS_144, 144}};
    const mech_map* m = map_of(mech);
    if (m == NULL)
        return false;
    /* For CKM_KUZNYECHIK_CTR, 64 matches KS_64 and returns true while 48 matches no bit;
       CKM_DES3_KEY_GEN, marked KS_NONE, is false for every length. */
    if (m->sizes & KS_ANY)
        return true;
    for (size_t i = 0; i < sizeof(lengths) / sizeof(lengths[0]); ++i)
        if ((m->sizes & lengths[i].size_bit) && lengths[i].length == key_length)
            return true;
    return false;
}

bool is_key_cons(CK_MECHANISM_TYPE mech, CK_KEY_TYPE key_type)
{
    const mech_map* m = map_of(mech);
    if (m == NULL)
        return false;
    /* For CKM_SHA256_HMAC both CKK_GENERIC_SECRET and CKK_SHA256_HMAC pass; CKM_MD2_HMAC accepts
       only CKK_GENERIC_SECRET, and digest rows with ckk_count 0 accept nothing. */
    for (int i = 0; i < m->ckk_count; ++i)
        if (m->ckk[i] == key_type)
            return true;
    return false;
}

CK_ULONG mac_state_size(CK_MECHANISM_TYPE mech)
{
    const mech_map* m = map_of(mech);
    /* A row with mac 0 and an unknown mechanism both fall back to 512, so CKM_SHA384_HMAC gives 48
       while CKM_MAGMA_CTR gives 512. */
    return m != NULL && m->mac != 0 ? m->mac : 512;
}

/* Mechanisms whose parameter OID names a GOST 28147-89 S-box set. */
static const CK_MECHANISM_TYPE sbox_mechanisms[] = {
    CKM_GOSTR3411_HMAC,    CKM_GOST28147_KEY_GEN,  CKM_GOST28147_ECB,     CKM_GOST28147,
    CKM_GOST28147_MAC,     CKM_GOST28147_KEY_WRAP, CKM_GOST28147_CTR,     CKM_GOST28147_CFB,
    CKM_GOST28147_CTR_ENC, CKM_GOST28147_CFB_ENC,  CKM_GOST28147_CTR_DEC, CKM_GOST28147_CFB_DEC,
    CKM_GOST28147_KEY_WRAP_UKM,
};

/* Maps each S-box OID, matched on its whole encoded length, to the library's parameter id. */
static const struct {
    const uint8_t* oid;
    CK_ULONG length;
    int param;
} sbox_oids[] = {
    {PRM_89_CPA, sizeof(PRM_89_CPA), LIB_PARAM_SBOX_CRYPTOPRO_A},
    {PRM_89_CPB, sizeof(PRM_89_CPB), LIB_PARAM_SBOX_CRYPTOPRO_B},
    {PRM_89_CPC, sizeof(PRM_89_CPC), LIB_PARAM_SBOX_CRYPTOPRO_C},
    {PRM_89_CPD, sizeof(PRM_89_CPD), LIB_PARAM_SBOX_CRYPTOPRO_D},
    {PRM_94_CPS, sizeof(PRM_94_CPS), LIB_PARAM_SBOX_GOST3411_CRYPTOPRO},
    {PRM_TK26_Z, sizeof(PRM_TK26_Z), LIB_PARAM_SBOX_TC26_Z},
};

int cprm2lib(CK_MECHANISM_TYPE mech, const uint8_t* oid, CK_ULONG oid_length)
{
    /* The Streebog HMACs are answered before any OID is examined, so their oid argument is
       ignored. */
    if (mech == CKM_GOSTR3411_12_256_HMAC)
        return LIB_PARAM_STREEBOG_256;
    if (mech == CKM_GOSTR3411_12_512_HMAC)
        return LIB_PARAM_STREEBOG_512;
    bool sbox = false;
    for (size_t i = 0; i < sizeof(sbox_mechanisms) / sizeof(sbox_mechanisms[0]); ++i)
        sbox = sbox || sbox_mechanisms[i] == mech;
    if (!sbox)
        return 0;
    /* Without an OID, each listed mechanism defaults to the TC26 Z set. */
    if (oid == NULL)
        return LIB_PARAM_SBOX_TC26_Z;
    /* The caller's bytes must be the whole encoding with its tag and length, for example 9 bytes
       for PRM_89_CPA; the 7 bytes after those two match nothing and give 0. */
    for (size_t i = 0; i < sizeof(sbox_oids) / sizeof(sbox_oids[0]); ++i)
        if (sbox_oids[i].length == oid_length && memcmp(sbox_oids[i].oid, oid, oid_length) == 0)
            return sbox_oids[i].param;
    return 0; /* the library refuses parameter 0 (VESTRA_E_PARAM) */
}

int ktype2lib(CK_KEY_TYPE key_type)
{
    /* CKK_AES always maps to the 256-bit key type because no length is given here, and
       CKK_GOSTR3411 shares the GOST 28147-89 key type; CKK_RSA and every other type fall to -1. */
    switch (key_type) {
    case CKK_EC: return LIB_KEY_EC;
    case CKK_DES3: return LIB_KEY_DES3;
    case CKK_AES: return LIB_KEY_AES256;
    case CKK_GOSTR3410: return LIB_KEY_GOST2001_PRIVATE;
    case CKK_GOSTR3411: return LIB_KEY_GOST28147;
    case CKK_GOST28147: return LIB_KEY_GOST28147;
    case CKK_MAGMA: return LIB_KEY_MAGMA;
    case CKK_GOSTR3410_512: return LIB_KEY_GOST2012_PRIVATE;
    case CKK_KUZNYECHIK: return LIB_KEY_KUZNYECHIK;
    default: return KEYTYPE_NONE;
    }
}

/* The card's parameter-set numbers. */
static const struct {
    /* Card numbers 0 and 1 both name CryptoPro B; numbers 4 and 6 to 8 have no row. */
    uint8_t number;
    const uint8_t* oid;
    CK_ULONG length;
    /* Set only for the three 512-bit sets, numbers 9 to 11. */
    int is_512;
} card_params[] = {
    {0, PRM_CPRO_B, sizeof(PRM_CPRO_B), 0}, {1, PRM_CPRO_B, sizeof(PRM_CPRO_B), 0},
    {2, PRM_CPRO_A, sizeof(PRM_CPRO_A), 0}, {3, PRM_CPRO_C, sizeof(PRM_CPRO_C), 0},
    {5, PRM_256_A, sizeof(PRM_256_A), 0},   {9, PRM_512_A, sizeof(PRM_512_A), 1},
    {10, PRM_512_B, sizeof(PRM_512_B), 1},  {11, PRM_512_C, sizeof(PRM_512_C), 1},
};

CK_RV dev2params(uint8_t number, const uint8_t** oid, CK_ULONG* oid_length, int* is_512)
{
    if (is_512 != NULL)
        *is_512 = 0;
    /* The first row with the number wins, so 0 resolves through its own row to the same OID as 1,
       and an unlisted number such as 4 ends in CKR_KEY_TYPE_INCONSISTENT. */
    for (size_t i = 0; i < sizeof(card_params) / sizeof(card_params[0]); ++i) {
        if (card_params[i].number != number)
            continue;
        if (oid != NULL)
            *oid = card_params[i].oid;
        if (oid_length != NULL)
            *oid_length = card_params[i].length;
        if (is_512 != NULL)
            *is_512 = card_params[i].is_512;
        return CKR_OK;
    }
    return CKR_KEY_TYPE_INCONSISTENT;
}

CK_RV params2dev(const uint8_t* oid, CK_ULONG oid_length, uint8_t* number, int* is_512)
{
    /* Number 0 names CryptoPro B only as the default of a 256-bit pair; the OID maps to 1. */
    for (size_t i = 1; i < sizeof(card_params) / sizeof(card_params[0]); ++i) {
        /* The length is compared first, so memcmp never reads past the caller's OID. number and
           is_512 are written without NULL checks and only on a match: an 11-byte PRM_512_B gives
           number 10 with is_512 set to 1, while an S-box OID such as PRM_89_CPA leaves both
           untouched and gives CKR_DOMAIN_PARAMS_INVALID. */
        if (card_params[i].length != oid_length || memcmp(card_params[i].oid, oid, oid_length) != 0)
            continue;
        *number = card_params[i].number;
        *is_512 = card_params[i].is_512;
        return CKR_OK;
    }
    return CKR_DOMAIN_PARAMS_INVALID;
}

/* The domain-parameter objects of every new session, in this order. */
static const struct {
    /* Each row becomes one session object; PRM_94_CPS appears twice, once under CKK_GOST28147 and
       once under CKK_GOSTR3411, and so yields two objects. */
    CK_KEY_TYPE key_type;
    const uint8_t* value;
    CK_ULONG length;
} domains[] = {
    {CKK_GOST28147, PRM_89_CPA, sizeof(PRM_89_CPA)},
    {CKK_GOST28147, PRM_89_CPB, sizeof(PRM_89_CPB)},
    {CKK_GOST28147, PRM_89_CPC, sizeof(PRM_89_CPC)},
    {CKK_GOST28147, PRM_94_CPS, sizeof(PRM_94_CPS)},
    {CKK_GOST28147, PRM_TK26_Z, sizeof(PRM_TK26_Z)},
    {CKK_GOSTR3411, PRM_94_CPS, sizeof(PRM_94_CPS)},
    {CKK_GOSTR3410, PRM_CPRO_A, sizeof(PRM_CPRO_A)},
    {CKK_GOSTR3410, PRM_CPRO_B, sizeof(PRM_CPRO_B)},
    {CKK_GOSTR3410, PRM_CPRO_C, sizeof(PRM_CPRO_C)},
    {CKK_GOSTR3410, PRM_256_A, sizeof(PRM_256_A)},
    {CKK_GOSTR3410_512, PRM_512_A, sizeof(PRM_512_A)},
    {CKK_GOSTR3410_512, PRM_512_B, sizeof(PRM_512_B)},
    {CKK_GOSTR3410_512, PRM_512_C, sizeof(PRM_512_C)},
    {CKK_EC, PRM_DSS_192, sizeof(PRM_DSS_192)},
    {CKK_EC, PRM_DSS_224, sizeof(PRM_DSS_224)},
    {CKK_EC, PRM_DSS_256, sizeof(PRM_DSS_256)},
    {CKK_EC, PRM_DSS_384, sizeof(PRM_DSS_384)},
    {CKK_EC, PRM_DSS_521, sizeof(PRM_DSS_521)},
    {CKK_RSA, PUB_EXP_3, sizeof(PUB_EXP_3)},
    {CKK_RSA, PUB_EXP_10001, sizeof(PUB_EXP_10001)},
    {CKK_RSA, PUB_EXP_65537, sizeof(PUB_EXP_65537)},
};

CK_RV crypto_fill_domain(struct pkcs11_session* session)
{
    /* Objects are created and put into the session one at a time, in the row order of domains. */
    for (size_t i = 0; i < sizeof(domains) / sizeof(domains[0]); ++i) {
        pkcs11_obj* obj = NULL;
        CK_OBJECT_HANDLE handle = 0;
        CK_RV rv = obj_create(&obj);
        if (rv == CKR_OK)
            rv = obj_domain_set(obj, domains[i].key_type, domains[i].value, domains[i].length);
        if (rv == CKR_OK)
            rv = obj_put(session, obj, &handle);
        /* On a failure, the object of that row is destroyed and the loop stops; rows already put
           into the session stay there, because nothing here removes them. */
        if (rv != CKR_OK) {
            obj_destroy(obj);
            return err2ret((err_code)rv, 0);
        }
    }
    return CKR_OK;
}
