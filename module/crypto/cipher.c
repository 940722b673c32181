/* The cipher front end: block-cipher modes with per-key usage limits and RSA decryption. */
#include "module/crypto/cipher.h"

#include <stdlib.h>

#include "module/crypto/aes.h"
#include "module/crypto/des.h"
#include "module/crypto/gost28147.h"
#include "module/crypto/gost3412_128.h"
#include "module/crypto/gost3412_64.h"
#include "module/crypto/rsa.h"
#include "module/crypto/wrap_util.h"
#include "pki/gostcore/gost_sboxes.h"

/* What one mode state is built from. dir 0 encrypts, 1 decrypts. */
typedef struct mode_args
{
    int32_t mode;
    int32_t dir;
    int32_t param; /* S-box set of GOST 28147-89 */
    const uint8_t* iv;
    int32_t iv_len;
    const uint8_t* key;
    int32_t key_len;
    uint8_t meshing;
} mode_args;

/* Builds, runs and releases the mode states of one block cipher. */
typedef struct cipher_kind
{
    int32_t alg;
    uint8_t key_type;
    int32_t key_len;
    uint64_t limit; /* bytes per key outside ECB, 0: none */
    uint32_t (*make)(const mode_args* a, void** out);
    uint32_t (*crypt)(int32_t mode, void* state, const uint8_t* in, uint8_t* out, int32_t len);
    void (*release)(int32_t mode, void* state);
    int (*iv_ok)(int32_t mode, int32_t iv_len); /* also says which modes exist: -1 no such mode */
} cipher_kind;

typedef struct cipher_record
{
    int32_t alg; /* 0 until an init succeeds */
    int32_t mode;
    int32_t oaep_hash;
    const cipher_kind* kind; /* null for RSA */
    void* enc;
    void* dec; /* the same state as enc in CTR and OFB */
} cipher_record;

static const uint8_t* const SBOX_SETS[8] = {
    SBOXS_DEFAULT_1, SBOXS_DEFAULT_2, SBOXS_DEFAULT_3, SBOXS_DEFAULT_4,
    SBOXS_DEFAULT_5, SBOXS_DEFAULT_6, SBOXS_DEFAULT_7, SBOXS_DEFAULT_8,
};

static int one_state(int32_t mode)
{
    return mode == LIB_MODE_CTR || mode == LIB_MODE_OFB;
}

/* ---- GOST 28147-89: ECB, counter mode, CFB ---------------------------------------------------- */

static void gost89_release(int32_t mode, void* s)
{
    switch (mode) {
    case LIB_MODE_ECB:
        gost28147_ecb_free(s);
        break;
    case LIB_MODE_CTR:
        gost28147_ctr_free(s);
        break;
    default:
        gost28147_cfb_free(s);
        break;
    }
}

static uint32_t gost89_make(const mode_args* a, void** out)
{
    const uint8_t* sbox = SBOX_SETS[a->param - 1];
    uint32_t rc = VESTRA_E_NO_MEMORY;
    void* s = NULL;
    switch (a->mode) {
    case LIB_MODE_ECB:
        s = gost28147_ecb_alloc();
        rc = s ? gost28147_ecb_init(s, sbox, a->dir, a->key) : rc;
        break;
    case LIB_MODE_CTR:
        s = gost28147_ctr_alloc();
        rc = s ? gost28147_ctr_init(s, sbox, a->iv, a->key, a->meshing) : rc;
        break;
    default:
        s = gost28147_cfb_alloc();
        rc = s ? gost28147_cfb_init(s, sbox, a->dir, a->iv, a->key, a->meshing) : rc;
        break;
    }
    if (s != NULL && rc != VESTRA_OK) {
        gost89_release(a->mode, s);
        s = NULL;
    }
    *out = s;
    return rc;
}

static uint32_t gost89_crypt(int32_t mode, void* s, const uint8_t* in, uint8_t* out, int32_t len)
{
    switch (mode) {
    case LIB_MODE_ECB:
        return gost28147_ecb_crypt(s, in, out, (uint32_t)len);
    case LIB_MODE_CTR:
        return gost28147_ctr_crypt(s, in, out, (uint32_t)len);
    default:
        return gost28147_cfb_crypt(s, in, out, (uint32_t)len);
    }
}

