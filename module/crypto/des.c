#include "module/crypto/des.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/des_core.h"
#include "module/crypto/gost3413_modes.h"
#include "module/crypto/mode_util.h"
#include "module/crypto/vestra_api.h"

#define N TDES_BLOCK

struct tdes_state
{
    uint64_t magic;     /* the 32-bit magic, compared as one 64-bit value */
    uint32_t direction; /* ECB, CBC, CFB: 0 encrypts, 1 decrypts */
    uint32_t ready;     /* 1 once initialised */
    uint8_t iv[N];      /* CBC chaining value, CFB/OFB register or CTR counter, carried across calls */
    tdes_core core;     /* one schedule: encryption, or decryption for ECB/CBC with direction 1 */
    uint8_t gamma[N];   /* CFB, OFB, CTR: the current key-stream block */
    uint32_t position;  /* bytes of gamma used; N means none computed yet */
};

static int is_obj(const tdes_state* obj, uint8_t magic)
{
    return obj != NULL && obj->magic == (uint64_t)VESTRA_MAGIC(magic);
}

/* The schedule decides the direction. */
static void block(const void* core, const uint8_t* in, uint8_t* out, size_t blocks)
{
    for (size_t b = 0; b < blocks; ++b) {
        tdes_block_crypt((tdes_core*)core, in + N * b, out + N * b);
    }
}

static tdes_state* alloc_kind(uint8_t magic)
{
    tdes_state* obj = calloc(1, sizeof(*obj));
    if (obj != NULL) {
        obj->magic = VESTRA_MAGIC(magic);
    }
    return obj;
}

static void free_kind(tdes_state* obj, uint8_t magic)
{
    if (!is_obj(obj, magic)) {
        return;
    }
    secure_set(obj, 0, sizeof(*obj));
    free(obj);
}

/* Every argument is checked before the first write, so a refused init leaves the object as it was. */
static uint32_t init_kind(tdes_state* obj, uint8_t magic, const uint8_t* iv, const uint8_t* key,
                          uint32_t direction)
{
    int has_iv = magic != MAGIC_DES3_ECB;
    if (!is_obj(obj, magic) || key == NULL || (has_iv && iv == NULL) || direction > 1) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    obj->direction = direction;
    if ((magic == MAGIC_DES3_ECB || magic == MAGIC_DES3_CBC) && direction == 1) {
        tdes_set3key_dec(&obj->core, key);
    } else {
        tdes_set3key_enc(&obj->core, key);
    }
    if (has_iv) {
        memcpy(obj->iv, iv, N);
    } else {
        memset(obj->iv, 0, N);
    }
    memset(obj->gamma, 0, N);
    obj->position = N;
    obj->ready = 1;
    return VESTRA_OK;
}

#define CHECK_CALL(magic, whole_blocks)                                                                      \
    MODE_CHECK_CALL(is_obj(obj, magic) && obj->ready == 1, N, whole_blocks)

tdes_state* tdes_ecb_alloc(void)
{
    return alloc_kind(MAGIC_DES3_ECB);
}

tdes_state* tdes_cbc_alloc(void)
{
    return alloc_kind(MAGIC_DES3_CBC);
}

tdes_state* tdes_cfb_alloc(void)
{
    return alloc_kind(MAGIC_DES3_CFB);
}

tdes_state* tdes_ctr_alloc(void)
{
    return alloc_kind(MAGIC_DES3_CTR);
}

tdes_state* tdes_ofb_alloc(void)
{
    return alloc_kind(MAGIC_DES3_OFB);
}

uint32_t tdes_ecb_init(tdes_state* obj, const uint8_t* key, uint32_t direction)
{
    return init_kind(obj, MAGIC_DES3_ECB, NULL, key, direction);
}

uint32_t tdes_cbc_init(tdes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t direction)
{
    return init_kind(obj, MAGIC_DES3_CBC, iv, key, direction);
}

uint32_t tdes_cfb_init(tdes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t direction)
{
    return init_kind(obj, MAGIC_DES3_CFB, iv, key, direction);
}

uint32_t tdes_ctr_init(tdes_state* obj, const uint8_t* iv, const uint8_t* key)
{
    return init_kind(obj, MAGIC_DES3_CTR, iv, key, 0);
}

uint32_t tdes_ofb_init(tdes_state* obj, const uint8_t* iv, const uint8_t* key)
{
    return init_kind(obj, MAGIC_DES3_OFB, iv, key, 0);
}

uint32_t tdes_ecb_crypt(tdes_state* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    CHECK_CALL(MAGIC_DES3_ECB, 1)
    gost3413_ecb(block, &obj->core, N, in, out, (uint32_t)length);
    return VESTRA_OK;
}

uint32_t tdes_cbc_crypt(tdes_state* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    CHECK_CALL(MAGIC_DES3_CBC, 1)
    gost3413_cbc(block, &obj->core, N, obj->iv, N, (int)obj->direction, in, out, (uint32_t)length);
    return VESTRA_OK;
}

uint32_t tdes_cfb_crypt(tdes_state* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    CHECK_CALL(MAGIC_DES3_CFB, 0)
    gost3413_cfb(block, &obj->core, N, obj->iv, N, obj->gamma, &obj->position, (int)obj->direction, in, out,
                 (uint32_t)length);
    return VESTRA_OK;
}

uint32_t tdes_ctr_crypt(tdes_state* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    CHECK_CALL(MAGIC_DES3_CTR, 0)
    gost3413_ctr(block, &obj->core, N, 1, obj->iv, obj->gamma, &obj->position, in, out, (uint32_t)length);
    return VESTRA_OK;
}

uint32_t tdes_ofb_crypt(tdes_state* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    CHECK_CALL(MAGIC_DES3_OFB, 0)
    gost3413_ofb(block, &obj->core, N, obj->iv, N, obj->gamma, &obj->position, in, out, (uint32_t)length);
    return VESTRA_OK;
}

void tdes_ecb_free(tdes_state* obj)
{
    free_kind(obj, MAGIC_DES3_ECB);
}

void tdes_cbc_free(tdes_state* obj)
{
    free_kind(obj, MAGIC_DES3_CBC);
}

void tdes_cfb_free(tdes_state* obj)
{
    free_kind(obj, MAGIC_DES3_CFB);
}

void tdes_ctr_free(tdes_state* obj)
{
    free_kind(obj, MAGIC_DES3_CTR);
}

void tdes_ofb_free(tdes_state* obj)
{
    free_kind(obj, MAGIC_DES3_OFB);
}
