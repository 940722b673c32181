/* The MAC front end: block-cipher MACs with usage limits and HMAC, behind MAC context handles. */
#include "module/crypto/mac.h"

#include <stdlib.h>

#include "module/crypto/gost28147.h"
#include "module/crypto/gost3412_128.h"
#include "module/crypto/gost3412_64.h"
#include "module/crypto/hmac.h"
#include "module/crypto/wrap_util.h"
#include "pki/gostcore/gost_sboxes.h"

/* alg selects which backend's state the void pointer holds; release_state, mac_update and
   mac_dofinal dispatch on it. */
typedef struct mac_record
{
    int32_t alg; /* 0 until an init succeeds */
    void* state;
} mac_record;

/* Indexed by param - 1; init_cipher_mac bounds param for GOST 28147-89 before keyed_cipher_mac
   indexes it. */
static const uint8_t* const SBOX_SETS[8] = {
    SBOXS_DEFAULT_1, SBOXS_DEFAULT_2, SBOXS_DEFAULT_3, SBOXS_DEFAULT_4,
    SBOXS_DEFAULT_5, SBOXS_DEFAULT_6, SBOXS_DEFAULT_7, SBOXS_DEFAULT_8,
};

/* HMAC algorithms are the two GOST hashes plus the contiguous range MD2..SHA512. init_hmac relies
   on that range to turn alg into a hash id by offset. */
static int is_hmac(int32_t alg)
{
    return alg == LIB_ALG_GOST3411_94 || alg == LIB_ALG_GOST3411_2012 ||
           (alg >= LIB_ALG_MD2 && alg <= LIB_ALG_SHA512);
}

/* Frees the state matching alg and resets the record to its uninitialised form, so a context can
   be keyed again; with alg 0 nothing is freed. */
static void release_state(mac_record* r)
{
    switch (r->alg) {
    case LIB_ALG_GOST28147:
        gost28147_mac_free(r->state);
        break;
    case LIB_ALG_MAGMA:
        gost3412_64_mac_free(r->state);
        break;
    case LIB_ALG_KUZNYECHIK:
        gost3412_128_mac_free(r->state);
        break;
    default:
        if (is_hmac(r->alg)) {
            h_mac_free(r->state);
        }
        break;
    }
    r->state = NULL;
    r->alg = 0;
}

static void mac_record_free(void* state)
{
    mac_record* r = state;
    release_state(r);
    free(r);
}

/* calloc leaves alg at 0, so update and dofinal return VESTRA_E_ALG until mac_init succeeds. */
ctx_handle* mac_alloc(void)
{
    mac_record* r = calloc(1, sizeof(*r));
    return ctx_alloc(CTX_MAC, r, mac_record_free);
}