static int gost89_iv_ok(int32_t mode, int32_t iv_len)
{
    if (mode == LIB_MODE_ECB) {
        return 1;
    }
    if (mode == LIB_MODE_CTR || mode == LIB_MODE_CFB) {
        return iv_len == 8;
    }
    return -1;
}

/* ---- Ciphers with the mode objects of GOST R 34.13-2015's scheme ------------------------------ */

/* Adapters for a cipher whose mode objects are P_ecb, P_cbc, P_cfb, P_ctr and P_ofb. */
#define MODE_OBJECTS(name, P)                                                                                \
    static uint32_t name##_make(const mode_args* a, void** out)                                              \
    {                                                                                                        \
        uint32_t rc = VESTRA_E_NO_MEMORY;                                                                    \
        void* s = NULL;                                                                                      \
        switch (a->mode) {                                                                                   \
        case LIB_MODE_ECB:                                                                                   \
            s = P##_ecb_alloc();                                                                             \
            rc = s ? P##_ecb_init(s, a->dir, a->key) : rc;                                                   \
            break;                                                                                           \
        case LIB_MODE_CBC:                                                                                   \
            s = P##_cbc_alloc();                                                                             \
            rc = s ? P##_cbc_init(s, a->dir, a->iv, a->iv_len, a->key) : rc;                                 \
            break;                                                                                           \
        case LIB_MODE_CFB:                                                                                   \
            s = P##_cfb_alloc();                                                                             \
            rc = s ? P##_cfb_init(s, a->dir, a->iv, a->iv_len, a->key) : rc;                                 \
            break;                                                                                           \
        case LIB_MODE_CTR:                                                                                   \
            s = P##_ctr_alloc();                                                                             \
            rc = s ? P##_ctr_init(s, a->iv, a->key) : rc;                                                    \
            break;                                                                                           \
        default:                                                                                             \
            s = P##_ofb_alloc();                                                                             \
            rc = s ? P##_ofb_init(s, a->iv, a->iv_len, a->key) : rc;                                         \
            break;                                                                                           \
        }                                                                                                    \
        if (s != NULL && rc != VESTRA_OK) {                                                                  \
            name##_release(a->mode, s);                                                                      \
            s = NULL;                                                                                        \
        }                                                                                                    \
        *out = s;                                                                                            \
        return rc;                                                                                           \
    }                                                                                                        \
    static uint32_t name##_crypt(int32_t mode, void* s, const uint8_t* in, uint8_t* out, int32_t len)        \
    {                                                                                                        \
        switch (mode) {                                                                                      \
        case LIB_MODE_ECB:                                                                                   \
            return P##_ecb_crypt(s, in, out, len);                                                           \
        case LIB_MODE_CBC:                                                                                   \
            return P##_cbc_crypt(s, in, out, len);                                                           \
        case LIB_MODE_CFB:                                                                                   \
            return P##_cfb_crypt(s, in, out, len);                                                           \
        case LIB_MODE_CTR:                                                                                   \
            return P##_ctr_crypt(s, in, out, len);                                                           \
        default:                                                                                             \
            return P##_ofb_crypt(s, in, out, len);                                                           \
        }                                                                                                    \
    }

#define MODE_RELEASE(name, P)                                                                                \
    static void name##_release(int32_t mode, void* s)                                                        \
    {                                                                                                        \
        switch (mode) {                                                                                      \
        case LIB_MODE_ECB:                                                                                   \
            P##_ecb_free(s);                                                                                 \
            break;                                                                                           \
        case LIB_MODE_CBC:                                                                                   \
            P##_cbc_free(s);                                                                                 \
            break;                                                                                           \
        case LIB_MODE_CFB:                                                                                   \
            P##_cfb_free(s);                                                                                 \
            break;                                                                                           \
        case LIB_MODE_CTR:                                                                                   \
            P##_ctr_free(s);                                                                                 \
            break;                                                                                           \
        default:                                                                                             \
            P##_ofb_free(s);                                                                                 \
            break;                                                                                           \
        }                                                                                                    \
    }

