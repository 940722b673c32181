/* The signature-verification front end over the GOST, ECDSA and RSA verifiers. */
#include "module/crypto/eds.h"

#include <stdlib.h>

#include "module/crypto/atomic.h"
#include "module/crypto/ecdsa_opt_data.h"
#include "module/crypto/ecdsa_verify.h"
#include "module/crypto/gost3410_verify.h"
#include "module/crypto/gost3410ec_2012_opt_data.h"
#include "module/crypto/gost3410ec_2012_verify.h"
#include "module/crypto/gost3410ec_opt_data.h"
#include "module/crypto/gost3410ec_verify.h"
#include "module/crypto/rsa.h"
#include "module/crypto/wrap_util.h"

#define COMB_WIDTH_ARG 7 /* comb of width 8 */
#define PARAM_IDS 38

typedef struct eds_record
{
    int32_t alg; /* 0: unbound */
    const void* params;
    const ec_opt_data* opt; /* shared base-point comb, owned by the process-wide cache */
    uint32_t* exponent;     /* RSA: the public exponent cell */
} eds_record;

/* One immutable base-point comb per parameter id, built on first use and kept until eds_release_cache. */
static ec_opt_data* comb_cache[PARAM_IDS];
static spin_lock comb_lock;

/* The combs also go with the code: a library unloaded by dlclose without C_Finalize leaves no block behind. */
__attribute__((destructor)) static void comb_cache_release(void)
{
    eds_release_cache();
}

static void record_free(void* state)
{
    eds_record* r = state;
    free(r->exponent);
    free(r);
}

ctx_handle* eds_alloc(void)
{
    eds_record* r = calloc(1, sizeof(*r));
    return ctx_alloc(CTX_EDS, r, record_free);
}

void eds_free(ctx_handle* ctx)
{
    ctx_release(CTX_EDS, ctx, record_free);
}

static uint32_t build_comb(int32_t alg, int32_t param, const void* params, ec_opt_data** out)
{
    switch (alg) {
    case LIB_ALG_GOST3410_2001:
        return gost3410ec_params_opt_data_create(out, params, COMB_WIDTH_ARG);
    case LIB_ALG_GOST3410_2012_512:
        return gost3410ec_2012_params_opt_data_create(out, params, COMB_WIDTH_ARG);
    default:
        (void)param;
        return ec_dsa_params_opt_data_create(out, params, COMB_WIDTH_ARG);
    }
}

void eds_release_cache(void)
{
    lock(&comb_lock);
    for (int32_t param = 0; param < PARAM_IDS; ++param) {
        if (param >= LIB_PARAM_ECDSA_PRIME192V3)
            ec_dsa_opt_data_destroy(comb_cache[param]);
        else if (param >= LIB_PARAM_GOST2012_512_TEST)
            gost3410ec_2012_opt_data_destroy(comb_cache[param]);
        else
            gost3410ec_opt_data_destroy(comb_cache[param]);
        comb_cache[param] = NULL;
    }
    unlock(&comb_lock);
}

static uint32_t shared_comb(int32_t alg, int32_t param, const void* params, const ec_opt_data** out)
{
    uint32_t rc = VESTRA_OK;
    lock(&comb_lock);
    if (comb_cache[param] == NULL)
        rc = build_comb(alg, param, params, &comb_cache[param]);
    *out = comb_cache[param];
    unlock(&comb_lock);
    return rc;
}

static uint32_t map_params(int32_t alg, int32_t param, const void** params)
{
    switch (alg) {
    case LIB_ALG_GOST3410_94:
        return gost3410_params_get(param, (const gost3410_params**)params);
    case LIB_ALG_GOST3410_2001:
        return param >= 18 && param <= 23 ? gost3410ec_params_get(param, (const gost3410ec_params**)params)
                                          : VESTRA_E_PARAM;
    case LIB_ALG_GOST3410_2012_512:
        return param >= 24 && param <= 31
                   ? gost3410ec_2012_params_get(param, (const gost3410ec_2012_params**)params)
                   : VESTRA_E_PARAM;
    case LIB_ALG_ECDSA:
        return ecdsa_params_get(param, (const ecdsa_params**)params);
    default:
        return VESTRA_E_PARAM;
    }
}

