/* Key derivation functions and the HMACs they use. */
#include "module/crypto/kdf.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/ec_dh.h"
#include "module/crypto/gost28147.h"
#include "module/crypto/gost3410ec_dh.h"
#include "module/crypto/gost3411.h"
#include "module/crypto/gost3411_2012.h"
#include "module/crypto/hmac.h"
#include "module/crypto/sbox_param.h"
#include "module/crypto/vko_gost3410ec_2012.h"
#include "module/crypto/wrap_util.h"

/* One piece of a hashed message. */
typedef struct segment
{
    const uint8_t* data;
    int32_t len;
} segment;

/* Start vector passed to every GOST R 34.11-94 initialisation here. */
static const uint8_t ZERO_START[32] = {0};

/* GOST R 34.11-94 over the concatenated segments, zero start vector; the digest in the byte order
 * of RFC 4357 and the digest front end (least significant byte first). */
static uint32_t gost94_segments(const uint8_t* sbox, const segment* parts, int count, uint8_t out[32])
{
    gost3411_ctx* ctx = gost3411_alloc();
    if (ctx == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    uint32_t rc = gost3411_init(ctx, sbox, ZERO_START);
    /* Stops feeding segments at the first failing call; rc then skips dofinal and the copy. */
    for (int i = 0; i < count && rc == VESTRA_OK; ++i) {
        rc = gost3411_update(ctx, parts[i].data, parts[i].len);
    }
    uint8_t raw[32];
    if (rc == VESTRA_OK) {
        rc = gost3411_dofinal(ctx, raw);
    }
    /* Reverses the digest end to end; out is written only when every step succeeded. */
    for (int i = 0; rc == VESTRA_OK && i < 32; ++i) {
        out[i] = raw[31 - i];
    }
    /* The context is freed and raw wiped on every path past allocation. */
    gost3411_free(ctx);
    secure_set(raw, 0, sizeof(raw));
    return rc;
}

static int bad_buffer(const uint8_t* data, int32_t len)
{
    /* Null is accepted only with length 0; a negative length is always rejected. */
    return len < 0 || (len > 0 && data == NULL);
}

/* One HMAC value under a freshly keyed state. */
static uint32_t hmac_once(int32_t hash_id, int32_t sbox_set, const uint8_t* key, int32_t key_len,
                          const uint8_t* a, int32_t a_len, const uint8_t* b, int32_t b_len, uint8_t* out)
{
    /* Allocates, keys, feeds a then b, finalises and frees a state on each call, so no keyed state
       survives between calls. */
    h_mac_state* state = h_mac_alloc();
    if (state == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    uint32_t rc = h_mac_init(state, hash_id, key, key_len, sbox_set);
    if (rc == VESTRA_OK) {
        rc = h_mac_update(state, a, a_len);
    }
    /* b is skipped for a b_len of 0 or less, so callers with no second piece pass NULL, 0. */
    if (rc == VESTRA_OK && b_len > 0) {
        rc = h_mac_update(state, b, b_len);
    }
    if (rc == VESTRA_OK) {
        rc = h_mac_dofinal(state, out);
    }
    /* Freed on every path after allocation; h_mac_free zeroises the state. */
    h_mac_free(state);
    return rc;
}

uint32_t hmac_gostr3411(int32_t param, const uint8_t* key, int32_t key_len, const uint8_t* data,
                        int32_t data_len, uint8_t out[32])
{
    /* param must name an S-box for sbox_of_param and is then passed on as h_mac_init's S-box set
       for the GOST R 34.11-94 HMAC. */
    if (sbox_of_param(param) == NULL || bad_buffer(key, key_len) || bad_buffer(data, data_len)) {
        return VESTRA_E_PARAM;
    }
    return hmac_once(HMAC_HASH_GOST3411_94, param, key, key_len, data, data_len, NULL, 0, out);
}

uint32_t hmac256_gostr3411_2012(const uint8_t* key, int32_t key_len, const uint8_t* data, int32_t data_len,
                                uint8_t out[32])
{
    /* The key length is limited to 32..64 bytes here; data may be empty. */
    if (key == NULL || key_len < 32 || key_len > 64 || bad_buffer(data, data_len)) {
        return VESTRA_E_PARAM;
    }
    return hmac_once(HMAC_HASH_STREEBOG_256, 0, key, key_len, data, data_len, NULL, 0, out);
}

uint32_t kdf_2001_1(int32_t param, const uint8_t* key, int32_t key_len, const uint8_t* seed, int32_t seed_len,
                    uint8_t out[32])
{
    const uint8_t* sbox = sbox_of_param(param);
    if (sbox == NULL || bad_buffer(key, key_len) || bad_buffer(seed, seed_len)) {
        return VESTRA_E_PARAM;
    }
    /* Hashes key followed by seed as one message under the S-box set of param. */
    segment parts[2] = {{key, key_len}, {seed, seed_len}};
    return gost94_segments(sbox, parts, 2, out);
}

uint32_t kdf_2001_2(int32_t param, const uint8_t* key, int32_t key_len, const uint8_t* seed, int32_t seed_len,
                    uint8_t out[32])
{
    if (bad_buffer(key, key_len) || bad_buffer(seed, seed_len)) {
        return VESTRA_E_PARAM;
    }
    /* t = HMAC(key, seed) with the full key; the second HMAC runs over t followed by seed and is
       keyed with a 32-byte k. */
    uint8_t t[32];
    uint32_t rc = hmac_gostr3411(param, key, key_len, seed, seed_len, t);
    uint8_t* message = NULL;
    if (rc == VESTRA_OK) {
        /* message holds t (32 bytes) and then seed. */
        message = (uint8_t*)malloc(32 + (size_t)seed_len);
        rc = message == NULL ? VESTRA_E_NO_MEMORY : VESTRA_OK;
    }
    if (rc == VESTRA_OK) {
        /* A base key shorter than 32 bytes is zero-padded, not read past its end. */
        uint8_t k[32] = {0};
        /* A key longer than 32 bytes contributes only its first 32 bytes to k. */
        memcpy(k, key, (size_t)(key_len < 32 ? key_len : 32));
        memcpy(message, t, 32);
        if (seed_len > 0) {
            memcpy(message + 32, seed, (size_t)seed_len);
        }
        rc = hmac_gostr3411(param, k, 32, message, 32 + seed_len, out);
        secure_set(k, 0, sizeof(k));
        secure_set(message, 0, 32 + (size_t)seed_len);
    }
    free(message);
    secure_set(t, 0, sizeof(t));
    return rc;
}

uint32_t kdf_2012_tree(const uint8_t* key, int32_t key_len, int32_t bits, int32_t counter_len,
                       const uint8_t* seed, int32_t seed_len, uint8_t* out)
{
    /* Label bytes placed between the counter and the zero separator. */
    static const uint8_t LABEL[4] = {0x26, 0xbd, 0xb8, 0x78};
    /* bits must be a positive multiple of 256, with one 32-byte HMAC block for each 256 bits; out
       must hold bits / 8 bytes. */
    if (bits <= 0 || bits % 256 != 0 || counter_len < 1 || counter_len > 4 || bad_buffer(seed, seed_len) ||
        out == NULL) {
        return VESTRA_E_PARAM;
    }
    int32_t bits_len = 0;
    /* Minimal big-endian length of bits: 256 = 0x100 takes 2 bytes. */
    for (uint32_t v = (uint32_t)bits; v != 0; v >>= 8) {
        ++bits_len;
    }
    /* Layout: counter, label, 0x00, seed, bits. With counter_len 1, an 8-byte seed and bits 256,
       total is 1 + 4 + 1 + 8 + 2 = 16. */
    const size_t total = (size_t)counter_len + sizeof(LABEL) + 1 + (size_t)seed_len + (size_t)bits_len;
    uint8_t* message = (uint8_t*)malloc(total);
    if (message == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    /* The counter bytes are left for the block loop; everything after them stays the same across
       blocks. */
    uint8_t* p = message + counter_len;
    memcpy(p, LABEL, sizeof(LABEL));
    p += sizeof(LABEL);
    *p++ = 0;
    if (seed_len > 0) {
        memcpy(p, seed, (size_t)seed_len);
        p += seed_len;
    }
    for (int32_t i = bits_len - 1; i >= 0; --i) {
        *p++ = (uint8_t)((uint32_t)bits >> (8 * i));
    }
    uint32_t rc = VESTRA_OK;
    for (int32_t block = 1; block <= bits / 256 && rc == VESTRA_OK; ++block) {
        /* Rewrites only the counter, the block number big-endian in counter_len bytes, before each
           HMAC. */
        for (int32_t i = 0; i < counter_len; ++i) {
            message[i] = (uint8_t)((uint32_t)block >> (8 * (counter_len - 1 - i)));
        }
        /* The key length is checked by hmac256_gostr3411_2012 on each block, so a bad key fails at
           block 1 before any output is written. */
        rc = hmac256_gostr3411_2012(key, key_len, message, (int32_t)total, out + 32 * (block - 1));
    }
    secure_set(message, 0, total);
    free(message);
    return rc;
}

uint32_t crypto_pro_diversification(int32_t param, const uint8_t key[32], const uint8_t ukm[8],
                                    uint8_t out[32])
{
    const uint8_t* sbox = sbox_of_param(param);
    if (sbox == NULL || key == NULL || ukm == NULL || out == NULL) {
        return VESTRA_E_PARAM;
    }
    gost28147_cfb_state* cfb = gost28147_cfb_alloc();
    if (cfb == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    uint8_t k[32], iv[8];
    memcpy(k, key, 32);
    uint32_t rc = VESTRA_OK;
    /* Eight rounds, one per ukm byte; each round rewrites k in place. */
    for (int i = 0; i < 8 && rc == VESTRA_OK; ++i) {
        uint32_t s1 = 0, s2 = 0;
        for (int j = 0; j < 8; ++j) {
            /* Reads the key bytes as eight little-endian 32-bit words. */
            uint32_t word = (uint32_t)k[4 * j] | (uint32_t)k[4 * j + 1] << 8 | (uint32_t)k[4 * j + 2] << 16 |
                            (uint32_t)k[4 * j + 3] << 24;
            /* Bit j of ukm[i] sends word j to s1, otherwise to s2; both sums wrap mod 2^32. With
               ukm[i] = 0x01, s1 is word 0 and s2 is the sum of words 1..7. */
            if ((ukm[i] >> j) & 1) {
                s1 += word;
            } else {
                s2 += word;
            }
        }
        /* The IV is s1 followed by s2, each little-endian. */
        for (int b = 0; b < 4; ++b) {
            iv[b] = (uint8_t)(s1 >> (8 * b));
            iv[4 + b] = (uint8_t)(s2 >> (8 * b));
        }
        rc = gost28147_cfb_init(cfb, sbox, 0, iv, k, 0);
        if (rc == VESTRA_OK) {
            /* The round's key encrypts itself in CFB under that IV, and the result keys the next
               round. */
            rc = gost28147_cfb_crypt(cfb, k, k, 32);
        }
    }
    if (rc == VESTRA_OK) {
        /* out is written only after all eight rounds succeed. */
        memcpy(out, k, 32);
    }
    gost28147_cfb_free(cfb);
    secure_set(k, 0, sizeof(k));
    secure_set(iv, 0, sizeof(iv));
    return rc;
}

uint32_t get_session_key(const uint8_t* value, int32_t length, int32_t kind, key_handle* out)
{
    static const struct
    {
        int32_t kind;
        uint8_t type;
        int32_t take; /* 0: the whole value */
    } KINDS[] = {
        {SESSION_KEY_GENERIC, LIB_KEY_GENERIC, 0}, {SESSION_KEY_GOST28147, LIB_KEY_GOST28147, 32},
        {SESSION_KEY_MAGMA, LIB_KEY_MAGMA, 32},    {SESSION_KEY_KUZNYECHIK, LIB_KEY_KUZNYECHIK, 32},
        {SESSION_KEY_AES128, LIB_KEY_AES128, 16},  {SESSION_KEY_AES192, LIB_KEY_AES192, 24},
        {SESSION_KEY_AES256, LIB_KEY_AES256, 32},  {SESSION_KEY_DES3, LIB_KEY_DES3, 24},
    };
    /* Linear search by kind. An unmatched kind gives VESTRA_E_ALG; a matched kind with bad
       arguments gives VESTRA_E_PARAM. */
    for (size_t i = 0; i < sizeof(KINDS) / sizeof(KINDS[0]); ++i) {
        if (KINDS[i].kind != kind) {
            continue;
        }
        /* The value must be at least take bytes long; a longer one is cut to its first take bytes,
           so a 32-byte derived key gives AES-128 its first 16. */
        if (out == NULL || bad_buffer(value, length) || length < KINDS[i].take) {
            return VESTRA_E_PARAM;
        }
        const int32_t take = KINDS[i].take ? KINDS[i].take : length;
        return klist_add_node(out, KINDS[i].type, value, take, NULL, 0, 0, 0);
    }
    return VESTRA_E_ALG;
}

/* The 32-byte derivation of a kdf_type of 1..8. */
static uint32_t derive(int32_t kdf_type, int32_t param, const uint8_t* key, int32_t key_len,
                       const uint8_t* seed, int32_t seed_len, uint8_t out[32])
{
    /* Each branch writes 32 bytes into out on success; the 2012 tree runs with bits 256, which is
       one HMAC block. */
    switch (kdf_type) {
    case KDF_GOST3411_94:
        return kdf_2001_1(param, key, key_len, seed, seed_len, out);
    case KDF_HMAC_GOST3411_94_2:
        return kdf_2001_2(param, key, key_len, seed, seed_len, out);
    case KDF_GOSTR3411_2012_256:
    case KDF_GOSTR3411_2012_256_B:
        /* Both ids use a one-byte counter. */
        return kdf_2012_tree(key, key_len, 256, 1, seed, seed_len, out);
    case KDF_TREE_2012_256_R2:
    case KDF_TREE_2012_256_R3:
    case KDF_TREE_2012_256_R4:
        /* The counter length is the offset of kdf_type from KDF_TREE_2012_256_R2 plus 2, so R2
           gives 2 bytes. */
        return kdf_2012_tree(key, key_len, 256, kdf_type - KDF_TREE_2012_256_R2 + 2, seed, seed_len, out);
    case KDF_CRYPTOPRO_KEK: {
        /* The seed is the 8-byte UKM; the key is zero-padded or cut to 32 bytes, as in kdf_2001_2. */
        if (seed == NULL || seed_len != 8) {
            return VESTRA_E_PARAM;
        }
        uint8_t k[32] = {0};
        memcpy(k, key, (size_t)(key_len < 32 ? key_len : 32));
        uint32_t rc = crypto_pro_diversification(param, k, seed, out);
        secure_set(k, 0, sizeof(k));
        return rc;
    }
    default:
        return VESTRA_E_PARAM;
    }
}

uint32_t ka_session_key(key_handle base, int32_t kdf_type, int32_t param, const uint8_t* seed,
                        int32_t seed_len, int32_t kind, key_handle* out)
{
    int32_t key_len = 0;
    /* The first call passes no buffer; its result checks the handle before anything is allocated. */
    uint32_t rc = klist_get_node(base, NULL, NULL, 0, &key_len, NULL, 0, NULL, NULL, NULL, NULL);
    if (rc != VESTRA_OK) {
        return rc;
    }
    /* The value is read into a fixed KEY_VALUE_MAX buffer, which is wiped before release. */
    uint8_t* key = (uint8_t*)malloc(KEY_VALUE_MAX);
    if (key == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    rc = klist_get_node(base, NULL, key, KEY_VALUE_MAX, &key_len, NULL, 0, NULL, NULL, NULL, NULL);
    /* Types outside KDF_NONE..KDF_CRYPTOPRO_KEK are rejected here; derive rejects any in-range id
       it has no case for. */
    if (rc == VESTRA_OK && (kdf_type < KDF_NONE || kdf_type > KDF_CRYPTOPRO_KEK)) {
        rc = VESTRA_E_PARAM;
    }
    if (rc == VESTRA_OK) {
        /* KDF_NONE hands the stored value to get_session_key unchanged. Other types derive 32
           bytes first, so the session key is then at most 32 bytes. */
        if (kdf_type == KDF_NONE) {
            rc = get_session_key(key, key_len, kind, out);
        } else {
            uint8_t derived[32];
            rc = derive(kdf_type, param, key, key_len, seed, seed_len, derived);
            if (rc == VESTRA_OK) {
                rc = get_session_key(derived, 32, kind, out);
            }
            secure_set(derived, 0, sizeof(derived));
        }
    }
    secure_set(key, 0, KEY_VALUE_MAX);
    free(key);
    return rc;
}

uint32_t pkcs5_pbkdf2(int32_t hash_id, const uint8_t* password, int32_t password_len, const uint8_t* salt,
                      int32_t salt_len, uint8_t* out, int32_t out_len, int32_t iterations)
{
    /* The salt must be non-empty; the password may be empty. */
    if (iterations <= 0 || out_len <= 0 || out == NULL || salt == NULL || salt_len <= 0 ||
        bad_buffer(password, password_len)) {
        return VESTRA_E_PARAM;
    }
    int32_t h_len = 0;
    {
        /* A throwaway keyed state learns the digest length and rejects a bad hash id before any
           output is written. */
        h_mac_state* probe = h_mac_alloc();
        if (probe == NULL) {
            return VESTRA_E_NO_MEMORY;
        }
        uint32_t rc = h_mac_init(probe, hash_id, password, password_len, 0);
        if (rc == VESTRA_OK) {
            rc = h_mac_len(probe, &h_len);
        }
        h_mac_free(probe);
        if (rc != VESTRA_OK) {
            return rc;
        }
    }
    /* Digests fit in HMAC_MAX_DIGEST bytes, so u and t each hold one block. */
    uint8_t u[HMAC_MAX_DIGEST], t[HMAC_MAX_DIGEST], index[4];
    uint32_t rc = VESTRA_OK;
    for (uint32_t block = 1, done = 0; done < (uint32_t)out_len && rc == VESTRA_OK; ++block) {
        /* The block index is a 4-byte big-endian counter starting at 1, appended to the salt for
           U1. */
        index[0] = (uint8_t)(block >> 24);
        index[1] = (uint8_t)(block >> 16);
        index[2] = (uint8_t)(block >> 8);
        index[3] = (uint8_t)block;
        rc = hmac_once(hash_id, 0, password, password_len, salt, salt_len, index, 4, u);
        memcpy(t, u, (size_t)h_len);
        for (int32_t j = 1; j < iterations && rc == VESTRA_OK; ++j) {
            /* U_j = HMAC(password, U_(j-1)); update reads u before dofinal overwrites it, so u is
               reused in place. */
            rc = hmac_once(hash_id, 0, password, password_len, u, h_len, NULL, 0, u);
            for (int32_t i = 0; i < h_len; ++i) {
                /* t accumulates the XOR of every U value for this block. */
                t[i] ^= u[i];
            }
        }
        if (rc == VESTRA_OK) {
            /* The last block is cut to what remains: out_len 40 with a 32-byte digest takes 32
               bytes from block 1 and 8 from block 2. */
            const uint32_t take =
                (uint32_t)out_len - done < (uint32_t)h_len ? (uint32_t)out_len - done : (uint32_t)h_len;
            memcpy(out + done, t, take);
            done += take;
        }
    }
    secure_set(u, 0, sizeof(u));
    secure_set(t, 0, sizeof(t));
    return rc;
}

/* The private key's value (big-endian, `length` bytes) after checking its type and parameter. */
static uint32_t read_private(key_handle key, uint8_t type, int32_t param, uint8_t* value, int32_t length)
{
    uint8_t stored_type = 0, stored_param = 0;
    uint32_t rc =
        klist_get_node(key, &stored_type, value, length, NULL, NULL, 0, NULL, NULL, &stored_param, NULL);
    /* A type mismatch is reported before a parameter mismatch. */
    if (rc == VESTRA_OK && stored_type != type) {
        rc = VESTRA_E_KEY_TYPE;
    }
    if (rc == VESTRA_OK && stored_param != param) {
        rc = VESTRA_E_PARAM;
    }
    return rc;
}

uint32_t dh_gost3410ec(int32_t param, key_handle private_key, const uint8_t x[32], const uint8_t y[32],
                       key_handle* out)
{
    const gost3410ec_params* record = NULL;
    /* Only GOST 2001 parameter ids in the TEST..P256 range with a known curve record are accepted. */
    if (param < LIB_PARAM_GOST2001_TEST || param > LIB_PARAM_GOST2001_P256 || x == NULL || y == NULL ||
        out == NULL || gost3410ec_params_get(param, &record) != VESTRA_OK) {
        return VESTRA_E_PARAM;
    }
    uint8_t d[32], point[64];
    /* The 32-byte private key must be stored as a GOST 2001 private key under the same param. */
    uint32_t rc = read_private(private_key, LIB_KEY_GOST2001_PRIVATE, param, d, 32);
    if (rc == VESTRA_OK) {
        rc = gost3410ec_dh_core(record, NULL, d, x, y, point);
    }
    if (rc == VESTRA_OK) {
        /* The full 64-byte shared point is stored as the secret without hashing. */
        rc = klist_add_node(out, LIB_KEY_GOST2001_SECRET, point, 64, NULL, 0, 0, 0);
    }
    /* The private key and the point are wiped on every path. */
    secure_set(d, 0, sizeof(d));
    secure_set(point, 0, sizeof(point));
    return rc;
}

uint32_t dh_gost3410ec_rfc4357(int32_t param, key_handle private_key, const uint8_t x[32],
                               const uint8_t y[32], const uint8_t ukm[8], key_handle* out)
{
    const gost3410ec_params* record = NULL;
    if (param < LIB_PARAM_GOST2001_TEST || param > LIB_PARAM_GOST2001_P256 || x == NULL || y == NULL ||
        ukm == NULL || out == NULL || gost3410ec_params_get(param, &record) != VESTRA_OK) {
        return VESTRA_E_PARAM;
    }
    uint8_t d[32], coordinates[64], kek[32];
    uword_t u[4] = {0}, kx[4], ky[4];
    /* The 8 UKM bytes form one big-endian 64-bit value in u[3], the least significant of the four
       limbs. */
    for (int i = 0; i < 8; ++i) {
        u[3] = (u[3] << 8) | ukm[i];
    }
    /* An all-zero UKM becomes the value 1 before it reaches ec_dh_shared_point. */
    if (u[3] == 0) {
        u[3] = 1;
    }
    uint32_t rc = read_private(private_key, LIB_KEY_GOST2001_PRIVATE, param, d, 32);
    if (rc == VESTRA_OK) {
        const ec_curve_view view = {4, record->p, record->a, record->b, record->q, record->x, record->y};
        /* Yields the coordinates kx and ky of the shared point as four-limb integers. */
        rc = ec_dh_shared_point(&view, NULL, 0, d, x, y, u, kx, ky);
    }
    if (rc == VESTRA_OK) {
        uint8_t be[32];
        /* Each coordinate is turned into 32 big-endian bytes and then reversed, giving x and then
           y least significant byte first. */
        ec_int_to_bytes(kx, 4, be);
        for (int i = 0; i < 32; ++i) {
            coordinates[i] = be[31 - i];
        }
        ec_int_to_bytes(ky, 4, be);
        for (int i = 0; i < 32; ++i) {
            coordinates[32 + i] = be[31 - i];
        }
        secure_set(be, 0, sizeof(be));
        segment whole = {coordinates, 64};
        /* The 32-byte KEK is the GOST R 34.11-94 digest of those 64 bytes under the CryptoPro
           S-box set, whatever param is. */
        rc = gost94_segments(sbox_of_param(LIB_PARAM_SBOX_GOST3411_CRYPTOPRO), &whole, 1, kek);
    }
    if (rc == VESTRA_OK) {
        rc = klist_add_node(out, LIB_KEY_GOST2001_SECRET, kek, 32, NULL, 0, 0, 0);
    }
    /* The private key, coordinates, KEK and both limb arrays are wiped on every path. */
    secure_set(d, 0, sizeof(d));
    secure_set(coordinates, 0, sizeof(coordinates));
    secure_set(kek, 0, sizeof(kek));
    secure_set(kx, 0, sizeof(kx));
    secure_set(ky, 0, sizeof(ky));
    return rc;
}

uint32_t dh_gost3410ec_2012_vko(int32_t param, key_handle private_key, const uint8_t x[64],
                                const uint8_t y[64], const uint8_t ukm[8], int32_t wide, key_handle* out)
{
    const gost3410ec_2012_params* record = NULL;
    /* Accepts the 2012 parameter ids from LIB_PARAM_GOST2012_512_TEST to
       LIB_PARAM_GOST2012_2001_CRYPTOPRO_C that have a known record. */
    if (param < LIB_PARAM_GOST2012_512_TEST || param > LIB_PARAM_GOST2012_2001_CRYPTOPRO_C || out == NULL ||
        gost3410ec_2012_params_get(param, &record) != VESTRA_OK) {
        return VESTRA_E_PARAM;
    }
    uint8_t d[64], key[64];
    uint32_t rc = read_private(private_key, LIB_KEY_GOST2012_PRIVATE, param, d, 64);
    if (rc == VESTRA_OK) {
        rc = gost3410ec_shared_secret_core(record, NULL, d, x, y, ukm, 8, wide, key);
    }
    if (rc == VESTRA_OK) {
        /* A non-zero wide keeps 64 bytes of the result, otherwise 32. */
        rc = klist_add_node(out, LIB_KEY_SHARED_SECRET, key, wide ? 64 : 32, NULL, 0, 0, 0);
    }
    secure_set(d, 0, sizeof(d));
    secure_set(key, 0, sizeof(key));
    return rc;
}

uint32_t ka_dh(int32_t id, key_handle private_key, const uint8_t* x, int32_t x_len, const uint8_t* y,
               int32_t y_len, const uint8_t* ukm, int32_t ukm_len, key_handle* out)
{
    /* Ids 28 to 31: 28 stores the raw point, 29 hashes it into a KEK, and 30 and 31 call the 2012
       routine with 32- and 64-byte output. */
    if (id < 28 || id > 31) {
        return VESTRA_E_ALG;
    }
    const int32_t coordinate_len = id <= 29 ? 32 : 64;
    /* Coordinates are 32 bytes for ids 28 and 29 and 64 for 30 and 31; every id but 28 needs an
       8-byte UKM. */
    if (x == NULL || y == NULL || x_len != coordinate_len || y_len != coordinate_len ||
        (id != 28 && (ukm == NULL || ukm_len != 8))) {
        return VESTRA_E_PARAM;
    }
    uint8_t param = 0;
    /* Only the stored parameter is read here; the handler checks it again together with the key
       type. */
    uint32_t rc = klist_get_node(private_key, NULL, NULL, 0, NULL, NULL, 0, NULL, NULL, &param, NULL);
    if (rc != VESTRA_OK) {
        return rc;
    }
    switch (id) {
    case 28:
        return dh_gost3410ec(param, private_key, x, y, out);
    case 29:
        return dh_gost3410ec_rfc4357(param, private_key, x, y, ukm, out);
    default:
        return dh_gost3410ec_2012_vko(param, private_key, x, y, ukm, id == 31, out);
    }
}