MODE_RELEASE(magma, gost3412_64)
MODE_OBJECTS(magma, gost3412_64)

/* IV rule of the GOST R 34.12-2015 ciphers with block n: CTR n/2, CFB >= n, CBC and OFB k * n. */
static int gost3412_iv_ok(int32_t n, int32_t mode, int32_t iv_len)
{
    switch (mode) {
    case LIB_MODE_ECB:
        return 1;
    case LIB_MODE_CTR:
        return iv_len == n / 2;
    case LIB_MODE_CFB:
        return iv_len >= n;
    case LIB_MODE_CBC:
    case LIB_MODE_OFB:
        return iv_len > 0 && iv_len % n == 0;
    default:
        return -1;
    }
}

static int magma_iv_ok(int32_t mode, int32_t iv_len)
{
    return gost3412_iv_ok(8, mode, iv_len);
}

MODE_RELEASE(kuznyechik, gost3412_128)
MODE_OBJECTS(kuznyechik, gost3412_128)

static int kuznyechik_iv_ok(int32_t mode, int32_t iv_len)
{
    return gost3412_iv_ok(16, mode, iv_len);
}

/* ---- AES and triple DES: one IV of a whole block in every mode but ECB ----------------------- */

static int whole_block_iv_ok(int32_t n, int32_t mode, int32_t iv_len)
{
    if (mode == LIB_MODE_ECB) {
        return 1;
    }
    return mode >= LIB_MODE_CTR && mode <= LIB_MODE_OFB ? iv_len == n : -1;
}

static void aes_release(int32_t mode, void* s)
{
    switch (mode) {
    case LIB_MODE_ECB:
        ecb_aes_free(s);
        break;
    case LIB_MODE_CBC:
        cbc_aes_free(s);
        break;
    case LIB_MODE_CFB:
    case LIB_MODE_CFB64:
        cfb_aes_free(s);
        break;
    case LIB_MODE_CTR:
        ctr_aes_free(s);
        break;
    default:
        ofb_aes_free(s);
        break;
    }
}

static uint32_t aes_make(const mode_args* a, void** out)
{
    const uint32_t key_len = (uint32_t)a->key_len;
    const uint32_t dir = (uint32_t)a->dir;
    uint32_t rc = VESTRA_E_NO_MEMORY;
    void* s = NULL;
    switch (a->mode) {
    case LIB_MODE_ECB:
        s = ecb_aes_alloc();
        rc = s ? ecb_aes_init(s, a->key, key_len, dir) : rc;
        break;
    case LIB_MODE_CBC:
        s = cbc_aes_alloc();
        rc = s ? cbc_aes_init(s, a->iv, a->key, key_len, dir) : rc;
        break;
    case LIB_MODE_CFB:
        s = cfb_aes_alloc();
        rc = s ? cfb_aes_init(s, a->iv, a->key, key_len, dir) : rc;
        break;
    case LIB_MODE_CFB64:
        s = cfb_aes_alloc();
        rc = s ? cfb64_aes_init(s, a->iv, a->key, key_len, dir) : rc;
        break;
    case LIB_MODE_CTR:
        s = ctr_aes_alloc();
        rc = s ? ctr_aes_init(s, a->iv, a->key, key_len) : rc;
        break;
    default:
        s = ofb_aes_alloc();
        rc = s ? ofb_aes_init(s, a->iv, a->key, key_len) : rc;
        break;
    }
    if (s != NULL && rc != VESTRA_OK) {
        aes_release(a->mode, s);
        s = NULL;
    }
    *out = s;
    return rc;
}

