/* GOST R 34.10 key generation, signing and verification on libcrypto's BN and EC_POINT. */

#include <openssl/rand.h>

#include "gtc_internal.h"

typedef struct gtc_env
{
    BN_CTX* ctx;
    EC_GROUP* group;
    const BIGNUM* q;
} gtc_env;

static int env_open(gtc_env* env, const gtc_curve* curve)
{
    env->ctx = BN_CTX_new();
    env->group = env->ctx != NULL ? gtc_group_new(curve, env->ctx) : NULL;
    env->q = env->group != NULL ? EC_GROUP_get0_order(env->group) : NULL;
    return env->q != NULL;
}

static void env_close(gtc_env* env)
{
    EC_GROUP_free(env->group);
    BN_CTX_free(env->ctx);
}

/* A big-endian scalar in [1, q-1], or NULL. */
static BIGNUM* scalar(const gtc_env* env, const uint8_t* bytes, size_t size)
{
    BIGNUM* value = BN_bin2bn(bytes, (int)size, NULL);
    if (value != NULL && (BN_is_zero(value) || BN_cmp(value, env->q) >= 0)) {
        BN_clear_free(value);
        return NULL;
    }
    return value;
}

/* e mod q, 0 replaced by 1. */
static BIGNUM* digest_scalar(const gtc_env* env, const uint8_t* e, size_t e_len)
{
    BIGNUM* value = BN_bin2bn(e, (int)e_len, NULL);
    if (value == NULL || !BN_nnmod(value, value, env->q, env->ctx)) {
        BN_free(value);
        return NULL;
    }
    if (BN_is_zero(value) && !BN_one(value)) {
        BN_free(value);
        return NULL;
    }
    return value;
}

static int write_point(const gtc_env* env, const EC_POINT* point, size_t size, uint8_t* xy)
{
    BIGNUM* x = BN_new();
    BIGNUM* y = BN_new();
    int ok = x != NULL && y != NULL && EC_POINT_get_affine_coordinates(env->group, point, x, y, env->ctx) &&
             BN_bn2binpad(x, xy, (int)size) == (int)size &&
             BN_bn2binpad(y, xy + size, (int)size) == (int)size;
    BN_free(x);
    BN_free(y);
    return ok;
}

gtc_status gtc_public_key(const gtc_curve* curve, const uint8_t* d, uint8_t* xy)
{
    if (curve == NULL || d == NULL || xy == NULL) {
        return GTC_ERR_ARGS;
    }
    gtc_env env;
    gtc_status status = GTC_ERR_CRYPTO;
    if (env_open(&env, curve)) {
        BIGNUM* k = scalar(&env, d, curve->size);
        EC_POINT* q = EC_POINT_new(env.group);
        if (k == NULL) {
            status = GTC_ERR_ARGS;
        } else if (q != NULL && EC_POINT_mul(env.group, q, k, NULL, NULL, env.ctx) &&
                   write_point(&env, q, curve->size, xy)) {
            status = GTC_OK;
        }
        EC_POINT_free(q);
        BN_clear_free(k);
    }
    env_close(&env);
    return status;
}

gtc_status gtc_keygen(const gtc_curve* curve, uint8_t* d, uint8_t* xy)
{
    if (curve == NULL || d == NULL || xy == NULL) {
        return GTC_ERR_ARGS;
    }
    gtc_env env;
    gtc_status status = GTC_ERR_CRYPTO;
    if (env_open(&env, curve)) {
        BIGNUM* k = BN_new();
        int ok = k != NULL;
        do {
            ok = ok && BN_priv_rand_range(k, env.q);
        } while (ok && BN_is_zero(k));
        if (ok && BN_bn2binpad(k, d, (int)curve->size) == (int)curve->size) {
            status = gtc_public_key(curve, d, xy);
        }
        BN_clear_free(k);
    }
    env_close(&env);
    return status;
}