static int is_rsa(int32_t alg)
{
    return alg >= LIB_ALG_RSA1024 && alg <= LIB_ALG_RSA2048;
}

uint32_t eds_init(ctx_handle* ctx, int32_t alg, int32_t param)
{
    static const uint32_t EXPONENTS[3] = {3, 10001, 65537};
    ctx_node* node;
    uint32_t rc = ctx_find(CTX_EDS, ctx, &node);
    if (rc != VESTRA_OK)
        return rc;
    eds_record* r = node->state;
    r->alg = 0;
    r->params = NULL;
    r->opt = NULL;
    free(r->exponent);
    r->exponent = NULL;

    if (is_rsa(alg)) {
        if (param < LIB_PARAM_RSA_E3 || param > LIB_PARAM_RSA_E65537)
            return VESTRA_E_PARAM;
        r->exponent = malloc(sizeof(*r->exponent));
        if (r->exponent == NULL)
            return VESTRA_E_NO_MEMORY;
        *r->exponent = EXPONENTS[param - LIB_PARAM_RSA_E3];
        r->alg = alg;
        return VESTRA_OK;
    }
    if (alg != LIB_ALG_GOST3410_94 && alg != LIB_ALG_GOST3410_2001 && alg != LIB_ALG_GOST3410_2012_512 &&
        alg != LIB_ALG_ECDSA)
        return VESTRA_E_ALG;
    const void* params = NULL;
    rc = map_params(alg, param, &params);
    if (rc != VESTRA_OK)
        return VESTRA_E_PARAM;
    const ec_opt_data* opt = NULL;
    if (alg != LIB_ALG_GOST3410_94) {
        rc = shared_comb(alg, param, params, &opt);
        if (rc != VESTRA_OK)
            return rc;
    }
    r->alg = alg;
    r->params = params;
    r->opt = opt;
    return VESTRA_OK;
}

static uint32_t verify_gost94(const eds_record* r, const uint8_t* y, const uint8_t* digest,
                              const uint8_t* sig)
{
    gost3410_ctx* s = gost3410_alloc();
    if (s == NULL)
        return VESTRA_E_NO_MEMORY;
    uint32_t rc = gost3410_init_verify(s, r->params, y);
    if (rc == VESTRA_OK)
        rc = gost3410_verify(s, digest, sig);
    gost3410_free(s);
    return rc;
}

static uint32_t verify_gost2001(const eds_record* r, const uint8_t* x, const uint8_t* y,
                                const uint8_t* digest, const uint8_t* sig)
{
    gost3410ec_ctx* s = gost3410ec_alloc();
    if (s == NULL)
        return VESTRA_E_NO_MEMORY;
    uint32_t rc = gost3410ec_init_verify(s, r->params, x, y);
    if (rc == VESTRA_OK)
        rc = gost3410ec_opt_verify(s, r->opt, NULL, digest, sig);
    gost3410ec_free(s);
    return rc;
}

static uint32_t verify_gost2012(const eds_record* r, const uint8_t* x, const uint8_t* y,
                                const uint8_t* digest, const uint8_t* sig)
{
    gost3410ec_2012_ctx* s = gost3410ec_2012_alloc();
    if (s == NULL)
        return VESTRA_E_NO_MEMORY;
    uint32_t rc = gost3410ec_2012_init_verify(s, r->params, x, y);
    if (rc == VESTRA_OK)
        rc = gost3410ec_2012_opt_verify(s, r->opt, NULL, digest, sig);
    gost3410ec_2012_free(s);
    return rc;
}