static uint32_t aes_crypt(int32_t mode, void* s, const uint8_t* in, uint8_t* out, int32_t len)
{
    switch (mode) {
    case LIB_MODE_ECB:
        return ecb_aes_crypt(s, in, out, len);
    case LIB_MODE_CBC:
        return cbc_aes_crypt(s, in, out, len);
    case LIB_MODE_CFB:
    case LIB_MODE_CFB64:
        return cfb_aes_crypt(s, in, out, len);
    case LIB_MODE_CTR:
        return ctr_aes_crypt(s, in, out, len);
    default:
        return ofb_aes_crypt(s, in, out, len);
    }
}

/* AES alone also offers CFB with 64-bit segments, with the same IV as CFB. */
static int aes_iv_ok(int32_t mode, int32_t iv_len)
{
    return whole_block_iv_ok(16, mode == LIB_MODE_CFB64 ? LIB_MODE_CFB : mode, iv_len);
}

static void tdes_release(int32_t mode, void* s)
{
    switch (mode) {
    case LIB_MODE_ECB:
        tdes_ecb_free(s);
        break;
    case LIB_MODE_CBC:
        tdes_cbc_free(s);
        break;
    case LIB_MODE_CFB:
        tdes_cfb_free(s);
        break;
    case LIB_MODE_CTR:
        tdes_ctr_free(s);
        break;
    default:
        tdes_ofb_free(s);
        break;
    }
}

static uint32_t tdes_make(const mode_args* a, void** out)
{
    const uint32_t dir = (uint32_t)a->dir;
    uint32_t rc = VESTRA_E_NO_MEMORY;
    void* s = NULL;
    switch (a->mode) {
    case LIB_MODE_ECB:
        s = tdes_ecb_alloc();
        rc = s ? tdes_ecb_init(s, a->key, dir) : rc;
        break;
    case LIB_MODE_CBC:
        s = tdes_cbc_alloc();
        rc = s ? tdes_cbc_init(s, a->iv, a->key, dir) : rc;
        break;
    case LIB_MODE_CFB:
        s = tdes_cfb_alloc();
        rc = s ? tdes_cfb_init(s, a->iv, a->key, dir) : rc;
        break;
    case LIB_MODE_CTR:
        s = tdes_ctr_alloc();
        rc = s ? tdes_ctr_init(s, a->iv, a->key) : rc;
        break;
    default:
        s = tdes_ofb_alloc();
        rc = s ? tdes_ofb_init(s, a->iv, a->key) : rc;
        break;
    }
    if (s != NULL && rc != VESTRA_OK) {
        tdes_release(a->mode, s);
        s = NULL;
    }
    *out = s;
    return rc;
}

static uint32_t tdes_crypt(int32_t mode, void* s, const uint8_t* in, uint8_t* out, int32_t len)
{
    switch (mode) {
    case LIB_MODE_ECB:
        return tdes_ecb_crypt(s, in, out, len);
    case LIB_MODE_CBC:
        return tdes_cbc_crypt(s, in, out, len);
    case LIB_MODE_CFB:
        return tdes_cfb_crypt(s, in, out, len);
    case LIB_MODE_CTR:
        return tdes_ctr_crypt(s, in, out, len);
    default:
        return tdes_ofb_crypt(s, in, out, len);
    }
}

static int tdes_iv_ok(int32_t mode, int32_t iv_len)
{
    return whole_block_iv_ok(8, mode, iv_len);
}

static const cipher_kind KINDS[] = {
    {LIB_ALG_GOST28147, LIB_KEY_GOST28147, 32, CIPHER_LIMIT_64, gost89_make, gost89_crypt, gost89_release,
     gost89_iv_ok},
    {LIB_ALG_MAGMA, LIB_KEY_MAGMA, 32, CIPHER_LIMIT_64, magma_make, magma_crypt, magma_release, magma_iv_ok},
    {LIB_ALG_KUZNYECHIK, LIB_KEY_KUZNYECHIK, 32, CIPHER_LIMIT_128, kuznyechik_make, kuznyechik_crypt,
     kuznyechik_release, kuznyechik_iv_ok},
    {LIB_ALG_AES128, LIB_KEY_AES128, 16, 0, aes_make, aes_crypt, aes_release, aes_iv_ok},
    {LIB_ALG_AES192, LIB_KEY_AES192, 24, 0, aes_make, aes_crypt, aes_release, aes_iv_ok},
    {LIB_ALG_AES256, LIB_KEY_AES256, 32, 0, aes_make, aes_crypt, aes_release, aes_iv_ok},
    {LIB_ALG_DES3, LIB_KEY_DES3, 24, 0, tdes_make, tdes_crypt, tdes_release, tdes_iv_ok},
};

