/* The per-session operation states: their records, keys, contexts and random generators. */
#include "module/crypto_state.h"

#include <stdlib.h>
#include <string.h>

#include "module/app.h"
#include "module/crypto.h"
#include "module/crypto/cipher.h"
#include "module/crypto/digest.h"
#include "module/crypto/eds.h"
#include "module/crypto/kdf.h"
#include "module/crypto/mac.h"
#include "module/crypto/prng.h"
#include "module/errors.h"
#include "module/session.h"

/* The derivation seed passed with its length to ka_session_key in derive_mac_key; one seed for
   every key means one key always yields the same MAC key. */
const uint8_t MAC_KEY_SEED[8] = {0x4D, 0x41, 0x43, 0x2D, 0x4B, 0x45, 0x59, 0x01};

/* The library takes lengths as int32_t; longer input goes in pieces of this size. */
#define LIB_PIECE 0x40000000UL

/* A library status for a state operation: the usage limit has a CK_RV of its own. */
static CK_RV lib_rv(uint32_t status)
{
    /* Only the usage-limit status gets its own CK_RV; every other status goes through err2ret.
       Only the cipher and MAC context calls use this mapping, while key import and the digest
       paths call err2ret directly. */
    return status == VESTRA_E_USAGE_LIMIT ? CKR_EXCEEDED_MAX_ITERATIONS : err2ret(status, 0);
}

/* Zeroes the bytes with secure_set before freeing, so an IV or accumulated signing input does not
   stay in freed heap. A null buffer is skipped, so a state that never got an IV can be freed.
   length must not exceed what was allocated. */
static void free_secret(void* buffer, size_t length)
{
    if (buffer != NULL) {
        secure_set(buffer, 0, length);
        free(buffer);
    }
}

/* ---- cipher states --------------------------------------------------------------------------- */

cipher_state* cipher_state_alloc(bool with_mac)
{
    /* calloc zeroes every field, so the context cells, key handles, both imported flags and way
       all start at 0. cipher_state_free relies on this: drop_key skips a key that is 0 or not
       owned. */
    cipher_state* state = calloc(1, sizeof(*state));
    if (state == NULL) {
        return NULL;
    }
    state->cipher = cipher_alloc();
    state->mac = with_mac ? mac_alloc() : NULL;
    /* If either context could not be allocated, the whole record is released; cipher_state_free
       also nulls state, so the caller gets NULL. */
    if (state->cipher == NULL || (with_mac && state->mac == NULL)) {
        cipher_state_free(&state);
    }
    return state;
}

/* The library numbering of a mechanism for a key of that many bytes; 0 lib_alg is refused. */
static CK_RV fill_ref(lib_key_ref* ref, CK_MECHANISM_TYPE mech, const uint8_t* oid, CK_ULONG oid_length,
                      CK_ULONG key_length)
{
    if (ref == NULL) {
        return err2ret(ERR_MISSING, 0);
    }
    /* Zeroing clears imported, mac_key and mac_imported, so a ref that fails before a key is
       imported owns nothing and its free removes nothing. */
    memset(ref, 0, sizeof(*ref));
    ref->alg = (uint32_t)alg2lib(mech, key_length);
    ref->mode = (uint32_t)mode2lib(mech);
    ref->param = (uint32_t)cprm2lib(mech, oid, oid_length);
    ref->key_type = (uint32_t)type2lib(mech, key_length);
    /* Only alg is checked for 0; mode, param and key_type are stored as the mapping functions
       return them. */
    return ref->alg == 0 ? CKR_MECHANISM_INVALID : CKR_OK;
}

/* The MAC key of a cipher-with-MAC key, derived from it; meshing when asked. */
static CK_RV derive_mac_key(lib_key_ref* ref, bool meshing)
{
    /* A Magma key gets a Magma MAC key; a key of any other type gets a Kuznyechik one. */
    ref->mac_kind = ref->key_type == LIB_KEY_MAGMA ? SESSION_KEY_MAGMA : SESSION_KEY_KUZNYECHIK;
    key_handle mac_key = 0;
    uint32_t status = ka_session_key((key_handle)ref->key, KDF_GOSTR3411_2012_256_B, 0, MAC_KEY_SEED,
                                     (int32_t)sizeof(MAC_KEY_SEED), (int32_t)ref->mac_kind, &mac_key);
    if (status != VESTRA_OK) {
        return err2ret(status, 0);
    }
    ref->mac_key = (uint32_t)mac_key;
    /* The derived key is marked owned before meshing, so if meshing fails the MAC key is still
       removed when the state is freed. */
    ref->mac_imported = 1;
    if (meshing && (status = key_meshing_secret(mac_key)) != VESTRA_OK) {
        return err2ret(status, 0);
    }
    return CKR_OK;
}