static gtc_status sign(const gtc_curve* curve, const uint8_t* d, const uint8_t* e, size_t e_len,
                       const uint8_t* nonce, uint8_t* rs)
{
    if (curve == NULL || d == NULL || (e == NULL && e_len != 0) || rs == NULL) {
        return GTC_ERR_ARGS;
    }
    gtc_env env;
    if (!env_open(&env, curve)) {
        env_close(&env);
        return GTC_ERR_CRYPTO;
    }
    gtc_status status = GTC_ERR_CRYPTO;
    BIGNUM* key = scalar(&env, d, curve->size);
    BIGNUM* z = digest_scalar(&env, e, e_len);
    BIGNUM* k = nonce != NULL ? scalar(&env, nonce, curve->size) : BN_new();
    BIGNUM* r = BN_new();
    BIGNUM* s = BN_new();
    BIGNUM* t = BN_new();
    EC_POINT* c = EC_POINT_new(env.group);
    if (key == NULL || k == NULL) {
        status = GTC_ERR_ARGS;
    } else if (z != NULL && r != NULL && s != NULL && t != NULL && c != NULL) {
        for (;;) {
            if (nonce == NULL && (!BN_priv_rand_range(k, env.q) || BN_is_zero(k))) {
                continue;
            }
            /* r = x(kG) mod q, s = (r d + k e) mod q */
            if (!EC_POINT_mul(env.group, c, k, NULL, NULL, env.ctx) ||
                !EC_POINT_get_affine_coordinates(env.group, c, r, NULL, env.ctx) ||
                !BN_nnmod(r, r, env.q, env.ctx) || !BN_mod_mul(s, r, key, env.q, env.ctx) ||
                !BN_mod_mul(t, k, z, env.q, env.ctx) || !BN_mod_add(s, s, t, env.q, env.ctx)) {
                break;
            }
            if (BN_is_zero(r) || BN_is_zero(s)) {
                if (nonce != NULL) {
                    status = GTC_ERR_ARGS;
                    break;
                }
                continue;
            }
            if (BN_bn2binpad(r, rs, (int)curve->size) == (int)curve->size &&
                BN_bn2binpad(s, rs + curve->size, (int)curve->size) == (int)curve->size) {
                status = GTC_OK;
            }
            break;
        }
    }
    EC_POINT_free(c);
    BN_clear_free(key);
    BN_clear_free(k);
    BN_free(z);
    BN_free(r);
    BN_free(s);
    BN_clear_free(t);
    env_close(&env);
    return status;
}

gtc_status gtc_sign(const gtc_curve* curve, const uint8_t* d, const uint8_t* e, size_t e_len, uint8_t* rs)
{
    return sign(curve, d, e, e_len, NULL, rs);
}

gtc_status gtc_sign_with_nonce(const gtc_curve* curve, const uint8_t* d, const uint8_t* e, size_t e_len,
                               const uint8_t* k, uint8_t* rs)
{
    if (k == NULL) {
        return GTC_ERR_ARGS;
    }
    return sign(curve, d, e, e_len, k, rs);
}