static const cipher_kind* find_kind(int32_t alg)
{
    for (size_t i = 0; i < sizeof(KINDS) / sizeof(KINDS[0]); ++i) {
        if (KINDS[i].alg == alg) {
            return &KINDS[i];
        }
    }
    return NULL;
}

static int is_rsa(int32_t alg)
{
    return alg >= LIB_ALG_RSA1024 && alg <= LIB_ALG_RSA2048;
}

/* ---- Record ------------------------------------------------------------------------------------ */

static void release_states(cipher_record* r)
{
    if (is_rsa(r->alg)) {
        _rsa_free(r->enc);
        _rsa_free(r->dec);
    } else if (r->kind != NULL) {
        if (r->enc != NULL) {
            r->kind->release(r->mode, r->enc);
        }
        if (r->dec != NULL && r->dec != r->enc) {
            r->kind->release(r->mode, r->dec);
        }
    }
    r->enc = NULL;
    r->dec = NULL;
    r->kind = NULL;
    r->alg = 0;
    r->mode = 0;
    r->oaep_hash = 0;
}

static void cipher_record_free(void* state)
{
    cipher_record* r = state;
    release_states(r);
    free(r);
}

ctx_handle* cipher_alloc(void)
{
    cipher_record* r = calloc(1, sizeof(*r));
    return ctx_alloc(CTX_CIPHER, r, cipher_record_free);
}

/* ---- Init ------------------------------------------------------------------------------------- */

static uint32_t init_block(ctx_handle* ctx, const cipher_kind* kind, int32_t param, int32_t mode,
                           key_handle key, const uint8_t* iv, int32_t iv_len)
{
    if (kind->alg == LIB_ALG_GOST28147 &&
        (param < LIB_PARAM_SBOX_GOST3411_TEST || param > LIB_PARAM_SBOX_TC26_Z)) {
        return VESTRA_E_PARAM;
    }
    uint8_t type = 0;
    uint8_t meshing = 0;
    int32_t length = 0;
    uint64_t counter = 0;
    if (klist_get_node(key, &type, NULL, 0, &length, NULL, 0, NULL, &counter, NULL, &meshing) != VESTRA_OK ||
        type != kind->key_type || length != kind->key_len) {
        return VESTRA_E_KEY_TYPE;
    }
    const int iv_rule = kind->iv_ok(mode, iv_len);
    if (iv_rule < 0) {
        return VESTRA_E_MODE;
    }
    if (mode != LIB_MODE_ECB && (iv == NULL || iv_rule == 0)) {
        return VESTRA_E_PARAM;
    }
    if (kind->limit != 0 && mode != LIB_MODE_ECB && counter > kind->limit - 1) {
        return VESTRA_E_USAGE_LIMIT;
    }
    ctx_node* node;
    uint32_t rc = ctx_find(CTX_CIPHER, ctx, &node);
    if (rc != VESTRA_OK) {
        return rc;
    }
    cipher_record* r = node->state;
    ctx_unlink_key(node);
    release_states(r);

    uint8_t value[32];
    rc = klist_get_node(key, NULL, value, kind->key_len, NULL, NULL, 0, NULL, NULL, NULL, NULL);
    void* enc = NULL;
    void* dec = NULL;
    mode_args args = {mode, 0, param, iv, iv_len, value, kind->key_len, meshing};
    rc = rc ? rc : kind->make(&args, &enc);
    if (rc == VESTRA_OK) {
        dec = enc;
        if (!one_state(mode)) {
            args.dir = 1;
            rc = kind->make(&args, &dec);
        }
    }
    secure_set(value, 0, sizeof(value));
    r->kind = kind;
    r->mode = mode;
    r->enc = enc;
    r->dec = dec;
    rc = rc ? rc : ctx_link_key(node, key);
    if (rc != VESTRA_OK) {
        release_states(r);
        return rc;
    }
    r->alg = kind->alg;
    return VESTRA_OK;
}

