/* The HMAC engine: RFC 2104 over every hash of the library. */
#include "module/crypto/hmac.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/gost3411.h"
#include "module/crypto/gost3411_2012.h"
#include "module/crypto/md2.h"
#include "module/crypto/md5.h"
#include "module/crypto/sha.h"
#include "module/crypto/vestra_api.h"
#include "pki/gostcore/gost_sboxes.h"

/* The magic marks a live state; every entry point except h_mac_alloc checks it through valid. */
#define HMAC_MAGIC VESTRA_MAGIC(MAGIC_HMAC)
#define HMAC_MAX_BLOCK 128

/* One hash behind untyped pointers; variant is the S-box index (id 8) or the wide flag (9, 10). */
typedef struct hash_fns
{
    /* Matched by find_hash against the hash_id passed to h_mac_init. */
    int32_t id;
    /* Both lengths fit uint8_t because the largest in HASHES are 128 and 64. */
    uint8_t block_len;
    uint8_t digest_len;
    void* (*alloc)(void);
    uint32_t (*start)(void* s, int32_t variant);
    uint32_t (*absorb)(void* s, const uint8_t* data, int32_t len);
    uint32_t (*finish)(void* s, uint8_t* out);
    void (*release)(void* s);
} hash_fns;

/* State from h_mac_alloc is unkeyed until h_mac_init succeeds, which sets initialised. Each key
   then serves any number of h_mac_update/h_mac_dofinal rounds. */
struct h_mac_state
{
    uint32_t magic;
    /* Non-NULL whenever hash is non-NULL; release_keyed needs it to free the hash. */
    const hash_fns* fns;
    void* hash;
    int32_t variant;
    uint8_t block_len;
    uint8_t digest_len;
    /* Both pads are block_len bytes, built once per key and reabsorbed for every message. */
    uint8_t* ipad;
    uint8_t* opad;
    int32_t initialised;
};

/* Adapts a typed hash to the untyped table; for these hashes the variant is ignored. */
#define HASH_FNS(name, type, alloc_fn, init_fn, update_fn, dofinal_fn, free_fn)                              \
    static void* name##_alloc(void)                                                                          \
    {                                                                                                        \
        return alloc_fn();                                                                                   \
    }                                                                                                        \
    static uint32_t name##_start(void* s, int32_t variant)                                                   \
    {                                                                                                        \
        (void)variant;                                                                                       \
        return init_fn((type*)s);                                                                            \
    }                                                                                                        \
    static uint32_t name##_absorb(void* s, const uint8_t* d, int32_t n)                                      \
    {                                                                                                        \
        return update_fn((type*)s, d, n);                                                                    \
    }                                                                                                        \
    static uint32_t name##_finish(void* s, uint8_t* out)                                                     \
    {                                                                                                        \
        return dofinal_fn((type*)s, out);                                                                    \
    }                                                                                                        \
    static void name##_release(void* s)                                                                      \
    {                                                                                                        \
        free_fn((type*)s);                                                                                   \
    }

HASH_FNS(md2, md2_ctx, md_2_alloc, md_2_init, md_2_update, md_2_dofinal, md_2_free)
HASH_FNS(md5, md5_ctx, md_5_alloc, md_5_init, md_5_update, md_5_dofinal, md_5_free)
HASH_FNS(sha1, sha1_ctx, sha_1_alloc, sha_1_init, sha_1_update, sha_1_dofinal, sha_1_free)
HASH_FNS(sha224, sha256_ctx, sha_224_alloc, sha_224_init, sha_224_update, sha_224_dofinal, sha_224_free)
HASH_FNS(sha256, sha256_ctx, sha_256_alloc, sha_256_init, sha_256_update, sha_256_dofinal, sha_256_free)
HASH_FNS(sha384, sha512_ctx, sha_384_alloc, sha_384_init, sha_384_update, sha_384_dofinal, sha_384_free)
HASH_FNS(sha512, sha512_ctx, sha_512_alloc, sha_512_init, sha_512_update, sha_512_dofinal, sha_512_free)

static const uint8_t* const SBOX_SETS[8] = {
    SBOXS_DEFAULT_1, SBOXS_DEFAULT_2, SBOXS_DEFAULT_3, SBOXS_DEFAULT_4,
    SBOXS_DEFAULT_5, SBOXS_DEFAULT_6, SBOXS_DEFAULT_7, SBOXS_DEFAULT_8,
};

static void* gost94_alloc(void)
{
    return gost3411_alloc();
}

/* Takes an index of 0..7 into SBOX_SETS, chosen in h_mac_init, with a start vector of 32 zero
   bytes. */
static uint32_t gost94_start(void* s, int32_t sbox_index)
{
    static const uint8_t ZERO_START[32] = {0};
    return gost3411_init((gost3411_ctx*)s, SBOX_SETS[sbox_index], ZERO_START);
}