static uint32_t verify_ecdsa(const eds_record* r, const uint8_t* x, const uint8_t* y, const uint8_t* digest,
                             int32_t digest_len, const uint8_t* sig, int32_t sig_len)
{
    ecdsa_ctx* s = ec_dsa_alloc();
    if (s == NULL)
        return VESTRA_E_NO_MEMORY;
    uint32_t rc = ec_dsa_init_verify(s, r->params, x, y);
    if (rc == VESTRA_OK)
        rc = ec_dsa_opt_verify(s, r->opt, NULL, digest, (size_t)digest_len, sig, (size_t)sig_len);
    ec_dsa_free(s);
    return rc;
}

static int32_t rsa_hash_id(int32_t digest_len)
{
    switch (digest_len) {
    case 16:
        return 2;
    case 20:
        return 3;
    case 28:
        return 4;
    case 32:
        return 5;
    case 48:
        return 6;
    case 64:
        return 7;
    default:
        return 0;
    }
}

static uint32_t verify_rsa(const eds_record* r, const uint8_t* n, const uint8_t* digest, int32_t digest_len,
                           const uint8_t* sig)
{
    rsa_state* s = _rsa_alloc();
    if (s == NULL)
        return VESTRA_E_NO_MEMORY;
    uint32_t rc = _rsa_init(s, get_rsa_bits_num(r->alg), *r->exponent, NULL, n);
    if (rc == VESTRA_OK)
        rc = _rsa_pkcs1_verify(s, rsa_hash_id(digest_len), digest, digest_len, sig);
    _rsa_free(s);
    return rc;
}

static int lengths_ok(int32_t alg, int32_t key1_len, int32_t key2_len, int32_t digest_len, int32_t sig_len)
{
    switch (alg) {
    case LIB_ALG_GOST3410_94:
        return key1_len == 128 && digest_len == 32 && sig_len == 64;
    case LIB_ALG_GOST3410_2001:
        return key1_len == 32 && key2_len == 32 && digest_len == 32 && sig_len == 64;
    case LIB_ALG_GOST3410_2012_512:
        return key1_len == 64 && key2_len == 64 && digest_len == 64 && sig_len == 128;
    case LIB_ALG_ECDSA:
        return key1_len == ECDSA_FIELD_BYTES && key2_len == ECDSA_FIELD_BYTES && digest_len >= 0 &&
               sig_len >= 0;
    default: {
        const int32_t k = get_rsa_bits_num(alg) / 8;
        return key1_len == k && sig_len == k && digest_len >= 0;
    }
    }
}

uint32_t eds_verify(ctx_handle* ctx, const uint8_t* key1, const uint8_t* key2, int32_t key1_len,
                    int32_t key2_len, const uint8_t* digest, int32_t digest_len, const uint8_t* signature,
                    int32_t signature_len)
{
    ctx_node* node;
    const uint32_t rc = ctx_find(CTX_EDS, ctx, &node);
    if (rc != VESTRA_OK)
        return rc;
    const eds_record* r = node->state;
    if (r->alg == 0)
        return VESTRA_E_ALG;
    if (!lengths_ok(r->alg, key1_len, key2_len, digest_len, signature_len))
        return VESTRA_E_PARAM;
    const int two_parts = r->alg != LIB_ALG_GOST3410_94 && !is_rsa(r->alg);
    if (key1 == NULL || (two_parts && key2 == NULL) || (digest == NULL && digest_len != 0) ||
        signature == NULL)
        return VESTRA_E_PARAM;
    switch (r->alg) {
    case LIB_ALG_GOST3410_94:
        return verify_gost94(r, key1, digest, signature);
    case LIB_ALG_GOST3410_2001:
        return verify_gost2001(r, key1, key2, digest, signature);
    case LIB_ALG_GOST3410_2012_512:
        return verify_gost2012(r, key1, key2, digest, signature);
    case LIB_ALG_ECDSA:
        return verify_ecdsa(r, key1, key2, digest, digest_len, signature, signature_len);
    default:
        return verify_rsa(r, key1, digest, digest_len, signature);
    }
}
