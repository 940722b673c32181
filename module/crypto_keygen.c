/* C_GenerateKey: secret keys made on the host, random from the session's card-seeded generator
 * or from a password (PBKDF2), held in the library's key list behind a session object. */
#include <stdatomic.h>
#include <string.h>
#include <time.h>

#include "module/crypto.h"
#include "module/crypto/kdf.h"
#include "module/crypto_keys.h"
#include "module/crypto_state.h"
#include "module/function.h"
#include "module/object.h"
#include "module/session.h"
#include "module/slot.h"

/* The parameter is read as nine CK_ULONG-sized fields, pointers included, in the order of the PB_
   enum below. */
#define PBKD2_PARAMS_LENGTH (9 * sizeof(CK_ULONG))
/* The only salt source accepted: the salt is given in the parameter itself. */
#define SALT_SPECIFIED 1UL
#define MIX_BLOCK 64u
/* The longest random key of keygen_rows in bytes; it sizes both the drawn buffer and new_key's
   value. */
#define RANDOM_KEY_MAX 32u

/* The key-generation mechanisms that make random keys: bits accepted (0 means the default, the
 * first) and the key type. A triple-DES key has 168 bits of key but 24 bytes. */
typedef struct keygen_row {
    CK_MECHANISM_TYPE mechanism;
    CK_KEY_TYPE key_type;
    /* bits and bytes run in parallel; a 0 in bits ends the list of accepted sizes. */
    CK_ULONG bits[3];
    CK_ULONG bytes[3];
} keygen_row;

static const keygen_row keygen_rows[] = {
    {CKM_AES_KEY_GEN, CKK_AES, {128, 192, 256}, {16, 24, 32}},
    {CKM_DES3_KEY_GEN, CKK_DES3, {168, 0, 0}, {24, 0, 0}},
    {CKM_GOST28147_KEY_GEN, CKK_GOST28147, {256, 0, 0}, {32, 0, 0}},
    {CKM_MAGMA_KEY_GEN, CKK_MAGMA, {256, 0, 0}, {32, 0, 0}},
    {CKM_KUZNYECHIK_KEY_GEN, CKK_KUZNYECHIK, {256, 0, 0}, {32, 0, 0}},
};

/* A 64-bit mixing word per call from a module-local generator (splitmix64 over an atomic counter
 * and the clock); the host process's rand() state is left alone. */