gtc_status gtc_verify(const gtc_curve* curve, const uint8_t* xy, const uint8_t* e, size_t e_len,
                      const uint8_t* rs)
{
    if (curve == NULL || xy == NULL || (e == NULL && e_len != 0) || rs == NULL) {
        return GTC_ERR_ARGS;
    }
    gtc_env env;
    if (!env_open(&env, curve)) {
        env_close(&env);
        return GTC_ERR_CRYPTO;
    }
    gtc_status status = GTC_ERR_CRYPTO;
    BIGNUM* x = BN_bin2bn(xy, (int)curve->size, NULL);
    BIGNUM* y = BN_bin2bn(xy + curve->size, (int)curve->size, NULL);
    BIGNUM* r = scalar(&env, rs, curve->size);
    BIGNUM* s = scalar(&env, rs + curve->size, curve->size);
    BIGNUM* z = digest_scalar(&env, e, e_len);
    BIGNUM* v = BN_new();
    BIGNUM* z1 = BN_new();
    BIGNUM* z2 = BN_new();
    EC_POINT* q = EC_POINT_new(env.group);
    EC_POINT* c = EC_POINT_new(env.group);
    if (x == NULL || y == NULL || z == NULL || v == NULL || z1 == NULL || z2 == NULL || q == NULL ||
        c == NULL) {
        status = GTC_ERR_CRYPTO;
    } else if (!EC_POINT_set_affine_coordinates(env.group, q, x, y, env.ctx)) {
        status = GTC_ERR_ARGS;
    } else if (r == NULL || s == NULL) {
        status = GTC_ERR_INVALID;
    } else if (BN_mod_inverse(v, z, env.q, env.ctx) != NULL && BN_mod_mul(z1, s, v, env.q, env.ctx) &&
               BN_mod_mul(z2, r, v, env.q, env.ctx) && BN_mod_sub(z2, env.q, z2, env.q, env.ctx) &&
               EC_POINT_mul(env.group, c, z1, q, z2, env.ctx)) {
        /* C = z1 G + z2 Q with z1 = s/e, z2 = -r/e; valid when x(C) mod q = r */
        status = GTC_ERR_INVALID;
        if (!EC_POINT_is_at_infinity(env.group, c) &&
            EC_POINT_get_affine_coordinates(env.group, c, v, NULL, env.ctx) &&
            BN_nnmod(v, v, env.q, env.ctx) && BN_cmp(v, r) == 0) {
            status = GTC_OK;
        }
    }
    EC_POINT_free(q);
    EC_POINT_free(c);
    BN_free(x);
    BN_free(y);
    BN_free(r);
    BN_free(s);
    BN_free(z);
    BN_free(v);
    BN_free(z1);
    BN_free(z2);
    env_close(&env);
    return status;
}

gtc_status gtc_shared_point(const gtc_curve* curve, const uint8_t* d, const uint8_t* peer_xy, const uint8_t* ukm,
                            size_t ukm_len, uint8_t* xy)
{
    if (curve == NULL || d == NULL || peer_xy == NULL || (ukm == NULL && ukm_len > 0) || xy == NULL) {
        return GTC_ERR_ARGS;
    }
    gtc_env env;
    gtc_status status = GTC_ERR_CRYPTO;
    if (env_open(&env, curve)) {
        BIGNUM* k = scalar(&env, d, curve->size);
        BIGNUM* u = digest_scalar(&env, ukm_len > 0 ? ukm : (const uint8_t*)"", ukm_len);
        BIGNUM* h = BN_new();
        BIGNUM* px = BN_bin2bn(peer_xy, (int)curve->size, NULL);
        BIGNUM* py = BN_bin2bn(peer_xy + curve->size, (int)curve->size, NULL);
        EC_POINT* peer = EC_POINT_new(env.group);
        EC_POINT* shared = EC_POINT_new(env.group);
        if (k == NULL) {
            status = GTC_ERR_ARGS;
        } else if (u != NULL && h != NULL && px != NULL && py != NULL && peer != NULL && shared != NULL &&
                   BN_set_word(h, curve->cofactor) && BN_mod_mul(k, k, u, env.q, env.ctx) &&
                   BN_mul(k, k, h, env.ctx)) {
            if (!EC_POINT_set_affine_coordinates(env.group, peer, px, py, env.ctx) ||
                !EC_POINT_is_on_curve(env.group, peer, env.ctx)) {
                status = GTC_ERR_ARGS;
            } else if (EC_POINT_mul(env.group, shared, NULL, peer, k, env.ctx) &&
                       write_point(&env, shared, curve->size, xy)) {
                status = GTC_OK;
            }
        }
        EC_POINT_free(shared);
        EC_POINT_free(peer);
        BN_free(py);
        BN_free(px);
        BN_free(h);
        BN_free(u);
        BN_clear_free(k);
    }
    env_close(&env);
    return status;
}