CK_RV copy_key(lib_key_ref* ref, CK_MECHANISM_TYPE mech, const uint8_t* oid, CK_ULONG oid_length,
               CK_ULONG value_bits, key_handle key, bool with_mac, bool meshing)
{
    /* Bits become bytes for fill_ref: 256 bits gives 32, and a count that is not a multiple of 8
       rounds down. */
    CK_RV rv = fill_ref(ref, mech, oid, oid_length, value_bits / 8);
    if (rv != CKR_OK) {
        return rv;
    }
    /* imported stays 0 from fill_ref's memset, so the key object keeps owning this handle and
       drop_key leaves it alone. */
    ref->key = (uint32_t)key;
    return with_mac ? derive_mac_key(ref, meshing) : CKR_OK;
}

CK_RV import_key(lib_key_ref* ref, CK_MECHANISM_TYPE mech, const uint8_t* oid, CK_ULONG oid_length,
                 const uint8_t* value, CK_ULONG length, bool with_mac, bool meshing)
{
    CK_RV rv = fill_ref(ref, mech, oid, oid_length, length);
    if (rv != CKR_OK) {
        return rv;
    }
    /* The size is checked after fill_ref, so an unknown mechanism reports CKR_MECHANISM_INVALID
       first. This check also comes before the int32_t cast below. */
    if (length > KEY_VALUE_MAX) {
        return CKR_KEY_SIZE_RANGE;
    }
    key_handle key = 0;
    uint32_t status = import_plain(value, (int32_t)length, (uint8_t)ref->key_type, (uint8_t)ref->param, &key);
    if (status != VESTRA_OK) {
        return err2ret(status, 0);
    }
    ref->key = (uint32_t)key;
    /* The key is marked owned before meshing, so a meshing failure still leaves it to be removed
       by cipher_state_free. */
    ref->imported = 1;
    if (meshing && (status = key_meshing_secret(key)) != VESTRA_OK) {
        return err2ret(status, 0);
    }
    return with_mac ? derive_mac_key(ref, meshing) : CKR_OK;
}

CK_RV cipher_state_init(cipher_state* state, const uint8_t* iv, CK_ULONG iv_length)
{
    if (state == NULL || state->cipher == NULL) {
        return err2ret(ERR_MISSING, 0);
    }
    /* Any IV from an earlier init is dropped, so a re-init without an IV runs with none rather
       than the old one. */
    free(state->iv);
    state->iv = NULL;
    state->iv_length = 0;
    if (iv != NULL && iv_length > 0) {
        /* Bounds the length before it is cast to int32_t for cipher_init. */
        if (iv_length > INT32_MAX) {
            return CKR_MECHANISM_PARAM_INVALID;
        }
        /* Without its IV the operation would run under a different one: refuse to start. */
        state->iv = malloc(iv_length);
        if (state->iv == NULL) {
            return CKR_HOST_MEMORY;
        }
        memcpy(state->iv, iv, iv_length);
        state->iv_length = (uint32_t)iv_length;
    }
    const lib_key_ref* k = &state->key;
    uint32_t status = cipher_init(state->cipher, (int32_t)k->alg, (int32_t)k->param, (int32_t)k->mode,
                                  (key_handle)k->key, state->iv, (int32_t)state->iv_length, 0, NULL, 0);
    if (status != VESTRA_OK) {
        return lib_rv(status);
    }
    /* Reset first, so a state without a MAC context, or one whose mac_init fails, reports 0. */
    state->mac_length = 0;
    if (state->mac != NULL) {
        status = mac_init(state->mac, (int32_t)k->alg, (int32_t)k->param, (key_handle)k->mac_key);
        if (status != VESTRA_OK) {
            return lib_rv(status);
        }
        /* The MAC length follows the algorithm, not the key type: 4 bytes for Magma and 8 for any
           other. */
        state->mac_length = k->alg == LIB_ALG_MAGMA ? 4 : 8;
    }
    return CKR_OK;
}

