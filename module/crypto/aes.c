#include "module/crypto/aes.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/aes_core.h"
#include "module/crypto/gost3413_modes.h"
#include "module/crypto/mode_util.h"
#include "module/crypto/vestra_api.h"

#define N AES_BLOCK
/* CTR and OFB make eight key-stream blocks at a time: CTR's run side by side on the AES
 * instructions, OFB's chain without leaving a register. */
#define CTR_BATCH 8

struct aes_state
{
    uint64_t magic;      /* the 32-bit magic, compared as one 64-bit value */
    uint8_t iv[N];       /* CBC chaining value, CFB/OFB register or CTR counter, carried across calls */
    uint32_t direction;  /* ECB, CBC: 0 encrypts, 1 decrypts; 0 in the other modes */
    uint64_t ready;      /* 1 once initialised */
    uint8_t cfb_decrypt; /* CFB: 1 in the decrypting object */
    uint8_t segment;     /* CFB: bytes fed back per step, 16 or 8 */
    uint16_t key_bits;   /* 128, 192 or 256 */
    aes_core core;       /* rounds, round-key pointer (into core) and round keys */
    uint8_t gamma[CTR_BATCH * N]; /* CFB: the current key-stream block; CTR, OFB: CTR_BATCH blocks */
    uint32_t position; /* bytes of gamma used; all (CFB: the segment, CTR/OFB: CTR_BATCH * N) means none
                          made yet */
};

static int is_obj(const aes_state* obj, uint8_t magic)
{
    return obj != NULL && obj->magic == (uint64_t)VESTRA_MAGIC(magic);
}

static void encrypt_block(const void* core, const uint8_t* in, uint8_t* out, size_t blocks)
{
    aes_blocks_crypt((const aes_core*)core, 0, in, out, blocks);
}

static void encrypt_chain(const void* core, const uint8_t* x, uint8_t* out, size_t blocks)
{
    aes_encrypt_chain((const aes_core*)core, x, out, blocks);
}

static void decrypt_block(const void* core, const uint8_t* in, uint8_t* out, size_t blocks)
{
    aes_blocks_crypt((const aes_core*)core, 1, in, out, blocks);
}

static aes_state* alloc_kind(uint8_t magic)
{
    aes_state* obj = calloc(1, sizeof(*obj));
    if (obj != NULL) {
        obj->magic = VESTRA_MAGIC(magic);
    }
    return obj;
}

static void free_kind(aes_state* obj, uint8_t magic)
{
    if (!is_obj(obj, magic)) {
        return;
    }
    secure_set(obj, 0, sizeof(*obj));
    free(obj);
}

/* Every argument is checked before the first write, so a refused init leaves the object as it was
 * (a fresh one stays not ready, an initialised one keeps its key, IV and stream). */
