#ifndef VARDO_CRYPTO_DERIVE_H
#define VARDO_CRYPTO_DERIVE_H
/* The mechanism parameters of VKO (CK_GOSTR3410_DERIVE_PARAMS) and of key transport
 * (CK_GOSTR3410_KEY_TRANSPORT_PARAMS), as C_DeriveKey reads them. */

#include <stdbool.h>
#include <stdint.h>

#include "module/cryptoki.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The common head of both parameters, and the transport's own fields. */
typedef struct agreement {
    CK_ULONG kdf;
    const uint8_t* public_data; /* peer X then Y, each little-endian */
    CK_ULONG public_length;
    uint8_t* ukm;
    CK_ULONG ukm_length;
    int32_t kdf_type;  /* kdf_type of ka_session_key */
    int32_t kdf_param; /* its S-box set */
    /* key transport only */
    int32_t wrap_kind;
    const uint8_t* wrap_oid;
    CK_ULONG wrap_oid_length;
    uint8_t* encrypted_key; /* 32 bytes */
    uint8_t* mac;           /* 4 bytes */
} agreement;

/* Checks the parameter of a derivation mechanism: its length (CKR_MECHANISM_PARAM_INVALID), the
 * pointers, lengths, kdf and wrap kind (CKR_ARGUMENTS_BAD), the peer key and UKM together (an
 * internal range). Reads only the parameter itself, never the buffers it points to. */
CK_RV read_agreement(const CK_MECHANISM* mechanism, bool transport, agreement* a);

#ifdef __cplusplus
}
#endif

#endif