CK_RV cipher_state_update(cipher_state* state, const uint8_t* data, CK_ULONG length)
{
    /* Works only on a state made with_mac; a plain cipher state gets the ERR_MISSING mapping. */
    if (state == NULL || state->mac == NULL || data == NULL) {
        return err2ret(ERR_MISSING, 0);
    }
    for (CK_ULONG at = 0; at < length;) {
        /* Splits the input so each piece fits int32_t. For example, a length of 0x90000000 goes in
           as 0x40000000, 0x40000000 and 0x10000000. A length of 0 makes no call and returns
           CKR_OK. */
        const CK_ULONG piece = length - at < LIB_PIECE ? length - at : LIB_PIECE;
        const uint32_t status = mac_update(state->mac, data + at, (int32_t)piece, NULL);
        if (status != VESTRA_OK) {
            return lib_rv(status);
        }
        at += piece;
    }
    return CKR_OK;
}

/* Removes a key the state owns; a key still linked elsewhere stays (nothing else can be done). */
static void drop_key(uint32_t owned, uint32_t key)
{
    /* A handle of 0 means there is no key. owned is 0 when the key belongs to a key object, which
       removes it itself. */
    if (owned && key != 0) {
        (void)clear_secret((key_handle)key);
    }
}

void cipher_state_free(cipher_state** slot)
{
    if (slot == NULL || *slot == NULL) {
        return;
    }
    cipher_state* state = *slot;
    free_secret(state->iv, state->iv_length);
    /* The contexts first: a key linked by a context cannot be removed. */
    if (state->cipher != NULL) {
        cipher_free(state->cipher);
    }
    if (state->mac != NULL) {
        mac_free(state->mac);
    }
    /* The operation key is dropped first, then the derived MAC key; both come after the contexts
       are freed. */
    drop_key(state->key.imported, state->key.key);
    drop_key(state->key.mac_imported, state->key.mac_key);
    free(state);
    *slot = NULL;
}

/* ---- MAC states ------------------------------------------------------------------------------ */

mac_state* mac_state_alloc(void)
{
    mac_state* state = calloc(1, sizeof(*state));
    /* If mac_alloc fails, the zeroed record holds nothing else, so a plain free is enough. */
    if (state != NULL && (state->mac = mac_alloc()) == NULL) {
        free(state);
        state = NULL;
    }
    return state;
}

static CK_RV mac_fill(mac_state* state, CK_MECHANISM_TYPE mech, const uint8_t* oid, CK_ULONG oid_length,
                      CK_ULONG key_length)
{
    /* ref is a local: only alg, param and key_type are copied into the state, and mode is not
       kept. */
    lib_key_ref ref;
    const CK_RV rv = fill_ref(&ref, mech, oid, oid_length, key_length);
    if (rv != CKR_OK) {
        return rv;
    }
    state->mechanism = mech;
    state->alg = ref.alg;
    state->param = ref.param;
    state->key_type = ref.key_type;
    /* The output length comes from mac_state_size; mac_state_dofinal uses it as the exact number
       of bytes to produce. */
    state->length = mac_state_size(mech);
    return CKR_OK;
}

CK_RV mac_import_key(mac_state* state, CK_MECHANISM_TYPE mech, const uint8_t* oid, CK_ULONG oid_length,
                     const uint8_t* value, CK_ULONG length, bool meshing)
{
    if (state == NULL) {
        return err2ret(ERR_MISSING, 0);
    }
    CK_RV rv = mac_fill(state, mech, oid, oid_length, length);
    if (rv != CKR_OK) {
        return rv;
    }
    /* mac_fill has already written the mechanism fields, so a rejected key size leaves them set
       with no key imported. */
    if (length > KEY_VALUE_MAX) {
        return CKR_KEY_SIZE_RANGE;
    }
    /* An HMAC key has no lib_key_type (-1): it goes in as a generic secret (255). */
    key_handle key = 0;
    uint32_t status = import_plain(value, (int32_t)length, (uint8_t)state->key_type, (uint8_t)state->param, &key);
    if (status != VESTRA_OK) {
        return err2ret(status, 0);
    }
    state->key = (uint32_t)key;
    /* The key is marked owned before meshing, so mac_state_free removes it even when meshing
       fails. */
    state->imported = 1;
    if (meshing && (status = key_meshing_secret(key)) != VESTRA_OK) {
        return err2ret(status, 0);
    }
    return CKR_OK;
}

