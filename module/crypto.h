#ifndef VARDO_CRYPTO_H
#define VARDO_CRYPTO_H
/*
 * The mechanisms the module offers and their translation into the numbering of the module's
 * cryptographic library (lib_alg, lib_mode, lib_param, lib_key_type of vestra_api.h), the
 * parameter-set OIDs the module knows (DER, tag and length included) and the domain-parameter
 * objects of a new session. Everything here is constant and thread-safe.
 */

#include <stdbool.h>
#include <stdint.h>

#include "module/cryptoki.h"
#include "module/errors.h"

#ifdef __cplusplus
extern "C" {
#endif

struct pkcs11_session;

/* One row of the mechanism table: the CK_MECHANISM_INFO of a type (sizes in bits). */
typedef struct mechanism_entry {
    CK_MECHANISM_TYPE type;
    CK_ULONG min_key_size;
    CK_ULONG max_key_size;
    CK_FLAGS flags;
} mechanism_entry;

#define MECHANISM_COUNT 105
#define MECHANISM_END 0xFFFFFFFFUL

/* 105 rows in the order C_GetMechanismList reports them (duplicates included), then a
   terminator of type MECHANISM_END. */
extern const mechanism_entry mechanism_list[MECHANISM_COUNT + 1];

/* The first row of a type, or NULL. */
const mechanism_entry* mechanism_find(CK_MECHANISM_TYPE type);
/* True when a row of that type carries every bit of flag (CKF_ENCRYPT, CKF_SIGN, ...). */
bool mechanism_allows(CK_MECHANISM_TYPE type, CK_FLAGS flag);

/* Parameter-set OIDs. */
extern const uint8_t PRM_89_CPA[9];  /* 1.2.643.2.2.31.1 */
extern const uint8_t PRM_89_CPB[9];  /* 1.2.643.2.2.31.2 */
extern const uint8_t PRM_89_CPC[9];  /* 1.2.643.2.2.31.3 */
extern const uint8_t PRM_89_CPD[9];  /* 1.2.643.2.2.31.4 */
extern const uint8_t PRM_94_CPS[9];  /* 1.2.643.2.2.30.1 */
extern const uint8_t PRM_TK26_Z[11]; /* 1.2.643.7.1.2.5.1.1 */
extern const uint8_t PRM_CPRO_A[9];  /* 1.2.643.2.2.35.1 */
extern const uint8_t PRM_CPRO_B[9];  /* 1.2.643.2.2.35.2 */
extern const uint8_t PRM_CPRO_C[9];  /* 1.2.643.2.2.35.3 */
extern const uint8_t PRM_256_A[11];  /* 1.2.643.7.1.2.1.1.1 */
extern const uint8_t PRM_512_A[11];  /* 1.2.643.7.1.2.1.2.1 */
extern const uint8_t PRM_512_B[11];  /* 1.2.643.7.1.2.1.2.2 */
extern const uint8_t PRM_512_C[11];  /* 1.2.643.7.1.2.1.2.3 */
extern const uint8_t PRM_DSS_192[10]; /* 1.2.840.10045.3.1.1 */
extern const uint8_t PRM_DSS_224[7];  /* 1.3.132.0.33 */
extern const uint8_t PRM_DSS_256[10]; /* 1.2.840.10045.3.1.7 */
extern const uint8_t PRM_DSS_384[7];  /* 1.3.132.0.34 */
extern const uint8_t PRM_DSS_521[7];  /* 1.3.132.0.35 */

/* RSA public exponents, big-endian. */
extern const uint8_t PUB_EXP_3[1];
extern const uint8_t PUB_EXP_10001[2]; /* the number 10001 decimal: 27 11 */
extern const uint8_t PUB_EXP_65537[3];

/* lib_mode of a mechanism; 0 without a mode. */
int mode2lib(CK_MECHANISM_TYPE mech);
/* lib_alg; 0 for an unknown mechanism. The key length (bytes) matters for AES and RSA only. */
int alg2lib(CK_MECHANISM_TYPE mech, CK_ULONG key_length);
/* lib_key_type of the key the mechanism uses; -1 when it has none. */
int type2lib(CK_MECHANISM_TYPE mech, CK_ULONG key_length);
/* True when a secret-key value of that many bytes suits the mechanism. */
bool is_key_size(CK_MECHANISM_TYPE mech, CK_ULONG key_length);
/* True when keys of that CKA_KEY_TYPE suit the mechanism. */
bool is_key_cons(CK_MECHANISM_TYPE mech, CK_KEY_TYPE key_type);
/* Output bytes of a MAC or HMAC mechanism; 512 for any other. */
CK_ULONG mac_state_size(CK_MECHANISM_TYPE mech);
/* lib_param from a parameter OID (NULL for none); 0 when nothing fits. */
int cprm2lib(CK_MECHANISM_TYPE mech, const uint8_t* oid, CK_ULONG oid_length);
/* lib_key_type of a CKA_KEY_TYPE; -1 for other types. */
int ktype2lib(CK_KEY_TYPE key_type);
/*
 * The parameter set of a card parameter-set number: the OID (pointer to the constant), its length
 * and the 512-bit flag (both optional). CKR_KEY_TYPE_INCONSISTENT for an unknown number, with
 * only the flag (cleared) written.
 */
CK_RV dev2params(uint8_t number, const uint8_t** oid, CK_ULONG* oid_length, int* is_512);
/* The card number and size of a GOST R 34.10 parameter-set OID; CKR_DOMAIN_PARAMS_INVALID for others. */
CK_RV params2dev(const uint8_t* oid, CK_ULONG oid_length, uint8_t* number, int* is_512);

/* Adds the 21 domain-parameter objects to a new session. */
CK_RV crypto_fill_domain(struct pkcs11_session* session);

#ifdef __cplusplus
}
#endif

#endif