/* The OAEP hash id of a lib_alg SHA digest id; 0 for none; -1 for an id without OAEP. */
static int32_t oaep_hash_of(int32_t digest)
{
    switch (digest) {
    case 0:
        return 0;
    case LIB_ALG_SHA1:
        return HMAC_HASH_SHA1;
    case LIB_ALG_SHA256:
        return HMAC_HASH_SHA256;
    case LIB_ALG_SHA384:
        return HMAC_HASH_SHA384;
    case LIB_ALG_SHA512:
        return HMAC_HASH_SHA512;
    default:
        return -1;
    }
}

static uint32_t init_rsa(ctx_handle* ctx, int32_t alg, int32_t param, int32_t mode, key_handle key,
                         int32_t oaep_digest, const uint8_t* rsa_n, int32_t rsa_n_len)
{
    static const uint32_t EXPONENTS[3] = {3, 10001, 65537};
    if (mode != LIB_MODE_RSA_PKCS1 && mode != LIB_MODE_RSA_OAEP) {
        return VESTRA_E_MODE;
    }
    const int32_t oaep_hash = oaep_hash_of(oaep_digest);
    if (oaep_hash < 0 || (oaep_hash == 0 && mode == LIB_MODE_RSA_OAEP)) {
        return VESTRA_E_ALG;
    }
    if (param < LIB_PARAM_RSA_E3 || param > LIB_PARAM_RSA_E65537) {
        return VESTRA_E_PARAM;
    }
    uint8_t type = 0;
    uint8_t stored_param = 0;
    int32_t length = 0;
    uint8_t d[KEY_VALUE_MAX], primes[KEY_VALUE_MAX];
    int32_t primes_len = 0;
    uint32_t rc = klist_get_node(key, &type, d, KEY_VALUE_MAX, &length, primes, KEY_VALUE_MAX, &primes_len,
                                 NULL, &stored_param, NULL);
    if (rc == VESTRA_OK && type != LIB_KEY_RSA_PRIVATE) {
        rc = VESTRA_E_KEY_TYPE;
    }
    ctx_node* node = NULL;
    rc = rc ? rc : ctx_find(CTX_CIPHER, ctx, &node);
    if (rc != VESTRA_OK) {
        secure_set(d, 0, sizeof(d));
        secure_set(primes, 0, sizeof(primes));
        return rc;
    }
    cipher_record* r = node->state;
    ctx_unlink_key(node);
    release_states(r);

    const int32_t bits = get_rsa_bits_num(alg);
    const int32_t k = bits / 8;
    if (length != k || rsa_n_len != k || rsa_n == NULL || stored_param != param) {
        secure_set(d, 0, sizeof(d));
        secure_set(primes, 0, sizeof(primes));
        return VESTRA_E_KEY_TYPE;
    }
    const uint32_t e = EXPONENTS[param - LIB_PARAM_RSA_E3];
    rsa_state* enc = _rsa_alloc();
    rsa_state* dec = _rsa_alloc();
    rc = enc == NULL || dec == NULL ? VESTRA_E_NO_MEMORY : VESTRA_OK;
    rc = rc ? rc : _rsa_init(enc, bits, e, NULL, rsa_n);
    rc = rc ? rc : _rsa_init(dec, bits, e, d, rsa_n);
    if (rc == VESTRA_OK && primes_len > 0) {
        const int32_t half = primes_len / 2;
        rc = _rsa_set_crt(dec, primes, primes + half, NULL, NULL, NULL, half);
    }
    secure_set(d, 0, sizeof(d));
    secure_set(primes, 0, sizeof(primes));
    r->alg = alg;
    r->enc = enc;
    r->dec = dec;
    rc = rc ? rc : ctx_link_key(node, key);
    if (rc != VESTRA_OK) {
        release_states(r);
        return rc;
    }
    r->mode = mode;
    r->oaep_hash = oaep_hash;
    return VESTRA_OK;
}