CK_RV mac_copy_key(mac_state* state, CK_MECHANISM_TYPE mech, const uint8_t* oid, CK_ULONG oid_length,
                   CK_ULONG value_bits, key_handle key)
{
    if (state == NULL) {
        return err2ret(ERR_MISSING, 0);
    }
    const CK_RV rv = mac_fill(state, mech, oid, oid_length, value_bits / 8);
    if (rv == CKR_OK) {
        /* Fields change only on success. imported 0 means the key object keeps the handle, and
           mac_state_free will not clear it. */
        state->key = (uint32_t)key;
        state->imported = 0;
    }
    return rv;
}

CK_RV mac_state_init(mac_state* state)
{
    if (state == NULL || state->mac == NULL) {
        return err2ret(ERR_MISSING, 0);
    }
    /* Uses the alg, param and key set by mac_import_key or mac_copy_key, so one of them must run
       first; otherwise key is still 0 from calloc. */
    const uint32_t status = mac_init(state->mac, (int32_t)state->alg, (int32_t)state->param, (key_handle)state->key);
    return status == VESTRA_OK ? CKR_OK : lib_rv(status);
}

CK_RV mac_state_update(mac_state* state, const uint8_t* data, CK_ULONG length)
{
    /* Input above INT32_MAX is refused, not split into pieces as cipher_state_update and
       digest_state_update do. */
    if (length > INT32_MAX) {
        return CKR_ARGUMENTS_BAD;
    }
    const uint32_t status = mac_update(state->mac, data, (int32_t)length, NULL);
    return status == VESTRA_OK ? CKR_OK : lib_rv(status);
}

CK_RV mac_state_dofinal(mac_state* state, uint8_t* out)
{
    /* The library gets state->length as the capacity, so out must hold that many bytes. */
    int32_t length = (int32_t)state->length;
    const uint32_t status = mac_dofinal(state->mac, out, &length);
    if (status != VESTRA_OK) {
        return lib_rv(status);
    }
    /* A result shorter or longer than the mechanism's length is reported as CKR_FUNCTION_FAILED,
       even though the library reported success. */
    return (CK_ULONG)length == state->length ? CKR_OK : CKR_FUNCTION_FAILED;
}

bool same_bytes(const uint8_t* a, const uint8_t* b, size_t length)
{
    /* Every byte is visited and differences are only ORed together, so there is no early exit at
       the first mismatch; volatile keeps the accumulation as written. A length of 0 gives true. */
    volatile uint8_t difference = 0;
    for (size_t i = 0; i < length; ++i) {
        difference |= (uint8_t)(a[i] ^ b[i]);
    }
    return difference == 0;
}

void mac_state_free(mac_state** slot)
{
    if (slot == NULL || *slot == NULL) {
        return;
    }
    mac_state* state = *slot;
    if (state->mac != NULL) {
        mac_free(state->mac);
    }
    drop_key(state->imported, state->key);
    free(state);
    *slot = NULL;
}

/* ---- digest states --------------------------------------------------------------------------- */

digest_state* digest_state_alloc(void)
{
    digest_state* state = calloc(1, sizeof(*state));
    if (state != NULL && (state->digest = digest_alloc()) == NULL) {
        free(state);
        state = NULL;
    }
    return state;
}

/* Maps each digest mechanism to its output length in bytes and its library parameter; the non-GOST
   digests take parameter 0. */