static uint32_t gost94_absorb(void* s, const uint8_t* d, int32_t n)
{
    return gost3411_update((gost3411_ctx*)s, d, n);
}

/* The hash writes H most significant byte first; HMAC works on the RFC 4357 byte string. */
static uint32_t gost94_finish(void* s, uint8_t* out)
{
    const uint32_t rc = gost3411_dofinal((gost3411_ctx*)s, out);
    /* The 32 bytes are reversed only on success, swapping out[0] with out[31], out[1] with
       out[30], and so on. */
    for (int i = 0; rc == VESTRA_OK && i < 16; ++i) {
        const uint8_t t = out[i];
        out[i] = out[31 - i];
        out[31 - i] = t;
    }
    return rc;
}

static void gost94_release(void* s)
{
    gost3411_free((gost3411_ctx*)s);
}

static void* streebog_alloc(void)
{
    return gost3411_2012_alloc();
}

/* The flag is 1 only for HMAC_HASH_STREEBOG_512, as set in h_mac_init. */
static uint32_t streebog_start(void* s, int32_t wide)
{
    return gost3411_2012_init((gost3411_2012_ctx*)s, wide);
}

static uint32_t streebog_absorb(void* s, const uint8_t* d, int32_t n)
{
    return gost3411_2012_update((gost3411_2012_ctx*)s, d, n);
}

static uint32_t streebog_finish(void* s, uint8_t* out)
{
    return gost3411_2012_dofinal((gost3411_2012_ctx*)s, out);
}

static void streebog_release(void* s)
{
    gost3411_2012_free((gost3411_2012_ctx*)s);
}

#define FNS(id, block, digest, name)                                                                         \
    {                                                                                                        \
        id, block, digest, name##_alloc, name##_start, name##_absorb, name##_finish, name##_release          \
    }

/* The two Streebog entries share one set of functions and differ only in digest length and the
   variant passed to start. */
static const hash_fns HASHES[] = {
    FNS(HMAC_HASH_MD2, 16, 16, md2),
    FNS(HMAC_HASH_MD5, 64, 16, md5),
    FNS(HMAC_HASH_SHA1, 64, 20, sha1),
    FNS(HMAC_HASH_SHA224, 64, 28, sha224),
    FNS(HMAC_HASH_SHA256, 64, 32, sha256),
    FNS(HMAC_HASH_SHA384, 128, 48, sha384),
    FNS(HMAC_HASH_SHA512, 128, 64, sha512),
    FNS(HMAC_HASH_GOST3411_94, 32, 32, gost94),
    FNS(HMAC_HASH_STREEBOG_256, 64, 32, streebog),
    FNS(HMAC_HASH_STREEBOG_512, 64, 64, streebog),
};

/* A linear scan; an unknown id gives NULL, which h_mac_init reports as VESTRA_E_ALG. */
static const hash_fns* find_hash(int32_t id)
{
    for (size_t i = 0; i < sizeof(HASHES) / sizeof(HASHES[0]); ++i) {
        if (HASHES[i].id == id) {
            return &HASHES[i];
        }
    }
    return NULL;
}

h_mac_state* h_mac_alloc(void)
{
    /* calloc leaves every pointer NULL, so release_keyed on a fresh state frees nothing. */
    h_mac_state* s = calloc(1, sizeof(*s));
    if (s != NULL) {
        s->magic = HMAC_MAGIC;
    }
    return s;
}

/* Releases the key blocks and the hash state; the magic stays. */
static void release_keyed(h_mac_state* s)
{
    /* The pads are wiped with block_len before block_len is reset, so the order here matters. */
    if (s->ipad != NULL) {
        secure_set(s->ipad, 0, s->block_len);
        free(s->ipad);
    }
    if (s->opad != NULL) {
        secure_set(s->opad, 0, s->block_len);
        free(s->opad);
    }
    if (s->hash != NULL) {
        s->fns->release(s->hash);
    }
    s->ipad = NULL;
    s->opad = NULL;
    s->hash = NULL;
    s->fns = NULL;
    s->block_len = 0;
    s->digest_len = 0;
    s->initialised = 0;
}

static int valid(const h_mac_state* s)
{
    return s != NULL && s->magic == HMAC_MAGIC;
}

