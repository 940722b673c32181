#include "module/crypto/gost3412_64.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/gost3413_modes.h"
#include "module/crypto/mode_util.h"
#include "module/crypto/vestra_api.h"
#include "pki/gostcore/gost28147_core.h"
#include "pki/gostcore/gost_sboxes.h"

#define N GOST3412_64_BLOCK

struct gost3412_64_ecb
{
    uint32_t magic;
    uint32_t keys[32];
    uint32_t ready;
};

/* CTR makes three key-stream blocks at a time, which the core's three-block cycle runs side by side. */
#define CTR_BATCH 3

struct gost3412_64_ctr
{
    uint32_t magic;
    uint32_t keys[32];
    uint8_t counter[N];
    uint8_t gamma[CTR_BATCH * N];
    uint32_t position;
    uint32_t ready;
};

struct gost3412_64_cfb
{
    uint32_t magic;
    uint32_t keys[32];
    uint8_t* reg;
    uint32_t m;
    uint8_t gamma[N];
    uint32_t direction;
    uint32_t position;
    uint32_t ready;
};

struct gost3412_64_ofb
{
    uint32_t magic;
    uint32_t keys[32];
    uint8_t* reg;
    uint32_t m;
    uint8_t out[N];
    uint32_t position;
    uint32_t ready;
};

struct gost3412_64_cbc
{
    uint32_t magic;
    uint32_t keys[32];
    uint8_t* reg;
    uint32_t m;
    uint32_t direction;
    uint32_t ready;
};

struct gost3412_64_mac
{
    uint32_t magic;
    uint32_t keys[32];
    gost3413_mac mac;
    uint32_t ready;
};