static const struct {
    CK_MECHANISM_TYPE mech;
    uint32_t length;
    int32_t param;
} digest_rows[] = {
    {CKM_GOSTR3411, 32, LIB_PARAM_SBOX_GOST3411_CRYPTOPRO},
    {CKM_GOSTR3411_12_256, 32, LIB_PARAM_STREEBOG_256},
    {CKM_GOSTR3411_12_512, 64, LIB_PARAM_STREEBOG_512},
    {CKM_MD2, 16, 0},
    {CKM_MD5, 16, 0},
    {CKM_SHA_1, 20, 0},
    {CKM_SHA224, 28, 0},
    {CKM_SHA256, 32, 0},
    {CKM_SHA384, 48, 0},
    {CKM_SHA512, 64, 0},
};
#define DIGEST_ROWS (sizeof(digest_rows) / sizeof(digest_rows[0]))

/* Linear search; it returns DIGEST_ROWS when the mechanism is absent, which callers test for. */
static size_t digest_row(CK_MECHANISM_TYPE mech)
{
    size_t i = 0;
    while (i < DIGEST_ROWS && digest_rows[i].mech != mech) {
        ++i;
    }
    return i;
}

uint32_t digest_length(CK_MECHANISM_TYPE mech)
{
    const size_t i = digest_row(mech);
    /* For example, CKM_SHA384 gives 48, and a mechanism not in the table gives 0. */
    return i < DIGEST_ROWS ? digest_rows[i].length : 0;
}

#define START_VECTOR_LENGTH 32

CK_RV digest_state_init(digest_state* state, CK_MECHANISM_TYPE mech, const uint8_t* param, CK_ULONG param_length)
{
    if (state == NULL || state->digest == NULL) {
        return err2ret(ERR_MISSING, 0);
    }
    /* The vector starts zeroed. A parameter of 8 bytes fills the first 8 and leaves the rest 0; a
       parameter longer than 32 bytes is not copied at all, leaving all zeros. */
    uint8_t start[START_VECTOR_LENGTH] = {0};
    if (param != NULL && param_length <= sizeof(start)) {
        memcpy(start, param, param_length);
    }
    /* alg2lib is called with key length 0. Both a nonzero library algorithm and a table row are
       required. */
    const int alg = alg2lib(mech, 0);
    const size_t row = digest_row(mech);
    if (alg == 0 || row == DIGEST_ROWS) {
        return CKR_MECHANISM_INVALID;
    }
    state->length = digest_rows[row].length;
    /* The full 32-byte vector is always passed, whatever the length of the given parameter. */
    const uint32_t status = digest_init(state->digest, alg, digest_rows[row].param, start, sizeof(start));
    return status == VESTRA_OK ? CKR_OK : err2ret(status, 0);
}

CK_RV digest_state_update(digest_state* state, const uint8_t* data, CK_ULONG length)
{
    if (state == NULL || state->digest == NULL || data == NULL) {
        return err2ret(ERR_MISSING, 0);
    }
    for (CK_ULONG at = 0; at < length;) {
        const CK_ULONG piece = length - at < LIB_PIECE ? length - at : LIB_PIECE;
        const uint32_t status = digest_update(state->digest, data + at, (int32_t)piece);
        if (status != VESTRA_OK) {
            return err2ret(status, 0);
        }
        at += piece;
    }
    return CKR_OK;
}

CK_RV digest_state_dofinal(digest_state* state, uint8_t* out, CK_ULONG* length)
{
    if (state == NULL || state->digest == NULL || out == NULL || length == NULL) {
        return err2ret(ERR_MISSING, 0);
    }
    /* A size query: the needed length is written back and the context is not finalized, so
       op_leave keeps the operation. For example, SHA-256 with *length 20 sets it to 32. */
    if (*length < state->length) {
        *length = state->length;
        return CKR_BUFFER_TOO_SMALL;
    }
    uint8_t digest[DIGEST_MAX_LENGTH];
    int32_t written = 0;
    const uint32_t status = digest_dofinal(state->digest, digest, &written);
    if (status != VESTRA_OK) {
        return err2ret(status, 0);
    }
    /* A written length that is negative or differs from the table's length is rejected before
       anything reaches out. */
    if (written < 0 || (uint32_t)written != state->length) {
        return err2ret(ERR_MISSING, 0);
    }
    memcpy(out, digest, (size_t)written);
    *length = (CK_ULONG)written;
    return CKR_OK;
}