static uint32_t init_kind(aes_state* obj, uint8_t magic, const uint8_t* iv, const uint8_t* key,
                          uint32_t key_length, uint32_t direction, uint8_t segment)
{
    int has_iv = magic != MAGIC_AES_ECB;
    if (!is_obj(obj, magic) || key == NULL || (has_iv && iv == NULL)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (key_length != 16 && key_length != 24 && key_length != 32) {
        return VESTRA_E_KEY_TYPE;
    }
    if (direction > 1) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    int two_schedules = magic == MAGIC_AES_ECB || magic == MAGIC_AES_CBC;
    obj->key_bits = (uint16_t)(key_length * 8);
    obj->direction = two_schedules ? direction : 0;
    obj->cfb_decrypt = magic == MAGIC_AES_CFB && direction == 1;
    if (two_schedules && direction == 1) {
        aes_setkey_dec(&obj->core, key, obj->key_bits);
    } else {
        aes_setkey_enc(&obj->core, key, obj->key_bits);
    }
    if (has_iv) {
        memcpy(obj->iv, iv, N);
    } else {
        memset(obj->iv, 0, N);
    }
    memset(obj->gamma, 0, sizeof(obj->gamma));
    obj->segment = segment;
    obj->position = magic == MAGIC_AES_CTR || magic == MAGIC_AES_OFB ? CTR_BATCH * N : segment;
    obj->ready = 1;
    return VESTRA_OK;
}

#define CHECK_CALL(magic, whole_blocks)                                                                      \
    MODE_CHECK_CALL(is_obj(obj, magic) && obj->ready == 1, N, whole_blocks)

aes_state* ecb_aes_alloc(void)
{
    return alloc_kind(MAGIC_AES_ECB);
}

aes_state* cbc_aes_alloc(void)
{
    return alloc_kind(MAGIC_AES_CBC);
}

aes_state* cfb_aes_alloc(void)
{
    return alloc_kind(MAGIC_AES_CFB);
}

aes_state* ctr_aes_alloc(void)
{
    return alloc_kind(MAGIC_AES_CTR);
}

aes_state* ofb_aes_alloc(void)
{
    return alloc_kind(MAGIC_AES_OFB);
}

uint32_t ecb_aes_init(aes_state* obj, const uint8_t* key, uint32_t key_length, uint32_t direction)
{
    return init_kind(obj, MAGIC_AES_ECB, NULL, key, key_length, direction, N);
}

uint32_t cbc_aes_init(aes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t key_length,
                      uint32_t direction)
{
    return init_kind(obj, MAGIC_AES_CBC, iv, key, key_length, direction, N);
}

uint32_t cfb_aes_init(aes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t key_length,
                      uint32_t direction)
{
    return init_kind(obj, MAGIC_AES_CFB, iv, key, key_length, direction, N);
}

uint32_t cfb64_aes_init(aes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t key_length,
                        uint32_t direction)
{
    return init_kind(obj, MAGIC_AES_CFB, iv, key, key_length, direction, N / 2);
}

uint32_t ctr_aes_init(aes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t key_length)
{
    return init_kind(obj, MAGIC_AES_CTR, iv, key, key_length, 0, N);
}

uint32_t ofb_aes_init(aes_state* obj, const uint8_t* iv, const uint8_t* key, uint32_t key_length)
{
    return init_kind(obj, MAGIC_AES_OFB, iv, key, key_length, 0, N);
}

uint32_t ecb_aes_crypt(aes_state* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    CHECK_CALL(MAGIC_AES_ECB, 1)
    gost3413_ecb(obj->direction ? decrypt_block : encrypt_block, &obj->core, N, in, out, (uint32_t)length);
    return VESTRA_OK;
}

uint32_t cbc_aes_crypt(aes_state* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    CHECK_CALL(MAGIC_AES_CBC, 1)
    gost3413_cbc(obj->direction ? decrypt_block : encrypt_block, &obj->core, N, obj->iv, N,
                 (int)obj->direction, in, out, (uint32_t)length);
    return VESTRA_OK;
}

uint32_t cfb_aes_crypt(aes_state* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    CHECK_CALL(MAGIC_AES_CFB, 0)
    gost3413_cfb(encrypt_block, &obj->core, obj->segment, obj->iv, N, obj->gamma, &obj->position,
                 obj->cfb_decrypt, in, out, (uint32_t)length);
    return VESTRA_OK;
}

uint32_t ctr_aes_crypt(aes_state* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    CHECK_CALL(MAGIC_AES_CTR, 0)
    gost3413_ctr(encrypt_block, &obj->core, N, CTR_BATCH, obj->iv, obj->gamma, &obj->position, in, out,
                 (uint32_t)length);
    return VESTRA_OK;
}

uint32_t ofb_aes_crypt(aes_state* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    CHECK_CALL(MAGIC_AES_OFB, 0)
    gost3413_ofb_chained(encrypt_chain, &obj->core, N, CTR_BATCH, obj->iv, obj->gamma, &obj->position, in,
                         out, (uint32_t)length);
    return VESTRA_OK;
}

void ecb_aes_free(aes_state* obj)
{
    free_kind(obj, MAGIC_AES_ECB);
}

void cbc_aes_free(aes_state* obj)
{
    free_kind(obj, MAGIC_AES_CBC);
}

void cfb_aes_free(aes_state* obj)
{
    free_kind(obj, MAGIC_AES_CFB);
}

void ctr_aes_free(aes_state* obj)
{
    free_kind(obj, MAGIC_AES_CTR);
}

void ofb_aes_free(aes_state* obj)
{
    free_kind(obj, MAGIC_AES_OFB);
}