uint32_t cipher_init(ctx_handle* ctx, int32_t alg, int32_t param, int32_t mode, key_handle key,
                     const uint8_t* iv, int32_t iv_len, int32_t oaep_digest, const uint8_t* rsa_n,
                     int32_t rsa_n_len)
{
    const cipher_kind* kind = find_kind(alg);
    if (kind != NULL) {
        return init_block(ctx, kind, param, mode, key, iv, iv_len);
    }
    if (is_rsa(alg)) {
        return init_rsa(ctx, alg, param, mode, key, oaep_digest, rsa_n, rsa_n_len);
    }
    return VESTRA_E_ALG;
}

/* ---- Encryption and decryption ---------------------------------------------------------------- */

static uint32_t rsa_decrypt(cipher_record* r, const uint8_t* in, int32_t in_len, uint8_t* out,
                            int32_t* out_len)
{
    const rsa_state* s = r->dec;
    if (in == NULL || in_len != s->k) {
        return VESTRA_E_RSA_RANGE;
    }
    if (r->mode == LIB_MODE_RSA_PKCS1) {
        return _rsa_pkcs1_decrypt(r->dec, in, out, out_len);
    }
    return _rsa_decrypt_oaep(r->dec, r->oaep_hash, in, out, out_len);
}

static uint32_t run_cipher(ctx_handle* ctx, int dir, const uint8_t* in, int32_t in_len, uint8_t* out,
                           int32_t* out_len)
{
    ctx_node* node;
    uint32_t rc = ctx_find(CTX_CIPHER, ctx, &node);
    if (rc != VESTRA_OK) {
        return rc;
    }
    if (out_len == NULL || in_len < 0) {
        return VESTRA_E_PARAM;
    }
    cipher_record* r = node->state;
    if (r->alg == 0) {
        return VESTRA_E_ALG;
    }
    *out_len = in_len;
    if (is_rsa(r->alg)) {
        return dir == 0 ? VESTRA_E_MODE : rsa_decrypt(r, in, in_len, out, out_len);
    }
    int cut = 0;
    int32_t len = in_len;
    if (r->kind->limit != 0 && r->mode != LIB_MODE_ECB) {
        const uint64_t limit = r->kind->limit;
        uint64_t counter = 0;
        uint8_t meshing = 0;
        rc = klist_get_node(node->key, NULL, NULL, 0, NULL, NULL, 0, NULL, &counter, NULL, &meshing);
        if (rc == VESTRA_OK && counter > limit - 1) {
            rc = VESTRA_E_USAGE_LIMIT;
        }
        if (rc != VESTRA_OK) {
            *out_len = 0;
            return rc;
        }
        if (!meshing && (uint64_t)len > limit - counter) {
            len = (int32_t)(limit - counter);
            *out_len = len;
            cut = 1;
        }
        /* Counted before the crypt function runs, so a call it refuses still uses up budget: errs on
         * the side of the limit. */
        rc = klist_update_node(node->key, NULL, 0, NULL, 0, (uint64_t)len, 0, meshing);
        if (rc != VESTRA_OK) {
            *out_len = 0;
            return rc;
        }
    }
    rc = r->kind->crypt(r->mode, dir == 0 ? r->enc : r->dec, in, out, len);
    if (rc != VESTRA_OK) {
        return rc;
    }
    return cut ? VESTRA_E_USAGE_LIMIT : VESTRA_OK;
}

uint32_t cipher_encrypt(ctx_handle* ctx, const uint8_t* in, int32_t in_len, uint8_t* out, int32_t* out_len)
{
    return run_cipher(ctx, 0, in, in_len, out, out_len);
}

uint32_t cipher_decrypt(ctx_handle* ctx, const uint8_t* in, int32_t in_len, uint8_t* out, int32_t* out_len)
{
    return run_cipher(ctx, 1, in, in_len, out, out_len);
}

void cipher_free(ctx_handle* ctx)
{
    ctx_release(CTX_CIPHER, ctx, cipher_record_free);
}