uint32_t h_mac_init(h_mac_state* state, int32_t hash_id, const uint8_t* key, int32_t key_len,
                    int32_t sbox_set)
{
    if (!valid(state)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    /* Any previous key is dropped first. Every failure below returns with the state unkeyed, so
       update and dofinal then report VESTRA_E_WRONG_CONTEXT. */
    release_keyed(state);
    const hash_fns* fns = find_hash(hash_id);
    if (fns == NULL) {
        return VESTRA_E_ALG;
    }
    /* sbox_set may be 0..8 and is checked only for GOST R 34.11-94; other hashes ignore it. */
    if (key_len < 0 || (key_len > 0 && key == NULL) ||
        (hash_id == HMAC_HASH_GOST3411_94 && (sbox_set < 0 || sbox_set > 8))) {
        return VESTRA_E_PARAM;
    }
    int32_t variant = 0;
    if (hash_id == HMAC_HASH_GOST3411_94) {
        /* 0 selects LIB_PARAM_SBOX_GOST3411_CRYPTOPRO. Subtracting 1 maps sets 1..8 to indexes
           0..7; for example, sbox_set 3 picks SBOX_SETS[2]. */
        variant = (sbox_set == 0 ? LIB_PARAM_SBOX_GOST3411_CRYPTOPRO : sbox_set) - 1;
    } else if (hash_id == HMAC_HASH_STREEBOG_512) {
        variant = 1;
    }
    uint8_t digest[HMAC_MAX_DIGEST];
    state->ipad = malloc(fns->block_len);
    state->opad = malloc(fns->block_len);
    state->hash = fns->alloc();
    state->fns = fns;
    state->block_len = fns->block_len;
    state->digest_len = fns->digest_len;
    state->variant = variant;
    /* A partial allocation is undone by release_keyed, which frees whatever was obtained. */
    if (state->ipad == NULL || state->opad == NULL || state->hash == NULL) {
        release_keyed(state);
        return VESTRA_E_NO_MEMORY;
    }
    memset(state->ipad, 0x36, fns->block_len);
    memset(state->opad, 0x5c, fns->block_len);
    /* No start call sits between a finish and the next absorb, here or in h_mac_dofinal. The code
       relies on finish leaving the hash ready for a fresh message with the same variant. */
    uint32_t rc = fns->start(state->hash, variant);
    /* Only keys longer than the block are hashed. For example, a 100-byte key under SHA-256
       becomes its 32-byte digest, while a 64-byte key is used as it is. */
    if (rc == VESTRA_OK && key_len > fns->block_len) {
        rc = fns->absorb(state->hash, key, key_len);
        /* Each step runs only while rc is still VESTRA_OK, so the first error is the one returned. */
        rc = rc ? rc : fns->finish(state->hash, digest);
        key = digest;
        key_len = fns->digest_len;
    }
    /* Pad bytes past key_len keep 0x36 and 0x5c, which amounts to zero-padding the key to the
       block length. */
    for (int32_t i = 0; rc == VESTRA_OK && i < key_len; ++i) {
        state->ipad[i] ^= key[i];
        state->opad[i] ^= key[i];
    }
    /* The hash now holds ipad as its prefix, so h_mac_update only appends message bytes. */
    rc = rc ? rc : fns->absorb(state->hash, state->ipad, fns->block_len);
    /* The digest is wiped whether or not the key was hashed into it. */
    secure_set(digest, 0, sizeof(digest));
    if (rc != VESTRA_OK) {
        release_keyed(state);
        return rc;
    }
    state->initialised = 1;
    return VESTRA_OK;
}

uint32_t h_mac_update(h_mac_state* state, const uint8_t* data, int32_t len)
{
    /* A NULL data pointer is accepted only with len 0 or less. */
    if (!valid(state) || !state->initialised || (len > 0 && data == NULL)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    return state->fns->absorb(state->hash, data, len);
}

uint32_t h_mac_dofinal(h_mac_state* state, uint8_t* out)
{
    if (!valid(state) || !state->initialised) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    const hash_fns* fns = state->fns;
    uint8_t inner[HMAC_MAX_DIGEST];
    /* The inner hash is H(ipad || message), which ends the message begun by h_mac_init or the
       previous h_mac_dofinal. */
    uint32_t rc = fns->finish(state->hash, inner);
    rc = rc ? rc : fns->absorb(state->hash, state->opad, state->block_len);
    rc = rc ? rc : fns->absorb(state->hash, inner, state->digest_len);
    /* out receives H(opad || inner), digest_len bytes as reported by h_mac_len. */
    rc = rc ? rc : fns->finish(state->hash, out);
    /* Ready for the next message under the same key. */
    rc = rc ? rc : fns->absorb(state->hash, state->ipad, state->block_len);
    secure_set(inner, 0, sizeof(inner));
    return rc;
}

uint32_t h_mac_len(const h_mac_state* state, int32_t* len)
{
    if (!valid(state) || !state->initialised) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    *len = state->digest_len;
    return VESTRA_OK;
}

void h_mac_free(h_mac_state* state)
{
    if (!valid(state)) {
        return;
    }
    release_keyed(state);
    /* The whole struct is wiped, magic included, before the memory is freed. */
    secure_set(state, 0, sizeof(*state));
    free(state);
}
