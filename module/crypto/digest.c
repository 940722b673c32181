/* The digest front end: dispatch from lib_alg to the hash states. */
#include "module/crypto/digest.h"

#include <stdlib.h>

#include "module/crypto/gost3411.h"
#include "module/crypto/gost3411_2012.h"
#include "module/crypto/md2.h"
#include "module/crypto/md5.h"
#include "module/crypto/sbox_param.h"
#include "module/crypto/sha.h"
#include "module/crypto/sha3.h"
#include "module/crypto/wrap_util.h"

/* How the front end drives one hash; init is done by the caller of alloc. */
typedef struct digest_ops
{
    int32_t alg;
    int32_t out_len; /* 0: taken from the parameter */
    /* All three take the untyped state that start_state allocated for the same entry; update and
       dofinal return VESTRA status codes that go straight to the caller. */
    uint32_t (*update)(void* state, const uint8_t* data, int32_t len);
    uint32_t (*dofinal)(void* state, uint8_t* out);
    void (*release)(void* state);
} digest_ops;

typedef struct digest_record
{
    int32_t alg;   /* 0 until an init succeeds */
    int32_t param; /* kept for Streebog and SHA-3 */
    /* Owned hash state, released through ops->release; NULL whenever alg is 0. */
    void* state;
    const digest_ops* ops;
} digest_record;

/* Typed functions behind untyped pointers. */
#define DIGEST_WRAPPERS(name, type, update_fn, dofinal_fn, free_fn)                                          \
    static uint32_t name##_update(void* s, const uint8_t* d, int32_t n)                                      \
    {                                                                                                        \
        return update_fn((type*)s, d, n);                                                                    \
    }                                                                                                        \
    static uint32_t name##_dofinal(void* s, uint8_t* out)                                                    \
    {                                                                                                        \
        return dofinal_fn((type*)s, out);                                                                    \
    }                                                                                                        \
    static void name##_release(void* s)                                                                      \
    {                                                                                                        \
        free_fn((type*)s);                                                                                   \
    }

/* Each line expands to name_update, name_dofinal and name_release, the names that OPS pastes into
   the table. */
DIGEST_WRAPPERS(gost94, gost3411_ctx, gost3411_update, gost3411_dofinal, gost3411_free)
DIGEST_WRAPPERS(streebog, gost3411_2012_ctx, gost3411_2012_update, gost3411_2012_dofinal, gost3411_2012_free)
DIGEST_WRAPPERS(md2, md2_ctx, md_2_update, md_2_dofinal, md_2_free)
DIGEST_WRAPPERS(md5, md5_ctx, md_5_update, md_5_dofinal, md_5_free)
DIGEST_WRAPPERS(sha1, sha1_ctx, sha_1_update, sha_1_dofinal, sha_1_free)
DIGEST_WRAPPERS(sha224, sha256_ctx, sha_224_update, sha_224_dofinal, sha_224_free)
DIGEST_WRAPPERS(sha256, sha256_ctx, sha_256_update, sha_256_dofinal, sha_256_free)
DIGEST_WRAPPERS(sha384, sha512_ctx, sha_384_update, sha_384_dofinal, sha_384_free)
DIGEST_WRAPPERS(sha512, sha512_ctx, sha_512_update, sha_512_dofinal, sha_512_free)

static uint32_t sha3_update_int(void* s, const uint8_t* d, int32_t n)
{
    /* sha_3_update takes a 64-bit length, so a zero or negative length is passed as 0 bytes. */
    return sha_3_update((sha3_ctx*)s, d, n > 0 ? (uint64_t)n : 0);
}

static uint32_t sha3_dofinal_any(void* s, uint8_t* out)
{
    return sha_3_dofinal((sha3_ctx*)s, out);
}

static void sha3_release(void* s)
{
    sha_3_free((sha3_ctx*)s);
}

#define OPS(alg, len, name)                                                                                  \
    {                                                                                                        \
        alg, len, name##_update, name##_dofinal, name##_release                                              \
    }

/* Searched linearly by find_ops; out_len 0 marks Streebog and SHA-3, whose length output_length
   derives from the stored parameter. */