static uint64_t mix_word(void)
{
    static _Atomic uint64_t counter = 0;
    /* Each call advances the shared counter by a fixed step with one atomic add, so concurrent
       callers start from different words. */
    uint64_t z = atomic_fetch_add(&counter, 0x9E3779B97F4A7C15ULL) ^ (uint64_t)time(NULL) ^
                 ((uint64_t)clock() << 32);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

/* n card-seeded bytes mixed by GOST R 34.11-2012 (256) with the session and object identities and
 * a local mixing block; the key is the digest's first n bytes. */
static CK_RV random_key(pkcs11_session* session, const pkcs11_obj* obj, CK_ULONG n, uint8_t* key)
{
    uint8_t drawn[RANDOM_KEY_MAX];
    /* n is at most RANDOM_KEY_MAX, since every row's byte count is 32 or less, so drawn cannot
       overflow. */
    CK_RV rv = prng_state_challenge(&session->keygen_random, &session_token(session)->conn, n, drawn);
    if (rv != CKR_OK)
        return rv;
    uint8_t mix[MIX_BLOCK];
    /* Eight 64-bit words fill the 64-byte block. */
    for (size_t i = 0; i < MIX_BLOCK; i += sizeof(uint64_t)) {
        const uint64_t word = mix_word();
        memcpy(mix + i, &word, sizeof(word));
    }
    /* The session handle and the object's address make draws for different sessions or objects
       hash differently. */
    const uintptr_t identity[2] = {(uintptr_t)session->handle, (uintptr_t)obj};
    uint8_t digest[32];
    CK_ULONG digest_length = sizeof(digest);
    digest_state* state = digest_state_alloc();
    rv = state != NULL ? digest_state_init(state, CKM_GOSTR3411_12_256, NULL, 0) : CKR_HOST_MEMORY;
    if (rv == CKR_OK)
        rv = digest_state_update(state, (const uint8_t*)identity, sizeof(identity));
    if (rv == CKR_OK)
        rv = digest_state_update(state, mix, sizeof(mix));
    if (rv == CKR_OK)
        rv = digest_state_update(state, drawn, n);
    if (rv == CKR_OK)
        rv = digest_state_dofinal(state, digest, &digest_length);
    digest_state_free(&state);
    if (rv == CKR_OK)
        memcpy(key, digest, n);
    /* All three buffers are wiped on every path, success or not. */
    secure_set(drawn, 0, sizeof(drawn));
    secure_set(mix, 0, sizeof(mix));
    secure_set(digest, 0, sizeof(digest));
    return rv;
}

/* PBKDF2 parameter fields, one CK_ULONG or pointer each. */
enum { PB_SALT_SOURCE, PB_SALT, PB_SALT_LEN, PB_ITERATIONS, PB_PRF, PB_PRF_DATA, PB_PRF_DATA_LEN, PB_PASSWORD,
       PB_PASSWORD_LEN };

static CK_RV password_key(const CK_MECHANISM* mechanism, uint8_t key[32])
{
    if (mechanism->pParameter == NULL || mechanism->ulParameterLen != PBKD2_PARAMS_LENGTH)
        return CKR_ARGUMENTS_BAD;
    CK_ULONG f[9];
    memcpy(f, mechanism->pParameter, sizeof(f));
    /* Salt and password must be present and non-empty, and every length and the iteration count
       must fit the int32_t arguments of pkcs5_pbkdf2. */
    if (f[PB_SALT_SOURCE] != SALT_SPECIFIED || f[PB_SALT] == 0 || f[PB_SALT_LEN] == 0 || f[PB_PASSWORD] == 0 ||
        f[PB_PASSWORD_LEN] == 0 || f[PB_SALT_LEN] > INT32_MAX || f[PB_PASSWORD_LEN] > INT32_MAX ||
        f[PB_ITERATIONS] > INT32_MAX)
        return CKR_ARGUMENTS_BAD;
    int32_t hash_id = 0;
    switch (f[PB_PRF]) {
    case CKP_PKCS5_PBKD2_HMAC_GOSTR3411: hash_id = HMAC_HASH_GOST3411_94; break;
    case CKP_PKCS5_PBKD2_HMAC_GOSTR3411_2012_256: hash_id = HMAC_HASH_STREEBOG_256; break;
    case CKP_PKCS5_PBKD2_HMAC_GOSTR3411_2012_512: hash_id = HMAC_HASH_STREEBOG_512; break;
    /* An unknown PRF is a mechanism error, not an argument error. */
    default: return CKR_MECHANISM_INVALID;
    }
    const uint32_t status =
        pkcs5_pbkdf2(hash_id, (const uint8_t*)(uintptr_t)f[PB_PASSWORD], (int32_t)f[PB_PASSWORD_LEN],
                     (const uint8_t*)(uintptr_t)f[PB_SALT], (int32_t)f[PB_SALT_LEN], key, 32,
                     (int32_t)f[PB_ITERATIONS]);
    /* The derived key is always 32 bytes, whatever the key type. */
    return status == VESTRA_OK ? CKR_OK : err2ret(status, 0);
}

/* What the template asks: its size in bits and the key's value, its type and bits. */
typedef struct new_key {
    CK_KEY_TYPE key_type;
    CK_ULONG bits;
    CK_ULONG length;
    uint8_t value[RANDOM_KEY_MAX];
} new_key;

static CK_RV random_size(const keygen_row* row, CK_ULONG bits, new_key* key)
{
    /* Example: the AES row with bits 0 gives 128 bits and 16 bytes, bits 192 gives 24 bytes, and
       bits 512 finds nothing, giving CKR_TEMPLATE_INCONSISTENT; the DES3 row with bits 168 or 0
       gives 24 bytes. */
    for (size_t i = 0; i < 3 && row->bits[i] != 0; ++i) {
        if (bits == row->bits[i] || (bits == 0 && i == 0)) {
            key->key_type = row->key_type;
            key->bits = row->bits[i];
            key->length = row->bytes[i];
            return CKR_OK;
        }
    }
    return CKR_TEMPLATE_INCONSISTENT;
}

static CK_RV make_value(pkcs11_session* session, const CK_MECHANISM* mechanism, const pkcs11_obj* obj,
                        new_key* key)
{
    CK_ULONG bits = 0;
    /* CKA_VALUE_BITS is optional, but when present it must read as a number; when absent, bits
       stays 0 and the default size is chosen. */
    if (obj_attr(obj, AI_VALUE_BITS) != NULL && !obj_attr_ulong(obj, AI_VALUE_BITS, &bits))
        return CKR_TEMPLATE_INCONSISTENT;
    if (mechanism->mechanism == CKM_PKCS5_PBKD2) {
        /* A password key needs an explicit key type among the four keytype_keygen knows, so not
           DES3, and, when bits are given, exactly 256. */
        if (!obj_attr_ulong(obj, AI_KEY_TYPE, &key->key_type) || keytype_keygen(key->key_type) == 0 ||
            (bits != 0 && bits != 256))
            return CKR_TEMPLATE_INCONSISTENT;
        key->bits = 256;
        key->length = 32;
        return password_key(mechanism, key->value);
    }
    const keygen_row* row = NULL;
    for (size_t i = 0; i < sizeof(keygen_rows) / sizeof(keygen_rows[0]); ++i)
        if (keygen_rows[i].mechanism == mechanism->mechanism)
            row = &keygen_rows[i];
    if (row == NULL)
        return CKR_MECHANISM_INVALID;
    CK_RV rv = random_size(row, bits, key);
    if (rv != CKR_OK)
        return rv;
    /* Login is checked only for random keys and only after the size, so a bad size is reported
       first; password keys need no login. */
    if (session->login_state != LOGIN_USER)
        return CKR_USER_NOT_LOGGED_IN;
    return random_key(session, obj, key->length, key->value);
}

static CK_RV generate_key(pkcs11_session* session, const CK_MECHANISM* mechanism, const CK_ATTRIBUTE* templ,
                          CK_ULONG count, pkcs11_obj* obj, CK_OBJECT_HANDLE* handle)
{
    const CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
    /* The template is applied before the class is fixed as CKO_SECRET_KEY. */
    CK_RV rv = obj_template(obj, templ, count);
    if (rv == CKR_OK)
        rv = int_attr_value_once(obj, AI_CLASS, &cls, sizeof(cls));
    if (rv != CKR_OK)
        return rv;
    /* The value is made here, so a template giving CKA_VALUE or CKA_VALUE_LEN is refused. */
    if (obj_attr(obj, AI_VALUE) != NULL || obj_attr(obj, AI_VALUE_LEN) != NULL)
        return CKR_TEMPLATE_INCONSISTENT;
    secret_params params;
    rv = secret_params_of(obj, &params);
    if (rv != CKR_OK)
        return rv;
    new_key key = {0};
    rv = make_value(session, mechanism, obj, &key);
    key_handle made = 0;
    if (rv == CKR_OK)
        rv = secret_import(key.key_type, &params, key.value, key.length, &made);
    /* The plain key value is wiped after import or on failure, before the session object is made. */
    secure_set(key.value, 0, sizeof(key.value));
    if (rv == CKR_OK)
        rv = secret_object_put(session, obj, key.key_type, key.bits, made, CK_TRUE, handle);
    return rv;
}

VARDO_EXPORT CK_RV C_GenerateKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_ATTRIBUTE_PTR pTemplate,
                                 CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phKey)
{
    pkcs11_session* session = NULL;
    /* All three pointers are checked through key_call_enter; a card must be present even for a
       password key. */
    CK_RV rv = key_call_enter(hSession, phKey != NULL && pTemplate != NULL && pMechanism != NULL, pMechanism,
                              CKF_GENERATE, true, &session);
    if (rv != CKR_OK)
        return rv;
    pkcs11_obj* obj = NULL;
    rv = obj_create(&obj);
    CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
    if (rv == CKR_OK)
        rv = generate_key(session, pMechanism, pTemplate, ulCount, obj, &made);
    return key_call_leave(session, rv, obj, made, phKey);
}
