#ifndef VARDO_CRYPTOKI_H
#define VARDO_CRYPTOKI_H
/*
 * The PKCS#11 types of the module and the numbers it adds to them: the vendor mechanisms, key
 * types, attributes and return values of the ranges 0xA3A000xx (the module's own) and 0xD43210xx
 * (TC26's GOST numbers).
 */

#include <p11-kit-1/p11-kit/pkcs11.h>

#include <limits.h>

/* Object handles carry their kind in bits 63-62, so CK_ULONG must be 64 bits wide. */
#ifdef __cplusplus
static_assert(sizeof(CK_ULONG) == 8, "CK_ULONG must be 64 bits");
#else
_Static_assert(sizeof(CK_ULONG) == 8, "CK_ULONG must be 64 bits");
#endif

/* PKCS#11 2.40 numbers this value 0x1B5; the p11-kit header has 0x1C0. */
#undef CKR_EXCEEDED_MAX_ITERATIONS
#define CKR_EXCEEDED_MAX_ITERATIONS 0x1B5UL

/* ---- TC26 (0xD43210xx) ----------------------------------------------------------------------- */

#define CKK_GOSTR3410_512 0xD4321003UL /* 512-bit GOST R 34.10-2012 keys */
#define CKK_KUZNYECHIK 0xD4321004UL

#define CKA_GOSTR3410_512_PARAMS 0xD4321004UL /* parameter-set OID (DER) of a 512-bit key */

#define CKM_GOSTR3410_512_KEY_PAIR_GEN 0xD4321005UL
#define CKM_GOSTR3410_512 0xD4321006UL
#define CKM_GOSTR3410_12_DERIVE 0xD4321007UL /* VKO with the card's private key */
#define CKM_GOSTR3410_WITH_GOSTR3411_12_256 0xD4321008UL
#define CKM_GOSTR3410_WITH_GOSTR3411_12_512 0xD4321009UL
#define CKM_GOSTR3410_PUBLIC_KEY_DERIVE 0xD432100AUL /* public-key object of a card key pair */
#define CKM_GOSTR3411_12_256 0xD4321012UL
#define CKM_GOSTR3411_12_512 0xD4321013UL
#define CKM_GOSTR3411_12_256_HMAC 0xD4321014UL
#define CKM_GOSTR3411_12_512_HMAC 0xD4321015UL
#define CKM_KUZNYECHIK_KEY_GEN 0xD4321019UL
#define CKM_KUZNYECHIK_ECB 0xD432101AUL
#define CKM_KUZNYECHIK_CTR 0xD432101BUL
#define CKM_KUZNYECHIK_CFB 0xD432101CUL
#define CKM_KUZNYECHIK_OFB 0xD432101DUL
#define CKM_KUZNYECHIK_CBC 0xD432101EUL
#define CKM_KUZNYECHIK_MAC 0xD432101FUL
#define CKM_MAGMA_CTR 0xD4321020UL
#define CKM_MAGMA_CFB 0xD4321021UL
#define CKM_MAGMA_OFB 0xD4321022UL
#define CKM_MAGMA_CBC 0xD4321023UL
#define CKM_MAGMA_MAC 0xD4321024UL

/* ---- The module's own (0xA3A000xx) ----------------------------------------------------------- */

#define CKK_MAGMA 0xA3A00013UL

#define CKM_GOST28147_CTR 0xA3A00011UL
#define CKM_GOST28147_CFB 0xA3A00012UL
#define CKM_MAGMA_KEY_GEN 0xA3A00014UL
#define CKM_MAGMA_ECB 0xA3A00015UL
#define CKM_MAGMA_CTR_MAC 0xA3A00021UL
#define CKM_KUZNYECHIK_CTR_MAC 0xA3A00022UL
/* Encryption with an IV the module chooses ... */
#define CKM_GOST28147_CTR_ENC 0xA3A00031UL
#define CKM_GOST28147_CFB_ENC 0xA3A00032UL
#define CKM_MAGMA_CTR_ENC 0xA3A00033UL
#define CKM_MAGMA_CFB_ENC 0xA3A00034UL
#define CKM_MAGMA_OFB_ENC 0xA3A00035UL
#define CKM_MAGMA_CBC_ENC 0xA3A00036UL
#define CKM_MAGMA_CTR_MAC_ENC 0xA3A00037UL
#define CKM_KUZNYECHIK_CTR_ENC 0xA3A00038UL
#define CKM_KUZNYECHIK_CFB_ENC 0xA3A00039UL
#define CKM_KUZNYECHIK_OFB_ENC 0xA3A0003AUL
#define CKM_KUZNYECHIK_CBC_ENC 0xA3A0003BUL
#define CKM_KUZNYECHIK_CTR_MAC_ENC 0xA3A0003CUL
/* ... and their decryption twins, IV given by the caller (encryption number + 0x10). */
#define CKM_GOST28147_CTR_DEC 0xA3A00041UL
#define CKM_GOST28147_CFB_DEC 0xA3A00042UL
#define CKM_MAGMA_CTR_DEC 0xA3A00043UL
#define CKM_MAGMA_CFB_DEC 0xA3A00044UL
#define CKM_MAGMA_OFB_DEC 0xA3A00045UL
#define CKM_MAGMA_CBC_DEC 0xA3A00046UL
#define CKM_MAGMA_CTR_MAC_DEC 0xA3A00047UL
#define CKM_KUZNYECHIK_CTR_DEC 0xA3A00048UL
#define CKM_KUZNYECHIK_CFB_DEC 0xA3A00049UL
#define CKM_KUZNYECHIK_OFB_DEC 0xA3A0004AUL
#define CKM_KUZNYECHIK_CBC_DEC 0xA3A0004BUL
#define CKM_KUZNYECHIK_CTR_MAC_DEC 0xA3A0004CUL
/* Key transport under a key agreed with the card's private key: sender, recipient. */
#define CKM_KEY_TRANSPORT_SEND 0xA3A00051UL
#define CKM_KEY_TRANSPORT_RECEIVE 0xA3A00052UL
/* Signing restricted to CMS signed attributes or a matching certification request. */
#define CKM_GOSTR3410_RESTRICTED_A 0xA3A00061UL
#define CKM_GOSTR3410_512_RESTRICTED_A 0xA3A00062UL
#define CKM_GOSTR3410_RESTRICTED_B 0xA3A00063UL
#define CKM_GOSTR3410_512_RESTRICTED_B 0xA3A00064UL
#define CKM_GOST28147_KEY_WRAP_UKM 0xA3A00071UL /* UKM chosen by the module */

/* Vendor return values: certificate-chain checks, then the object layer. */
#define CKR_VENDOR_CERT_DECODE 0xA3A00002UL
#define CKR_VENDOR_CERT_VALIDITY 0xA3A00003UL
#define CKR_VENDOR_CERT_SIGNATURE 0xA3A00004UL
#define CKR_VENDOR_CRL_DECODE 0xA3A00005UL
#define CKR_VENDOR_CERT_REVOKED 0xA3A00006UL
#define CKR_VENDOR_CERT_UNTRUSTED 0xA3A00007UL
#define CKR_VENDOR_NO_FREE_HANDLE 0xA3A00008UL /* every session-object handle is taken */

#endif