static const digest_ops OPS_TABLE[] = {
    OPS(LIB_ALG_GOST3411_94, 32, gost94),
    OPS(LIB_ALG_GOST3411_2012, 0, streebog),
    OPS(LIB_ALG_MD2, 16, md2),
    OPS(LIB_ALG_MD5, 16, md5),
    OPS(LIB_ALG_SHA1, 20, sha1),
    OPS(LIB_ALG_SHA224, 28, sha224),
    OPS(LIB_ALG_SHA256, 32, sha256),
    OPS(LIB_ALG_SHA384, 48, sha384),
    OPS(LIB_ALG_SHA512, 64, sha512),
    {LIB_ALG_SHA3, 0, sha3_update_int, sha3_dofinal_any, sha3_release},
};

/* Digest size in bits by SHA-3 parameter offset: LIB_PARAM_SHA3_224 is index 0 and
   LIB_PARAM_SHA3_512 is index 3. */
static const uint32_t SHA3_BITS[4] = {224, 256, 384, 512};

static const digest_ops* find_ops(int32_t alg)
{
    for (size_t i = 0; i < sizeof(OPS_TABLE) / sizeof(OPS_TABLE[0]); ++i) {
        if (OPS_TABLE[i].alg == alg) {
            return &OPS_TABLE[i];
        }
    }
    /* An unknown id, which digest_init turns into VESTRA_E_ALG. */
    return NULL;
}

/* Returns the record to the uninitialised state (alg 0) that update and dofinal refuse; also used
   on an already empty record, where state is NULL and only the fields are reset. */
static void release_state(digest_record* r)
{
    if (r->state != NULL) {
        r->ops->release(r->state);
    }
    r->state = NULL;
    r->ops = NULL;
    r->alg = 0;
    r->param = 0;
}

/* Destructor handed to the context list; frees the hash state before the record itself. */
static void digest_record_free(void* state)
{
    digest_record* r = state;
    release_state(r);
    free(r);
}

ctx_handle* digest_alloc(void)
{
    digest_record* r = calloc(1, sizeof(*r));
    return ctx_alloc(CTX_DIGEST, r, digest_record_free);
}

