#ifndef VARDO_CRYPTO_KEYS_H
#define VARDO_CRYPTO_KEYS_H
/*
 * Secret keys made by the key-management functions: the key types they accept, the S-box OID and
 * meshing switch a template gives, the key-encryption keys of wrapping, and the session object
 * that stands for a new library key.
 */

#include <stdbool.h>
#include <stdint.h>

#include "module/crypto/vestra_api.h"
#include "module/cryptoki.h"

#ifdef __cplusplus
extern "C" {
#endif

struct pkcs11_obj;
struct pkcs11_session;

/* PBKDF2 pseudo-random functions (CK_PKCS5_PBKD2_PARAMS2.prf). */
#define CKP_PKCS5_PBKD2_HMAC_GOSTR3411 2UL
#define CKP_PKCS5_PBKD2_HMAC_GOSTR3411_2012_256 0xD4321002UL
#define CKP_PKCS5_PBKD2_HMAC_GOSTR3411_2012_512 0xD4321003UL
/* The boolean attribute that asks for CryptoPro key meshing on a new GOST 28147-89 key. */
#define KEY_MESHING_INDEX AI_HAS_RESET
#define PARAMS_OID_MAX 128u

/* The key-generation mechanism standing for a secret-key type that wrapping, key transport and
 * password-based generation accept (GOST 28147-89, AES, Magma, Kuznyechik); 0 for other types. */
CK_MECHANISM_TYPE keytype_keygen(CK_KEY_TYPE key_type);

/* What a template says of a new secret key. */
typedef struct secret_params {
    uint8_t oid[PARAMS_OID_MAX]; /* CKA_GOST28147_PARAMS */
    CK_ULONG oid_length;         /* 0: none */
    bool meshing;
} secret_params;

/* CKR_TEMPLATE_INCONSISTENT for an OID longer than PARAMS_OID_MAX. */
CK_RV secret_params_of(const struct pkcs11_obj* obj, secret_params* params);
/* Puts a key value into the key list as a key of the type (its key-generation mechanism), with
 * the S-box of the OID and meshing when asked; nothing stays in the list on failure. */
CK_RV secret_import(CK_KEY_TYPE key_type, const secret_params* params, const uint8_t* value, CK_ULONG length,
                    key_handle* out);
/*
 * The start of a key-management call: the session (CKR_ARGUMENTS_BAD unless arguments_ok), a
 * mechanism row with the flag (else CKR_MECHANISM_INVALID) and, with need_card, a card in the slot
 * (else CKR_TOKEN_NOT_PRESENT). On CKR_OK the slot lock is held; release it with session_leave.
 */
CK_RV key_call_enter(CK_SESSION_HANDLE handle, int arguments_ok, const CK_MECHANISM* mechanism, CK_FLAGS flag,
                     bool need_card, struct pkcs11_session** session);
/* The end of a key-making call: the new handle to *out on CKR_OK, else obj (when made) destroyed;
 * then session_leave. */
CK_RV key_call_leave(struct pkcs11_session* session, CK_RV rv, struct pkcs11_obj* obj, CK_OBJECT_HANDLE made,
                     CK_OBJECT_HANDLE* out);
/* The session's own object table, made when missing. */
CK_RV session_objects_ready(struct pkcs11_session* session);
/* Completes obj as the session secret key of a library key and stores it; on failure the key
 * leaves the key list and the caller still owns obj. */
CK_RV secret_object_put(struct pkcs11_session* session, struct pkcs11_obj* obj, CK_KEY_TYPE key_type,
                        CK_ULONG bits, key_handle key, CK_BBOOL local, CK_OBJECT_HANDLE* handle);

#ifdef __cplusplus
}
#endif

#endif