/* A keyed block-cipher MAC state of alg, or the status why not. */
static uint32_t keyed_cipher_mac(int32_t alg, int32_t param, const uint8_t* key, uint8_t meshing, void** out)
{
    /* Any alg other than GOST 28147-89 and Magma falls through to Kuznyechik. Each branch frees
       its own state when init fails, so *out is written only on success. */
    uint32_t rc;
    if (alg == LIB_ALG_GOST28147) {
        gost28147_mac_state* s = gost28147_mac_alloc();
        if (s == NULL) {
            return VESTRA_E_NO_MEMORY;
        }
        rc = gost28147_mac_init(s, SBOX_SETS[param - 1], key, meshing);
        if (rc != VESTRA_OK) {
            gost28147_mac_free(s);
            return rc;
        }
        *out = s;
        return VESTRA_OK;
    }
    if (alg == LIB_ALG_MAGMA) {
        gost3412_64_mac* s = gost3412_64_mac_alloc();
        if (s == NULL) {
            return VESTRA_E_NO_MEMORY;
        }
        rc = gost3412_64_mac_init(s, key);
        if (rc != VESTRA_OK) {
            gost3412_64_mac_free(s);
            return rc;
        }
        *out = s;
        return VESTRA_OK;
    }
    gost3412_128_mac* s = gost3412_128_mac_alloc();
    if (s == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    rc = gost3412_128_mac_init(s, key);
    if (rc != VESTRA_OK) {
        gost3412_128_mac_free(s);
        return rc;
    }
    *out = s;
    return VESTRA_OK;
}

static uint32_t init_cipher_mac(ctx_handle* ctx, int32_t alg, int32_t param, key_handle key)
{
    /* The table is indexed by alg, so it pairs each cipher MAC algorithm with the key type it
       needs by the alg's numeric value. */
    static const uint8_t KEY_TYPES[4] = {0, LIB_KEY_GOST28147, LIB_KEY_MAGMA, LIB_KEY_KUZNYECHIK};
    if (alg == LIB_ALG_GOST28147 && (param < LIB_PARAM_SBOX_GOST3411_TEST || param > LIB_PARAM_SBOX_TC26_Z)) {
        return VESTRA_E_PARAM;
    }
    uint8_t type = 0;
    uint8_t meshing = 0;
    int32_t length = 0;
    uint8_t value[32];
    /* The key must be exactly 32 bytes of the matching type; a failed key-list read is also
       reported as VESTRA_E_KEY_TYPE. */
    if (klist_get_node(key, &type, value, (int32_t)sizeof(value), &length, NULL, 0, NULL, NULL, NULL,
                       &meshing) != VESTRA_OK ||
        type != KEY_TYPES[alg] || length != 32) {
        secure_set(value, 0, sizeof(value));
        return VESTRA_E_KEY_TYPE;
    }
    ctx_node* node;
    /* Re-initialising first drops the old key link and state. If the new state cannot be built or
       linked, the context is left uninitialised (alg 0) rather than keeping the old key. */
    uint32_t rc = ctx_find(CTX_MAC, ctx, &node);
    if (rc == VESTRA_OK) {
        mac_record* r = node->state;
        ctx_unlink_key(node);
        release_state(r);
        void* state = NULL;
        rc = keyed_cipher_mac(alg, param, value, meshing, &state);
        if (rc == VESTRA_OK) {
            r->state = state;
            r->alg = alg;
            rc = ctx_link_key(node, key);
            if (rc != VESTRA_OK) {
                release_state(r);
            }
        }
    }
    secure_set(value, 0, sizeof(value));
    return rc;
}

static uint32_t init_hmac(ctx_handle* ctx, int32_t alg, int32_t param, key_handle key)
{
    int32_t hash_id;
    int32_t sbox = 0;
    if (alg == LIB_ALG_GOST3411_94) {
        if (param < LIB_PARAM_SBOX_GOST3411_TEST || param > LIB_PARAM_SBOX_TC26_Z) {
            return VESTRA_E_PARAM;
        }
        hash_id = HMAC_HASH_GOST3411_94;
        sbox = param;
    } else if (alg == LIB_ALG_GOST3411_2012) {
        if (param != LIB_PARAM_STREEBOG_256 && param != LIB_PARAM_STREEBOG_512) {
            return VESTRA_E_PARAM;
        }
        hash_id = param == LIB_PARAM_STREEBOG_256 ? HMAC_HASH_STREEBOG_256 : HMAC_HASH_STREEBOG_512;
    } else {
        /* Relies on the LIB_ALG ids from MD2 to SHA512 and the HMAC hash ids running in the same
           order. */
        hash_id = alg - LIB_ALG_MD2 + HMAC_HASH_MD2;
    }
    int32_t length = 0;
    uint8_t value[KEY_VALUE_MAX];
    /* Two reads: the first only asks for the value's length, the second reads exactly that many
       bytes. */
    uint32_t rc = klist_get_node(key, NULL, NULL, 0, &length, NULL, 0, NULL, NULL, NULL, NULL);
    /* Any nonzero status ends the chain, so later steps run only while every earlier one
       succeeded. */
    rc = rc ? rc : klist_get_node(key, NULL, value, length, NULL, NULL, 0, NULL, NULL, NULL, NULL);
    ctx_node* node = NULL;
    rc = rc ? rc : ctx_find(CTX_MAC, ctx, &node);
    if (rc == VESTRA_OK) {
        mac_record* r = node->state;
        ctx_unlink_key(node);
        release_state(r);
        h_mac_state* s = h_mac_alloc();
        /* sbox stays 0 except for GOST R 34.11-94, where it carries the S-box set. */
        rc = s == NULL ? VESTRA_E_NO_MEMORY : h_mac_init(s, hash_id, value, length, sbox);
        if (rc == VESTRA_OK) {
            r->state = s;
            r->alg = alg;
            rc = ctx_link_key(node, key);
            if (rc != VESTRA_OK) {
                release_state(r);
            }
        } else {
            h_mac_free(s);
        }
    }
    secure_set(value, 0, sizeof(value));
    return rc;
}

uint32_t mac_init(ctx_handle* ctx, int32_t alg, int32_t param, key_handle key)
{
    if (alg == LIB_ALG_GOST28147 || alg == LIB_ALG_MAGMA || alg == LIB_ALG_KUZNYECHIK) {
        return init_cipher_mac(ctx, alg, param, key);
    }
    if (is_hmac(alg)) {
        return init_hmac(ctx, alg, param, key);
    }
    return VESTRA_E_ALG;
}

/* Counts len bytes against the limit of a block-cipher MAC key; refuses the whole call when the
 * key would pass its limit. Keys marked for meshing keep the mark and stay at counter 0. */
static uint32_t count_usage(key_handle key, uint64_t limit, int32_t len)
{
    /* The counter > limit test keeps limit - counter from wrapping. Example: counter limit - 10
       and len 20 gives 20 > 10, so the call is refused and the counter is left unchanged. */
    uint64_t counter = 0;
    uint8_t meshing = 0;
    uint32_t rc = klist_get_node(key, NULL, NULL, 0, NULL, NULL, 0, NULL, &counter, NULL, &meshing);
    if (rc != VESTRA_OK) {
        return rc;
    }
    if (!meshing && (counter > limit || (uint64_t)len > limit - counter)) {
        return VESTRA_E_USAGE_LIMIT;
    }
    return klist_update_node(key, NULL, 0, NULL, 0, (uint64_t)len, 0, meshing);
}

uint32_t mac_update(ctx_handle* ctx, const uint8_t* data, int32_t len, int32_t* processed)
{
    ctx_node* node;
    uint32_t rc = ctx_find(CTX_MAC, ctx, &node);
    if (rc != VESTRA_OK) {
        return rc;
    }
    mac_record* r = node->state;
    if (r->alg == 0) {
        return VESTRA_E_ALG;
    }
    /* Checked before the key is counted: a refused call uses none of the key's allowance. */
    if (len < 0 || (len > 0 && data == NULL)) {
        if (processed != NULL) {
            *processed = 0;
        }
        return VESTRA_E_PARAM;
    }
    /* HMAC contexts skip usage counting, and rc is still VESTRA_OK from ctx_find. */
    if (r->alg == LIB_ALG_GOST28147 || r->alg == LIB_ALG_MAGMA) {
        rc = count_usage(node->key, MAC_LIMIT_64, len);
    } else if (r->alg == LIB_ALG_KUZNYECHIK) {
        rc = count_usage(node->key, MAC_LIMIT_128, len);
    }
    if (rc != VESTRA_OK) {
        if (processed != NULL) {
            *processed = 0;
        }
        return rc;
    }
    /* The usage was already counted here, so a backend failure below still uses up the key's
       allowance. */
    switch (r->alg) {
    case LIB_ALG_GOST28147:
        rc = gost28147_mac_update(r->state, data, (uint32_t)len);
        break;
    case LIB_ALG_MAGMA:
        rc = gost3412_64_mac_update(r->state, data, len);
        break;
    case LIB_ALG_KUZNYECHIK:
        rc = gost3412_128_mac_update(r->state, data, len);
        break;
    default:
        rc = h_mac_update(r->state, data, len);
        break;
    }
    /* processed is all or nothing: len on success, 0 on any failure. */
    if (processed != NULL) {
        *processed = rc == VESTRA_OK ? len : 0;
    }
    return rc;
}

uint32_t mac_dofinal(ctx_handle* ctx, uint8_t* out, int32_t* len)
{
    ctx_node* node;
    uint32_t rc = ctx_find(CTX_MAC, ctx, &node);
    if (rc != VESTRA_OK) {
        return rc;
    }
    mac_record* r = node->state;
    if (r->alg == 0) {
        return VESTRA_E_ALG;
    }
    if (len == NULL) {
        return VESTRA_E_PARAM;
    }
    /* 4 bytes for GOST 28147-89 and Magma, 8 for Kuznyechik, and for HMAC the length the HMAC
       state reports. */
    int32_t needed = r->alg == LIB_ALG_KUZNYECHIK ? 8 : 4;
    if (is_hmac(r->alg)) {
        rc = h_mac_len(r->state, &needed);
        if (rc != VESTRA_OK) {
            return rc;
        }
    }
    /* A NULL out is a length query returning VESTRA_OK, while a short buffer returns
       VESTRA_E_BUFFER. Both set *len, and neither finalises the state, so the call can be repeated
       with a larger buffer. */
    if (out == NULL || *len < needed) {
        const uint32_t status = out == NULL ? VESTRA_OK : VESTRA_E_BUFFER;
        *len = needed;
        return status;
    }
    switch (r->alg) {
    case LIB_ALG_GOST28147:
        rc = gost28147_mac_dofinal(r->state, out);
        break;
    case LIB_ALG_MAGMA:
        rc = gost3412_64_mac_dofinal(r->state, out);
        break;
    case LIB_ALG_KUZNYECHIK:
        rc = gost3412_128_mac_dofinal(r->state, out);
        break;
    default:
        rc = h_mac_dofinal(r->state, out);
        break;
    }
    if (rc == VESTRA_OK) {
        *len = needed;
    }
    return rc;
}

void mac_free(ctx_handle* ctx)
{
    /* Hands mac_record_free to ctx_release, which frees the backend state through release_state
       and then the record itself. */
    ctx_release(CTX_MAC, ctx, mac_record_free);
}