void digest_state_free(digest_state** slot)
{
    if (slot == NULL || *slot == NULL) {
        return;
    }
    if ((*slot)->digest != NULL) {
        digest_free((*slot)->digest);
    }
    free(*slot);
    *slot = NULL;
}

/* ---- signing and verification states ---------------------------------------------------------- */

void sign_state_free(sign_state** slot)
{
    if (slot == NULL || *slot == NULL) {
        return;
    }
    sign_state* state = *slot;
    /* digest_state_free nulls state->digest; the accumulated data is zeroed before it is freed. */
    digest_state_free(&state->digest);
    free_secret(state->data, state->data_length);
    free(state);
    *slot = NULL;
}

void verify_state_free(verify_state** slot)
{
    if (slot == NULL || *slot == NULL) {
        return;
    }
    verify_state* state = *slot;
    digest_state_free(&state->digest);
    /* public_key is an array inside the record, so freeing the record releases it; only the eds
       context needs its own call. */
    if (state->eds != NULL) {
        eds_free(state->eds);
    }
    free(state);
    *slot = NULL;
}

/* ---- the course of an operation ------------------------------------------------------------- */

/* The way cell of the session's operation of that kind, or null when it has none. */
static uint8_t* way_of(pkcs11_session* session, int kind)
{
    /* Signing and verification each have two cells: the card or public key state and the MAC
       state. The first is checked first, so its way is returned when both are set. */
    switch (kind) {
    case OP_ENCRYPT:
        return session->encrypt != NULL ? &session->encrypt->way : NULL;
    case OP_DECRYPT:
        return session->decrypt != NULL ? &session->decrypt->way : NULL;
    case OP_DIGEST:
        return session->digest != NULL ? &session->digest->way : NULL;
    case OP_SIGN:
        return session->sign != NULL ? &session->sign->way
               : session->sign_mac != NULL ? &session->sign_mac->way
                                           : NULL;
    case OP_VERIFY:
        return session->verify != NULL ? &session->verify->way
               : session->verify_mac != NULL ? &session->verify_mac->way
                                             : NULL;
    default:
        return NULL;
    }
}

bool op_active(const pkcs11_session* session, int kind)
{
    /* The const is cast away only because way_of takes a mutable session; nothing is written here. */
    return way_of((pkcs11_session*)session, kind) != NULL;
}

void op_end(pkcs11_session* session, int kind)
{
    /* For signing and verification both cells are freed; the free functions ignore an empty slot,
       so only the one in use is released. */
    switch (kind) {
    case OP_ENCRYPT:
        cipher_state_free(&session->encrypt);
        break;
    case OP_DECRYPT:
        cipher_state_free(&session->decrypt);
        break;
    case OP_DIGEST:
        digest_state_free(&session->digest);
        break;
    case OP_SIGN:
        sign_state_free(&session->sign);
        mac_state_free(&session->sign_mac);
        break;
    case OP_VERIFY:
        verify_state_free(&session->verify);
        mac_state_free(&session->verify_mac);
        break;
    default:
        break;
    }
}