static uint32_t load_be(const uint8_t* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

static void store_be(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

/* K1..K8 are the big-endian words of the key; the rounds take them in the given order. */
static void key_schedule(uint32_t* keys, const uint8_t* key, int decrypt)
{
    uint32_t words[8];
    for (unsigned i = 0; i < 8; ++i) {
        words[i] = load_be(key + 4 * i);
    }
    const uint8_t* order = decrypt ? KEY_ORDER_DECRYPT : KEY_ORDER_ENCRYPT;
    for (unsigned i = 0; i < 32; ++i) {
        keys[i] = words[order[i]];
    }
    secure_set(words, 0, sizeof(words));
}

/* A block string holds the value most significant byte first; the core takes the less significant
 * half first. */
static void load_block(uint32_t* w, const uint8_t* b)
{
    w[0] = load_be(b + 4);
    w[1] = load_be(b);
}

static void store_block(uint8_t* b, const uint32_t* w)
{
    store_be(b + 4, w[0]);
    store_be(b, w[1]);
}

/* Three blocks per pass of the core's three-block cycle; a single block on the one-block cycle. */
static void magma_block(const void* keys, const uint8_t* in, uint8_t* out, size_t blocks)
{
    uint32_t work[6];
    for (; blocks >= 3; blocks -= 3, in += 3 * N, out += 3 * N) {
        for (unsigned b = 0; b < 3; ++b) {
            load_block(work + 2 * b, in + N * b);
        }
        base_cycle24(work, work, (const uint32_t*)keys, GOST3412_64_SBOX, 3);
        for (unsigned b = 0; b < 3; ++b) {
            store_block(out + N * b, work + 2 * b);
        }
    }
    if (blocks == 2) {
        memset(work, 0, sizeof(work));
        for (unsigned b = 0; b < 2; ++b) {
            load_block(work + 2 * b, in + N * b);
        }
        base_cycle24(work, work, (const uint32_t*)keys, GOST3412_64_SBOX, 3);
        for (unsigned b = 0; b < 2; ++b) {
            store_block(out + N * b, work + 2 * b);
        }
    } else if (blocks == 1) {
        load_block(work, in);
        base_cycle8(work, work, (const uint32_t*)keys, 128, GOST3412_64_SBOX, 0);
        store_block(out, work);
    }
    secure_set(work, 0, sizeof(work));
}

static int is_obj(const void* obj, uint32_t magic, uint8_t m)
{
    return obj != NULL && magic == VESTRA_MAGIC(m);
}

#define DEFINE_ALLOC(kind, m)                                                                                \
    gost3412_64_##kind* gost3412_64_##kind##_alloc(void)                                                     \
    {                                                                                                        \
        gost3412_64_##kind* obj = calloc(1, sizeof(*obj));                                                   \
        if (obj != NULL) {                                                                                   \
            obj->magic = VESTRA_MAGIC(m);                                                                    \
        }                                                                                                    \
        return obj;                                                                                          \
    }

#define DEFINE_FREE(kind, m, has_reg)                                                                        \
    void gost3412_64_##kind##_free(gost3412_64_##kind* obj)                                                  \
    {                                                                                                        \
        if (obj == NULL || obj->magic != VESTRA_MAGIC(m)) {                                                  \
            return;                                                                                          \
        }                                                                                                    \
        has_reg(obj);                                                                                        \
        secure_set(obj, 0, sizeof(*obj));                                                                    \
        free(obj);                                                                                           \
    }

#define NO_REGISTER(obj) (void)(obj)
#define RELEASE_REGISTER(obj) mode_release_register(&(obj)->reg, (obj)->m)

DEFINE_ALLOC(ecb, MAGIC_MAGMA_ECB)
DEFINE_ALLOC(cbc, MAGIC_MAGMA_CBC)
DEFINE_ALLOC(cfb, MAGIC_MAGMA_CFB)
DEFINE_ALLOC(ctr, MAGIC_MAGMA_CTR)
DEFINE_ALLOC(ofb, MAGIC_MAGMA_OFB)
DEFINE_ALLOC(mac, MAGIC_MAGMA_MAC)
DEFINE_FREE(ecb, MAGIC_MAGMA_ECB, NO_REGISTER)
DEFINE_FREE(cbc, MAGIC_MAGMA_CBC, RELEASE_REGISTER)
DEFINE_FREE(cfb, MAGIC_MAGMA_CFB, RELEASE_REGISTER)
DEFINE_FREE(ctr, MAGIC_MAGMA_CTR, NO_REGISTER)
DEFINE_FREE(ofb, MAGIC_MAGMA_OFB, RELEASE_REGISTER)
DEFINE_FREE(mac, MAGIC_MAGMA_MAC, NO_REGISTER)

/* ---- ECB ---------------------------------------------------------------------------------------- */

uint32_t gost3412_64_ecb_init(gost3412_64_ecb* obj, int32_t direction, const uint8_t* key)
{
    if (obj == NULL || !is_obj(obj, obj->magic, MAGIC_MAGMA_ECB) || key == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    key_schedule(obj->keys, key, direction != 0);
    obj->ready = 1;
    return VESTRA_OK;
}

uint32_t gost3412_64_ecb_crypt(gost3412_64_ecb* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    if (obj == NULL || !is_obj(obj, obj->magic, MAGIC_MAGMA_ECB) || obj->ready != 1) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (length == 0) {
        return VESTRA_OK;
    }
    uint32_t rc = mode_check_buffers(in, out, length);
    if (rc != VESTRA_OK) {
        return rc;
    }
    if (length % N != 0) {
        return VESTRA_E_BLOCK_LENGTH;
    }
    gost3413_ecb(magma_block, obj->keys, N, in, out, (uint32_t)length);
    return VESTRA_OK;
}

/* ---- CBC ---------------------------------------------------------------------------------------- */

uint32_t gost3412_64_cbc_init(gost3412_64_cbc* obj, int32_t direction, const uint8_t* iv, int32_t m,
                              const uint8_t* key)
{
    if (obj == NULL || !is_obj(obj, obj->magic, MAGIC_MAGMA_CBC) || key == NULL || iv == NULL || m % N != 0 ||
        m <= 0) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    uint32_t rc = mode_replace_register(&obj->reg, &obj->m, iv, m);
    if (rc != VESTRA_OK) {
        return rc;
    }
    obj->direction = direction != 0;
    key_schedule(obj->keys, key, obj->direction);
    obj->ready = 1;
    return VESTRA_OK;
}

uint32_t gost3412_64_cbc_crypt(gost3412_64_cbc* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    if (obj == NULL || !is_obj(obj, obj->magic, MAGIC_MAGMA_CBC) || obj->ready != 1 || in == NULL ||
        out == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (length <= 0 || length % N != 0) {
        return VESTRA_E_BLOCK_LENGTH;
    }
    if (buffers_overlap(in, out, (uint32_t)length)) {
        return VESTRA_E_OVERLAP;
    }
    gost3413_cbc(magma_block, obj->keys, N, obj->reg, obj->m, (int)obj->direction, in, out, (uint32_t)length);
    return VESTRA_OK;
}

/* ---- CFB ---------------------------------------------------------------------------------------- */

uint32_t gost3412_64_cfb_init(gost3412_64_cfb* obj, int32_t direction, const uint8_t* iv, int32_t m,
                              const uint8_t* key)
{
    if (obj == NULL || !is_obj(obj, obj->magic, MAGIC_MAGMA_CFB) || key == NULL || iv == NULL || m < N) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    uint32_t rc = mode_replace_register(&obj->reg, &obj->m, iv, m);
    if (rc != VESTRA_OK) {
        return rc;
    }
    key_schedule(obj->keys, key, 0);
    obj->direction = direction != 0;
    obj->position = N;
    obj->ready = 1;
    return VESTRA_OK;
}

uint32_t gost3412_64_cfb_crypt(gost3412_64_cfb* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    if (obj == NULL || !is_obj(obj, obj->magic, MAGIC_MAGMA_CFB) || obj->ready != 1) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (length == 0) {
        return VESTRA_OK;
    }
    uint32_t rc = mode_check_buffers(in, out, length);
    if (rc != VESTRA_OK) {
        return rc;
    }
    gost3413_cfb(magma_block, obj->keys, N, obj->reg, obj->m, obj->gamma, &obj->position, (int)obj->direction,
                 in, out, (uint32_t)length);
    return VESTRA_OK;
}

/* ---- OFB ---------------------------------------------------------------------------------------- */

uint32_t gost3412_64_ofb_init(gost3412_64_ofb* obj, const uint8_t* iv, int32_t m, const uint8_t* key)
{
    if (obj == NULL || !is_obj(obj, obj->magic, MAGIC_MAGMA_OFB) || key == NULL || iv == NULL || m % N != 0 ||
        m <= 0) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    uint32_t rc = mode_replace_register(&obj->reg, &obj->m, iv, m);
    if (rc != VESTRA_OK) {
        return rc;
    }
    key_schedule(obj->keys, key, 0);
    obj->position = N;
    obj->ready = 1;
    return VESTRA_OK;
}

uint32_t gost3412_64_ofb_crypt(gost3412_64_ofb* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    if (obj == NULL || !is_obj(obj, obj->magic, MAGIC_MAGMA_OFB) || obj->ready != 1) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (length == 0) {
        return VESTRA_OK;
    }
    uint32_t rc = mode_check_buffers(in, out, length);
    if (rc != VESTRA_OK) {
        return rc;
    }
    gost3413_ofb(magma_block, obj->keys, N, obj->reg, obj->m, obj->out, &obj->position, in, out,
                 (uint32_t)length);
    return VESTRA_OK;
}

/* ---- CTR ---------------------------------------------------------------------------------------- */

uint32_t gost3412_64_ctr_init(gost3412_64_ctr* obj, const uint8_t* iv, const uint8_t* key)
{
    if (obj == NULL || !is_obj(obj, obj->magic, MAGIC_MAGMA_CTR) || key == NULL || iv == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    key_schedule(obj->keys, key, 0);
    memcpy(obj->counter, iv, N / 2);
    memset(obj->counter + N / 2, 0, N / 2);
    obj->position = CTR_BATCH * N;
    obj->ready = 1;
    return VESTRA_OK;
}

uint32_t gost3412_64_ctr_crypt(gost3412_64_ctr* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    if (obj == NULL || !is_obj(obj, obj->magic, MAGIC_MAGMA_CTR) || obj->ready != 1) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (length == 0) {
        return VESTRA_OK;
    }
    uint32_t rc = mode_check_buffers(in, out, length);
    if (rc != VESTRA_OK) {
        return rc;
    }
    gost3413_ctr(magma_block, obj->keys, N, CTR_BATCH, obj->counter, obj->gamma, &obj->position, in, out,
                 (uint32_t)length);
    return VESTRA_OK;
}

/* ---- MAC ---------------------------------------------------------------------------------------- */

uint32_t gost3412_64_mac_init(gost3412_64_mac* obj, const uint8_t* key)
{
    if (obj == NULL || !is_obj(obj, obj->magic, MAGIC_MAGMA_MAC) || key == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    key_schedule(obj->keys, key, 0);
    gost3413_mac_init(&obj->mac, magma_block, obj->keys, N);
    obj->ready = 1;
    return VESTRA_OK;
}

void gost3412_64_mac_update_block(gost3412_64_mac* obj)
{
    gost3413_mac_update_block(&obj->mac, magma_block, obj->keys, N);
}

uint32_t gost3412_64_mac_update(gost3412_64_mac* obj, const uint8_t* data, int32_t length)
{
    if (length <= 0) {
        return VESTRA_OK;
    }
    /* Not a silent success: a bad object or a null pointer would be dereferenced. */
    if (obj == NULL || !is_obj(obj, obj->magic, MAGIC_MAGMA_MAC) || obj->ready != 1 || data == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    gost3413_mac_update(&obj->mac, magma_block, obj->keys, N, data, (uint32_t)length);
    return VESTRA_OK;
}

uint32_t gost3412_64_mac_dofinal(gost3412_64_mac* obj, uint8_t* out)
{
    if (obj == NULL || !is_obj(obj, obj->magic, MAGIC_MAGMA_MAC) || obj->ready != 1 || out == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    gost3413_mac_dofinal(&obj->mac, magma_block, obj->keys, N, out);
    return VESTRA_OK;
}