/* Allocates and starts the hash state of ops; the parameter was checked. */
static uint32_t start_state(const digest_ops* ops, int32_t param, const uint8_t* start, void** out)
{
    uint32_t rc = VESTRA_OK;
    void* state = NULL;
    /* Each case allocates and then initialises; rc keeps VESTRA_OK when allocation fails, so the
       NULL test below reports memory and not an init status. */
    switch (ops->alg) {
    case LIB_ALG_GOST3411_94:
        state = gost3411_alloc();
        rc = state ? gost3411_init(state, sbox_of_param(param), start) : rc;
        break;
    case LIB_ALG_GOST3411_2012:
        state = gost3411_2012_alloc();
        rc = state ? gost3411_2012_init(state, param == LIB_PARAM_STREEBOG_512) : rc;
        break;
    case LIB_ALG_MD2:
        state = md_2_alloc();
        rc = state ? md_2_init(state) : rc;
        break;
    case LIB_ALG_MD5:
        state = md_5_alloc();
        rc = state ? md_5_init(state) : rc;
        break;
    case LIB_ALG_SHA1:
        state = sha_1_alloc();
        rc = state ? sha_1_init(state) : rc;
        break;
    case LIB_ALG_SHA224:
        state = sha_224_alloc();
        rc = state ? sha_224_init(state) : rc;
        break;
    case LIB_ALG_SHA256:
        state = sha_256_alloc();
        rc = state ? sha_256_init(state) : rc;
        break;
    case LIB_ALG_SHA384:
        state = sha_384_alloc();
        rc = state ? sha_384_init(state) : rc;
        break;
    case LIB_ALG_SHA512:
        state = sha_512_alloc();
        rc = state ? sha_512_init(state) : rc;
        break;
    default: /* LIB_ALG_SHA3 */
        state = sha_3_alloc();
        /* digest_init has bounded param to LIB_PARAM_SHA3_224..LIB_PARAM_SHA3_512, so the index is
           0..3; with the header's ids 40..43, parameter 42 gives index 2 and 384 bits. */
        rc = state ? sha_3_init(state, SHA3_BITS[param - LIB_PARAM_SHA3_224]) : rc;
        break;
    }
    if (state == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    /* A state that was allocated but failed to initialise is freed here, so *out is written only
       on success. */
    if (rc != VESTRA_OK) {
        ops->release(state);
        return rc;
    }
    *out = state;
    return VESTRA_OK;
}

uint32_t digest_init(ctx_handle* ctx, int32_t alg, int32_t param, const uint8_t* start, int32_t start_len)
{
    ctx_node* node;
    uint32_t rc = ctx_find(CTX_DIGEST, ctx, &node);
    if (rc != VESTRA_OK) {
        return rc;
    }
    digest_record* r = node->state;
    const digest_ops* ops = find_ops(alg);
    /* Only GOST R 34.11-94 reads start: it must be 32 bytes, and the S-box parameter must lie
       between LIB_PARAM_SBOX_GOST3411_TEST and LIB_PARAM_SBOX_TC26_Z. */
    if (ops != NULL && alg == LIB_ALG_GOST3411_94 &&
        (start == NULL || start_len != 32 || param < LIB_PARAM_SBOX_GOST3411_TEST ||
         param > LIB_PARAM_SBOX_TC26_Z)) {
        /* Refused before anything is released: the running message stays usable. */
        return VESTRA_E_PARAM;
    }
    /* From here on every failure leaves the record uninitialised, including an unknown id. */
    release_state(r);
    if (ops == NULL) {
        return VESTRA_E_ALG;
    }
    /* Streebog takes only the 256 or 512 parameter and SHA-3 only one of its four parameters;
       start_state and output_length index on these without checking again. */
    if ((alg == LIB_ALG_GOST3411_2012 && param != LIB_PARAM_STREEBOG_256 &&
         param != LIB_PARAM_STREEBOG_512) ||
        (alg == LIB_ALG_SHA3 && (param < LIB_PARAM_SHA3_224 || param > LIB_PARAM_SHA3_512))) {
        return VESTRA_E_PARAM;
    }
    void* state = NULL;
    rc = start_state(ops, param, start, &state);
    if (rc != VESTRA_OK) {
        return rc;
    }
    /* The record is filled only after the state has started, so alg stays 0 on any failure above. */
    r->state = state;
    r->ops = ops;
    r->param = param;
    r->alg = alg;
    return VESTRA_OK;
}

uint32_t digest_update(ctx_handle* ctx, const uint8_t* data, int32_t len)
{
    ctx_node* node;
    uint32_t rc = ctx_find(CTX_DIGEST, ctx, &node);
    if (rc != VESTRA_OK) {
        return rc;
    }
    digest_record* r = node->state;
    /* alg 0 means there has been no successful init since allocation or since the last failure. */
    if (r->alg == 0) {
        return VESTRA_E_ALG;
    }
    return r->ops->update(r->state, data, len);
}

static int32_t output_length(const digest_record* r)
{
    /* Parameter 38 (256-bit) gives 32 bytes; the only other value init accepts, 39, gives 64. */
    if (r->alg == LIB_ALG_GOST3411_2012) {
        return r->param == LIB_PARAM_STREEBOG_256 ? 32 : 64;
    }
    if (r->alg == LIB_ALG_SHA3) {
        static const int32_t SHA3_LENGTHS[4] = {28, 32, 48, 64};
        /* Same offset as SHA3_BITS, divided by 8: parameter 41 (SHA-3 256) gives index 1 and 32
           bytes. */
        return SHA3_LENGTHS[r->param - LIB_PARAM_SHA3_224];
    }
    return r->ops->out_len;
}

uint32_t digest_dofinal(ctx_handle* ctx, uint8_t* out, int32_t* out_len)
{
    ctx_node* node;
    uint32_t rc = ctx_find(CTX_DIGEST, ctx, &node);
    if (rc != VESTRA_OK) {
        return rc;
    }
    digest_record* r = node->state;
    if (r->alg == 0) {
        return VESTRA_E_ALG;
    }
    rc = r->ops->dofinal(r->state, out);
    if (rc != VESTRA_OK) {
        return rc;
    }
    const int32_t len = output_length(r);
    /* Reverses the 32 bytes in place by swapping out[i] with out[31 - i] for i = 0..15, so out[0]
       receives the last byte the hash wrote. */
    if (r->alg == LIB_ALG_GOST3411_94) {
        for (int i = 0; i < 16; ++i) {
            const uint8_t t = out[i];
            out[i] = out[31 - i];
            out[31 - i] = t;
        }
    }
    /* out_len may be NULL when the caller already knows the size. */
    if (out_len != NULL) {
        *out_len = len;
    }
    return VESTRA_OK;
}

void digest_free(ctx_handle* ctx)
{
    /* ctx_release is given the same destructor that digest_alloc registered. */
    ctx_release(CTX_DIGEST, ctx, digest_record_free);
}