CK_RV op_continue(pkcs11_session* session, int kind, unsigned way, int arguments_ok)
{
    /* Bad arguments end any active operation of that kind. Without one, op_end does nothing, and
       the answer is still CKR_ARGUMENTS_BAD. */
    if (!arguments_ok) {
        op_end(session, kind);
        return CKR_ARGUMENTS_BAD;
    }
    uint8_t* cell = way_of(session, kind);
    if (cell == NULL) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    /* A one-part call after parts (or the reverse) would answer for other data than it was given. */
    if (*cell != OP_WAY_NONE && *cell != way) {
        op_end(session, kind);
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    *cell = (uint8_t)way;
    return CKR_OK;
}

CK_RV op_leave(pkcs11_session* session, int kind, CK_RV rv, bool result)
{
    /* A size query (CKR_OK, result false) and CKR_BUFFER_TOO_SMALL keep the operation. CKR_OK with
       a result, or any other error, ends it. */
    const bool keep = rv == CKR_BUFFER_TOO_SMALL || (rv == CKR_OK && !result);
    if (!keep) {
        op_end(session, kind);
    }
    /* session_leave runs on every path, after the operation has been kept or ended. */
    return session_leave(session, rv);
}

/* ---- random generators ----------------------------------------------------------------------- */

/* Draws from the generator; a draw past the seed's allowance produces nothing. */
static CK_RV draw(csprng_state* state, CK_ULONG count, uint8_t* out)
{
    if (out == NULL) {
        return err2ret(ERR_MISSING, 0);
    }
    /* count is tested alone first, so a huge count cannot wrap the sum. Then, for example, drawn
       0x9FFF00 plus count 0x200 gives 0xA00100, which is over 0xA00000 and refused, so the caller
       reseeds. Any accepted count fits int32_t. */
    if (count > CSPRNG_BYTES_PER_SEED || state->drawn + count > CSPRNG_BYTES_PER_SEED) {
        return err2ret(ERR_MISSING, 0);
    }
    /* The count is added before the library call, so a draw that fails still uses up its
       allowance. */
    state->drawn += count;
    const uint32_t status = csprng_next_bytes(state->rng, out, (int32_t)count);
    return status == VESTRA_OK ? CKR_OK : err2ret(status, 0);
}

/* A new generator in *slot from exactly CSPRNG_SEED_LENGTH card bytes; the old one goes. */
static CK_RV reseed(csprng_state** slot, sc_ctx* card)
{
    uint8_t seed[CSPRNG_SEED_LENGTH];
    /* got goes in as the buffer's capacity and comes back as the number of bytes the card wrote. */
    size_t got = sizeof(seed);
    if (card == NULL) {
        return err2ret(ERR_MISSING, 0);
    }
    const err_code rc = app_get_challenge(card, seed, &got);
    if (rc != ERR_OK) {
        return err2ret(rc, 0);
    }
    /* A short answer would seed the generator with stale buffer bytes. */
    if (got != sizeof(seed)) {
        secure_set(seed, 0, sizeof(seed));
        return CKR_DEVICE_ERROR;
    }
    csprng_state* state = *slot;
    /* A record is made only when the slot is empty; an existing one is reused and only its
       generator is replaced. */
    if (state == NULL && (state = calloc(1, sizeof(*state))) == NULL) {
        secure_set(seed, 0, sizeof(seed));
        return CKR_HOST_MEMORY;
    }
    *slot = state;
    if (state->rng != NULL) {
        csprng_free(state->rng);
    }
    state->rng = csprng_alloc(seed, (int32_t)sizeof(seed));
    /* The allowance restarts with each new seed. */
    state->drawn = 0;
    secure_set(seed, 0, sizeof(seed));
    return state->rng != NULL ? CKR_OK : CKR_HOST_MEMORY;
}

CK_RV prng_state_challenge(csprng_state** slot, sc_ctx* card, CK_ULONG count, uint8_t* out)
{
    if (slot == NULL) {
        return err2ret(ERR_MISSING, 0);
    }
    /* Any failed draw here, whether from a used-up allowance, a null out or a library error, falls
       through to one reseed and one more draw, whose result is returned. */
    if (*slot != NULL && (*slot)->rng != NULL && out != NULL && draw(*slot, count, out) == CKR_OK) {
        return CKR_OK;
    }
    const CK_RV rv = reseed(slot, card);
    /* After a successful reseed *slot is non-null, so the second draw has a generator. */
    return rv != CKR_OK ? rv : draw(*slot, count, out);
}

void csprng_state_free(csprng_state** slot)
{
    if (slot == NULL || *slot == NULL) {
        return;
    }
    if ((*slot)->rng != NULL) {
        csprng_free((*slot)->rng);
    }
    free(*slot);
    *slot = NULL;
}

void session_state_free(pkcs11_session* session)
{
    if (session == NULL) {
        return;
    }
    /* Each free nulls its cell, so the session holds no operation or generator afterwards, and a
       second call changes nothing. */
    cipher_state_free(&session->encrypt);
    cipher_state_free(&session->decrypt);
    digest_state_free(&session->digest);
    mac_state_free(&session->sign_mac);
    mac_state_free(&session->verify_mac);
    sign_state_free(&session->sign);
    verify_state_free(&session->verify);
    csprng_state_free(&session->keygen_random);
    csprng_state_free(&session->iv_random);
}
