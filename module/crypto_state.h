#ifndef VARDO_CRYPTO_STATE_H
#define VARDO_CRYPTO_STATE_H
/*
 * The operation states a session carries between a Cryptoki Init call and its last call: small
 * heap records holding context handle cells of the cryptographic library and the library key they
 * work with, and the session's two card-seeded random generators. Each *_free takes the session's
 * slot, releases what the record owns and leaves the slot null. Every function runs under the
 * slot lock of the calling Cryptoki function; the records themselves are not locked.
 */

#include <stdbool.h>
#include <stdint.h>

#include "module/crypto/vestra_api.h"
#include "module/cryptoki.h"

#ifdef __cplusplus
extern "C" {
#endif

struct pkcs11_session;
struct pkcs11_obj;
struct sc_ctx;

/* The seed from which the MAC key of a cipher-with-MAC key is derived; the same for every key. */
extern const uint8_t MAC_KEY_SEED[8];

/* Draws at most this many bytes from one seed of a session generator. */
#define CSPRNG_BYTES_PER_SEED 0xA00000u
/* Card bytes a session generator is seeded with. */
#define CSPRNG_SEED_LENGTH 48u

/* The library key an operation uses, and the MAC key derived from it. */
typedef struct lib_key_ref {
    uint32_t alg;          /* lib_alg */
    uint32_t mode;         /* lib_mode */
    uint32_t param;        /* lib_param */
    uint32_t key_type;     /* lib_key_type */
    uint32_t key;          /* key handle */
    uint32_t imported;     /* 1: the state put the key into the key list and removes it */
    uint32_t mac_kind;     /* session key kind of the MAC key: 2 Magma, 3 Kuznyechik */
    uint32_t mac_key;      /* MAC key handle, 0 for none */
    uint32_t mac_imported; /* 1: a MAC key was derived and is removed with the state */
} lib_key_ref;

/* How an operation has been continued: not yet, by its one-part call, or part by part. */
#define OP_WAY_NONE 0u
#define OP_WAY_ONE_PART 1u
#define OP_WAY_PARTS 2u

typedef struct cipher_state {
    ctx_handle* cipher;
    ctx_handle* mac; /* only for the mechanisms that append a MAC */
    lib_key_ref key;
    uint8_t* iv;
    uint32_t iv_length;
    uint32_t mac_length; /* 4 for Magma, 8 otherwise, 0 without MAC context */
    uint8_t way;         /* OP_WAY_* */
} cipher_state;

typedef struct mac_state {
    CK_MECHANISM_TYPE mechanism;
    ctx_handle* mac;
    uint32_t alg;
    uint32_t param;
    uint32_t key_type;
    uint32_t imported;
    uint32_t key;
    CK_ULONG length; /* output bytes */
    uint8_t way;
} mac_state;

typedef struct digest_state {
    ctx_handle* digest;
    uint32_t length; /* digest bytes */
    uint8_t way;
} digest_state;

/* Signing with a card key. */
typedef struct sign_state {
    CK_MECHANISM_TYPE mechanism;
    CK_ULONG container;    /* key-container index */
    digest_state* digest;  /* or null */
    uint8_t* data;         /* accumulated input of restricted signing */
    CK_ULONG data_length;
    CK_ULONG signature_length; /* 64 or 128 */
    uint8_t way;
} sign_state;

#define VERIFY_KEY_MAX 512

/* Verification with a public key. */
typedef struct verify_state {
    CK_MECHANISM_TYPE mechanism;
    CK_ULONG container;
    uint8_t public_key[VERIFY_KEY_MAX];
    CK_ULONG public_key_length;
    digest_state* digest; /* or null */
    ctx_handle* eds;
    CK_ULONG signature_length; /* 0 = any */
    uint8_t way;
} verify_state;

/* A session's random generator, seeded from the card. */
typedef struct csprng_state {
    ctx_handle* rng;
    uint64_t drawn; /* bytes drawn since the last seed */
} csprng_state;

/* A zeroed record with a cipher context and, with_mac, a MAC context; null when memory is short. */
cipher_state* cipher_state_alloc(bool with_mac);
/* Fill ref from a key object holding a library key handle (the object keeps owning it). */
CK_RV copy_key(lib_key_ref* ref, CK_MECHANISM_TYPE mech, const uint8_t* oid, CK_ULONG oid_length,
               CK_ULONG value_bits, key_handle key, bool with_mac, bool meshing);
/* Fill ref from key bytes, put into the key list as the state's own key. */
CK_RV import_key(lib_key_ref* ref, CK_MECHANISM_TYPE mech, const uint8_t* oid, CK_ULONG oid_length,
                 const uint8_t* value, CK_ULONG length, bool with_mac, bool meshing);
/* Binds the cipher context (and the MAC context) to the key; the IV is copied. */
CK_RV cipher_state_init(cipher_state* state, const uint8_t* iv, CK_ULONG iv_length);
/* Feeds data to the MAC context only. */
CK_RV cipher_state_update(cipher_state* state, const uint8_t* data, CK_ULONG length);
void cipher_state_free(cipher_state** slot);

mac_state* mac_state_alloc(void);
CK_RV mac_import_key(mac_state* state, CK_MECHANISM_TYPE mech, const uint8_t* oid, CK_ULONG oid_length,
                     const uint8_t* value, CK_ULONG length, bool meshing);
CK_RV mac_copy_key(mac_state* state, CK_MECHANISM_TYPE mech, const uint8_t* oid, CK_ULONG oid_length,
                   CK_ULONG value_bits, key_handle key);
CK_RV mac_state_init(mac_state* state);
/* Feeds data; the key's usage limit gives CKR_EXCEEDED_MAX_ITERATIONS. */
CK_RV mac_state_update(mac_state* state, const uint8_t* data, CK_ULONG length);
/* Writes state->length bytes to out. */
CK_RV mac_state_dofinal(mac_state* state, uint8_t* out);
/* True when a and b hold the same length bytes; the time taken does not depend on where they differ. */
bool same_bytes(const uint8_t* a, const uint8_t* b, size_t length);
void mac_state_free(mac_state** slot);
/* True for the MAC and HMAC mechanisms. */
bool is_mac_mechanism(CK_MECHANISM_TYPE mech);
/* The key material of a secret key object: its value, or a library key handle and its bits. */
typedef struct secret_key_material {
    const uint8_t* value; /* null: the key is the handle */
    CK_ULONG length;
    key_handle handle;
    CK_ULONG value_bits;
} secret_key_material;
/* Checks a secret key object for a mechanism: CKO_SECRET_KEY with the usage attribute (an AI_ index)
 * true and an 8-byte CKA_KEY_TYPE that suits it (else CKR_KEY_TYPE_INCONSISTENT), a value of a length
 * it takes (else CKR_KEY_SIZE_RANGE) or else a key handle with its value bits. */
CK_RV secret_key_material_of(const struct pkcs11_obj* obj, CK_MECHANISM_TYPE mech, uint32_t usage,
                             secret_key_material* out);
/* A bound MAC operation with a secret key object (CKO_SECRET_KEY, CKA_ENCRYPT true) into *slot. */
CK_RV mac_state_open(struct pkcs11_session* session, CK_MECHANISM_TYPE mech, CK_OBJECT_HANDLE key,
                     mac_state** slot);

digest_state* digest_state_alloc(void);
/* The digest length of a CKF_DIGEST mechanism; 0 for any other. */
uint32_t digest_length(CK_MECHANISM_TYPE mech);
/* A parameter of at most 32 bytes starts the start vector (GOST R 34.11-94 only reads it). */
CK_RV digest_state_init(digest_state* state, CK_MECHANISM_TYPE mech, const uint8_t* param, CK_ULONG param_length);
CK_RV digest_state_update(digest_state* state, const uint8_t* data, CK_ULONG length);
/* *length in: the capacity of out; out: the bytes written. */
CK_RV digest_state_dofinal(digest_state* state, uint8_t* out, CK_ULONG* length);
void digest_state_free(digest_state** slot);

void sign_state_free(sign_state** slot);
void verify_state_free(verify_state** slot);

/*
 * The calls that continue an operation, of a kind OP_* of module/session.h, under the slot lock.
 * An operation goes either by its one-part call (C_Encrypt, C_Decrypt, C_Digest, C_Sign, C_Verify)
 * or by parts (Update, C_DigestKey, Final), never both; every call ends it except one that answers
 * CKR_BUFFER_TOO_SMALL, a successful size query and a successful Update.
 */
/* Whether the session has an operation of that kind (for signing and verification: in either slot). */
bool op_active(const struct pkcs11_session* session, int kind);
/* Ends the session's operation of that kind, if any. */
void op_end(struct pkcs11_session* session, int kind);
/*
 * The start of a call that continues an operation in the given way (OP_WAY_ONE_PART or
 * OP_WAY_PARTS): CKR_ARGUMENTS_BAD unless arguments_ok (an active operation ends);
 * CKR_OPERATION_NOT_INITIALIZED without an operation, or when it went the other way so far (it
 * ends); otherwise CKR_OK and the operation goes this way from now on.
 */
CK_RV op_continue(struct pkcs11_session* session, int kind, unsigned way, int arguments_ok);
/*
 * The end of such a call: the operation ends unless rv is CKR_BUFFER_TOO_SMALL or is CKR_OK
 * without a result (a size query, an Update); releases the slot lock and returns rv.
 */
CK_RV op_leave(struct pkcs11_session* session, int kind, CK_RV rv, bool result);

/*
 * count random bytes into out from the session generator in *slot, made or reseeded from the
 * card (exactly CSPRNG_SEED_LENGTH bytes) when there is none or a draw fails.
 */
CK_RV prng_state_challenge(csprng_state** slot, struct sc_ctx* card, CK_ULONG count, uint8_t* out);
void csprng_state_free(csprng_state** slot);

#ifdef __cplusplus
}
#endif

#endif
