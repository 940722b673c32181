#include "module/crypto/gost3412_128.h"

#include <stdlib.h>
#include <string.h>
#include <threads.h>

#include "module/crypto/gost3413_modes.h"
#include "module/crypto/mode_util.h"
#include "module/crypto/vestra_api.h"

#define N GOST3412_128_BLOCK

/*
 * Blocks are handled as byte strings in the standard's order (byte 0 most significant), loaded
 * into two 64-bit words by plain copies. The round tables are built from the same strings, so the
 * XOR of table entries needs no byte reversal. Table index k counts byte positions of the string.
 */

/* The substitution pi of GOST R 34.12-2015. */
static const uint8_t kpi[256] = {
    252, 238, 221, 17,  207, 110, 49,  22,  251, 196, 250, 218, 35,  197, 4,   77,  233, 119, 240, 219,
    147, 46,  153, 186, 23,  54,  241, 187, 20,  205, 95,  193, 249, 24,  101, 90,  226, 92,  239, 33,
    129, 28,  60,  66,  139, 1,   142, 79,  5,   132, 2,   174, 227, 106, 143, 160, 6,   11,  237, 152,
    127, 212, 211, 31,  235, 52,  44,  81,  234, 200, 72,  171, 242, 42,  104, 162, 253, 58,  206, 204,
    181, 112, 14,  86,  8,   12,  118, 18,  191, 114, 19,  71,  156, 183, 93,  135, 21,  161, 150, 41,
    16,  123, 154, 199, 243, 145, 120, 111, 157, 158, 178, 177, 50,  117, 25,  61,  255, 53,  138, 126,
    109, 84,  198, 128, 195, 189, 13,  87,  223, 245, 36,  169, 62,  168, 67,  201, 215, 121, 214, 246,
    124, 34,  185, 3,   224, 15,  236, 222, 122, 148, 176, 188, 220, 232, 40,  80,  78,  51,  10,  74,
    167, 151, 96,  115, 30,  0,   98,  68,  26,  184, 56,  130, 100, 159, 38,  65,  173, 69,  70,  146,
    39,  94,  85,  47,  140, 163, 165, 125, 105, 213, 149, 59,  7,   88,  179, 64,  134, 172, 29,  247,
    48,  55,  107, 228, 136, 217, 231, 137, 225, 27,  131, 73,  76,  63,  248, 254, 141, 83,  170, 144,
    202, 216, 133, 97,  32,  113, 103, 164, 45,  43,  9,   91,  203, 155, 37,  208, 190, 229, 108, 82,
    89,  166, 116, 210, 230, 244, 180, 192, 209, 102, 175, 194, 57,  75,  99,  182};

/* The coefficients of l for the bytes of the string, first byte first. */
static const uint8_t l_coefficients[16] = {148, 32,  133, 16, 194, 192, 1,   251,
                                           1,   192, 194, 16, 133, 32,  148, 1};
/* The distinct coefficients, the rows of mult_table. */
static const uint8_t mult_coefficients[8] = {1, 16, 32, 133, 148, 192, 194, 251};

typedef struct
{
    uint64_t w[2];
} block128;

/* Built once before the first init (call_once). */
static uint8_t k_reverse_pi[256];
static uint8_t mult_table[8][256];
static uint8_t l_row[16]; /* row of mult_table for each byte position */
static block128 prec_pi_l_enc[16][256];
static block128 prec_l_dec[16][256];
static block128 prec_pi_l_dec[16][256];
static once_flag tables_once = ONCE_FLAG_INIT;

static uint8_t gf_multiply(uint8_t a, uint8_t b)
{
    unsigned r = 0, x = a;
    for (; b != 0; b >>= 1) {
        if (b & 1) {
            r ^= x;
        }
        x <<= 1;
        if (x & 0x100) {
            x ^= 0x1C3; /* x^8 + x^7 + x^6 + x + 1 */
        }
    }
    return (uint8_t)r;
}

/* l of the string s[first], s[first + 1], ... (indices mod 16). */
static uint8_t linear(const uint8_t* s, unsigned first)
{
    uint8_t acc = 0;
    for (unsigned i = 0; i < 16; ++i) {
        acc ^= mult_table[l_row[i]][s[(first + i) & 15]];
    }
    return acc;
}

/* L: sixteen steps of R (the string shifts towards its end, l enters at the front). */
static void transformation_l(uint8_t* s)
{
    for (unsigned step = 0; step < 16; ++step) {
        uint8_t l = linear(s, 0);
        memmove(s + 1, s, 15);
        s[0] = l;
    }
}

/* L^-1: sixteen steps of R^-1 (the string shifts towards its front, l of the rotated string at the
 * end). */
static void reverse_transformation_l(uint8_t* s)
{
    for (unsigned step = 0; step < 16; ++step) {
        uint8_t l = linear(s, 1);
        memmove(s, s + 1, 15);
        s[15] = l;
    }
}

static void unit_entry(block128* entry, unsigned k, uint8_t v, void (*transform)(uint8_t*))
{
    uint8_t s[N] = {0};
    s[k] = v;
    transform(s);
    memcpy(entry->w, s, N);
}

static void build_tables(void)
{
    for (unsigned r = 0; r < 8; ++r) {
        for (unsigned v = 0; v < 256; ++v) {
            mult_table[r][v] = gf_multiply((uint8_t)v, mult_coefficients[r]);
        }
    }
    for (unsigned i = 0; i < 16; ++i) {
        for (uint8_t r = 0; r < 8; ++r) {
            if (mult_coefficients[r] == l_coefficients[i]) {
                l_row[i] = r;
            }
        }
    }
    for (unsigned v = 0; v < 256; ++v) {
        k_reverse_pi[kpi[v]] = (uint8_t)v;
    }
    for (unsigned k = 0; k < 16; ++k) {
        for (unsigned v = 0; v < 256; ++v) {
            unit_entry(&prec_pi_l_enc[k][v], k, kpi[v], transformation_l);
            unit_entry(&prec_l_dec[k][v], k, (uint8_t)v, reverse_transformation_l);
            unit_entry(&prec_pi_l_dec[k][v], k, k_reverse_pi[v], reverse_transformation_l);
        }
    }
}

static void tables_ready(void)
{
    call_once(&tables_once, build_tables);
}

static inline uint8_t byte_at(const block128* b, unsigned k)
{
    return (uint8_t)(b->w[k >> 3] >> (8 * (k & 7)));
}

/* XOR of the sixteen table entries picked by the bytes of x. */
static inline void lookup(block128* out, const block128 table[16][256], const block128* x)
{
    uint64_t lo = 0, hi = 0;
    for (unsigned k = 0; k < 16; ++k) {
        const block128* e = &table[k][byte_at(x, k)];
        lo ^= e->w[0];
        hi ^= e->w[1];
    }
    out->w[0] = lo;
    out->w[1] = hi;
}

static inline void xor128(block128* out, const block128* a, const block128* b)
{
    out->w[0] = a->w[0] ^ b->w[0];
    out->w[1] = a->w[1] ^ b->w[1];
}

typedef struct
{
    block128 k[10];
} round_keys;

static void expand_key(const uint8_t* key, round_keys* keys)
{
    block128 a1, a0, t;
    memcpy(a1.w, key, N);
    memcpy(a0.w, key + N, N);
    keys->k[0] = a1;
    keys->k[1] = a0;
    for (unsigned i = 1; i <= 32; ++i) {
        uint8_t c[N] = {0};
        block128 cb;
        c[N - 1] = (uint8_t)i;
        transformation_l(c);
        memcpy(cb.w, c, N);
        xor128(&t, &a1, &cb);
        lookup(&t, prec_pi_l_enc, &t);
        xor128(&t, &t, &a0);
        a0 = a1;
        a1 = t;
        if (i % 8 == 0) {
            keys->k[i / 4] = a1;
            keys->k[i / 4 + 1] = a0;
        }
    }
    secure_set(&a1, 0, sizeof(a1));
    secure_set(&a0, 0, sizeof(a0));
    secure_set(&t, 0, sizeof(t));
}

/* K2 .. K10 become L^-1(K2) .. L^-1(K10). */
static void decryption_keys(round_keys* keys)
{
    for (unsigned i = 1; i < 10; ++i) {
        uint8_t s[N];
        memcpy(s, keys->k[i].w, N);
        reverse_transformation_l(s);
        memcpy(keys->k[i].w, s, N);
        secure_set(s, 0, N);
    }
}

static void key_schedule(round_keys* keys, const uint8_t* key, int decrypt)
{
    tables_ready();
    expand_key(key, keys);
    if (decrypt) {
        decryption_keys(keys);
    }
}

static void encrypt_128(const round_keys* keys, block128* x)
{
    for (unsigned i = 0; i < 9; ++i) {
        xor128(x, x, &keys->k[i]);
        lookup(x, prec_pi_l_enc, x);
    }
    xor128(x, x, &keys->k[9]);
}

static void decrypt_128(const round_keys* keys, block128* x)
{
    lookup(x, prec_l_dec, x);
    for (unsigned i = 9; i >= 2; --i) {
        xor128(x, x, &keys->k[i]);
        lookup(x, prec_pi_l_dec, x);
    }
    xor128(x, x, &keys->k[1]);
    uint8_t s[N];
    memcpy(s, x->w, N);
    for (unsigned k = 0; k < N; ++k) {
        s[k] = k_reverse_pi[s[k]];
    }
    memcpy(x->w, s, N);
    xor128(x, x, &keys->k[0]);
}

static void encrypt_block(const void* keys, const uint8_t* in, uint8_t* out, size_t blocks)
{
    for (size_t b = 0; b < blocks; ++b) {
        block128 x;
        memcpy(x.w, in + N * b, N);
        encrypt_128((const round_keys*)keys, &x);
        memcpy(out + N * b, x.w, N);
    }
}

static void decrypt_block(const void* keys, const uint8_t* in, uint8_t* out, size_t blocks)
{
    for (size_t b = 0; b < blocks; ++b) {
        block128 x;
        memcpy(x.w, in + N * b, N);
        decrypt_128((const round_keys*)keys, &x);
        memcpy(out + N * b, x.w, N);
    }
}

struct gost3412_128_ecb
{
    uint32_t magic;
    round_keys keys;
    uint32_t direction;
    uint32_t ready;
};

struct gost3412_128_cbc
{
    uint32_t magic;
    round_keys keys;
    uint8_t* reg;
    uint32_t m;
    uint32_t direction;
    uint32_t ready;
};

struct gost3412_128_cfb
{
    uint32_t magic;
    round_keys keys;
    uint8_t* reg;
    uint32_t m;
    uint8_t gamma[N];
    uint32_t direction;
    uint32_t position;
    uint32_t ready;
};

/* CTR makes four key-stream blocks per call of the transform. */
#define CTR_BATCH 4

struct gost3412_128_ctr
{
    uint32_t magic;
    round_keys keys;
    uint8_t counter[N];
    uint8_t gamma[CTR_BATCH * N];
    uint32_t position;
    uint32_t ready;
};

struct gost3412_128_ofb
{
    uint32_t magic;
    round_keys keys;
    uint8_t* reg;
    uint32_t m;
    uint8_t out[N];
    uint32_t position;
    uint32_t ready;
};

struct gost3412_128_mac
{
    uint32_t magic;
    round_keys keys;
    gost3413_mac mac;
    uint32_t ready;
};

#define IS_OBJ(obj, m) ((obj) != NULL && (obj)->magic == VESTRA_MAGIC(m))

#define DEFINE_ALLOC(kind, m)                                                                                \
    gost3412_128_##kind* gost3412_128_##kind##_alloc(void)                                                   \
    {                                                                                                        \
        gost3412_128_##kind* obj = calloc(1, sizeof(*obj));                                                  \
        if (obj != NULL) {                                                                                   \
            obj->magic = VESTRA_MAGIC(m);                                                                    \
        }                                                                                                    \
        return obj;                                                                                          \
    }

#define DEFINE_FREE(kind, m, has_reg)                                                                        \
    void gost3412_128_##kind##_free(gost3412_128_##kind* obj)                                                \
    {                                                                                                        \
        if (!IS_OBJ(obj, m)) {                                                                               \
            return;                                                                                          \
        }                                                                                                    \
        has_reg(obj);                                                                                        \
        secure_set(obj, 0, sizeof(*obj));                                                                    \
        free(obj);                                                                                           \
    }

#define NO_REGISTER(obj) (void)(obj)
#define RELEASE_REGISTER(obj) mode_release_register(&(obj)->reg, (obj)->m)

DEFINE_ALLOC(ecb, MAGIC_KUZNYECHIK_ECB)
DEFINE_ALLOC(cbc, MAGIC_KUZNYECHIK_CBC)
DEFINE_ALLOC(cfb, MAGIC_KUZNYECHIK_CFB)
DEFINE_ALLOC(ctr, MAGIC_KUZNYECHIK_CTR)
DEFINE_ALLOC(ofb, MAGIC_KUZNYECHIK_OFB)
DEFINE_ALLOC(mac, MAGIC_KUZNYECHIK_MAC)
DEFINE_FREE(ecb, MAGIC_KUZNYECHIK_ECB, NO_REGISTER)
DEFINE_FREE(cbc, MAGIC_KUZNYECHIK_CBC, RELEASE_REGISTER)
DEFINE_FREE(cfb, MAGIC_KUZNYECHIK_CFB, RELEASE_REGISTER)
DEFINE_FREE(ctr, MAGIC_KUZNYECHIK_CTR, NO_REGISTER)
DEFINE_FREE(ofb, MAGIC_KUZNYECHIK_OFB, RELEASE_REGISTER)
DEFINE_FREE(mac, MAGIC_KUZNYECHIK_MAC, NO_REGISTER)

/* ECB and CBC: object, then buffers, then whole blocks (length 0 included), then overlap. */
static uint32_t check_block_call(int object_ok, const uint8_t* in, const uint8_t* out, int32_t length)
{
    if (!object_ok || in == NULL || out == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (length <= 0 || length % N != 0) {
        return VESTRA_E_BLOCK_LENGTH;
    }
    if (buffers_overlap(in, out, (uint32_t)length)) {
        return VESTRA_E_OVERLAP;
    }
    return VESTRA_OK;
}

/* ---- ECB ---------------------------------------------------------------------------------------- */

uint32_t gost3412_128_ecb_init(gost3412_128_ecb* obj, int32_t direction, const uint8_t* key)
{
    if (!IS_OBJ(obj, MAGIC_KUZNYECHIK_ECB) || key == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    obj->direction = direction != 0;
    key_schedule(&obj->keys, key, (int)obj->direction);
    obj->ready = 1;
    return VESTRA_OK;
}

uint32_t gost3412_128_ecb_crypt(gost3412_128_ecb* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    uint32_t rc = check_block_call(IS_OBJ(obj, MAGIC_KUZNYECHIK_ECB) && obj->ready == 1, in, out, length);
    if (rc != VESTRA_OK) {
        return rc;
    }
    gost3413_ecb(obj->direction ? decrypt_block : encrypt_block, &obj->keys, N, in, out, (uint32_t)length);
    return VESTRA_OK;
}

/* ---- CBC ---------------------------------------------------------------------------------------- */

uint32_t gost3412_128_cbc_init(gost3412_128_cbc* obj, int32_t direction, const uint8_t* iv, int32_t m,
                               const uint8_t* key)
{
    if (!IS_OBJ(obj, MAGIC_KUZNYECHIK_CBC) || key == NULL || iv == NULL || m % N != 0 || m <= 0) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    uint32_t rc = mode_replace_register(&obj->reg, &obj->m, iv, m);
    if (rc != VESTRA_OK) {
        return rc;
    }
    obj->direction = direction != 0;
    key_schedule(&obj->keys, key, (int)obj->direction);
    obj->ready = 1;
    return VESTRA_OK;
}

uint32_t gost3412_128_cbc_crypt(gost3412_128_cbc* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    uint32_t rc = check_block_call(IS_OBJ(obj, MAGIC_KUZNYECHIK_CBC) && obj->ready == 1, in, out, length);
    if (rc != VESTRA_OK) {
        return rc;
    }
    gost3413_cbc(obj->direction ? decrypt_block : encrypt_block, &obj->keys, N, obj->reg, obj->m,
                 (int)obj->direction, in, out, (uint32_t)length);
    return VESTRA_OK;
}

/* ---- CFB ---------------------------------------------------------------------------------------- */

uint32_t gost3412_128_cfb_init(gost3412_128_cfb* obj, int32_t direction, const uint8_t* iv, int32_t m,
                               const uint8_t* key)
{
    if (!IS_OBJ(obj, MAGIC_KUZNYECHIK_CFB) || key == NULL || iv == NULL || m < N) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    uint32_t rc = mode_replace_register(&obj->reg, &obj->m, iv, m);
    if (rc != VESTRA_OK) {
        return rc;
    }
    key_schedule(&obj->keys, key, 0);
    obj->direction = direction != 0;
    obj->position = N;
    obj->ready = 1;
    return VESTRA_OK;
}

uint32_t gost3412_128_cfb_crypt(gost3412_128_cfb* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    if (!IS_OBJ(obj, MAGIC_KUZNYECHIK_CFB) || obj->ready != 1) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (length == 0) {
        return VESTRA_OK;
    }
    uint32_t rc = mode_check_buffers(in, out, length);
    if (rc != VESTRA_OK) {
        return rc;
    }
    gost3413_cfb(encrypt_block, &obj->keys, N, obj->reg, obj->m, obj->gamma, &obj->position,
                 (int)obj->direction, in, out, (uint32_t)length);
    return VESTRA_OK;
}

/* ---- OFB ---------------------------------------------------------------------------------------- */

uint32_t gost3412_128_ofb_init(gost3412_128_ofb* obj, const uint8_t* iv, int32_t m, const uint8_t* key)
{
    if (!IS_OBJ(obj, MAGIC_KUZNYECHIK_OFB) || key == NULL || iv == NULL || m % N != 0 || m <= 0) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    uint32_t rc = mode_replace_register(&obj->reg, &obj->m, iv, m);
    if (rc != VESTRA_OK) {
        return rc;
    }
    key_schedule(&obj->keys, key, 0);
    obj->position = N;
    obj->ready = 1;
    return VESTRA_OK;
}

uint32_t gost3412_128_ofb_crypt(gost3412_128_ofb* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    if (!IS_OBJ(obj, MAGIC_KUZNYECHIK_OFB) || obj->ready != 1) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (length == 0) {
        return VESTRA_OK;
    }
    uint32_t rc = mode_check_buffers(in, out, length);
    if (rc != VESTRA_OK) {
        return rc;
    }
    gost3413_ofb(encrypt_block, &obj->keys, N, obj->reg, obj->m, obj->out, &obj->position, in, out,
                 (uint32_t)length);
    return VESTRA_OK;
}

/* ---- CTR ---------------------------------------------------------------------------------------- */

uint32_t gost3412_128_ctr_init(gost3412_128_ctr* obj, const uint8_t* iv, const uint8_t* key)
{
    if (!IS_OBJ(obj, MAGIC_KUZNYECHIK_CTR) || key == NULL || iv == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    key_schedule(&obj->keys, key, 0);
    memcpy(obj->counter, iv, N / 2);
    memset(obj->counter + N / 2, 0, N / 2);
    obj->position = CTR_BATCH * N;
    obj->ready = 1;
    return VESTRA_OK;
}

uint32_t gost3412_128_ctr_crypt(gost3412_128_ctr* obj, const uint8_t* in, uint8_t* out, int32_t length)
{
    if (!IS_OBJ(obj, MAGIC_KUZNYECHIK_CTR) || obj->ready != 1) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (length == 0) {
        return VESTRA_OK;
    }
    uint32_t rc = mode_check_buffers(in, out, length);
    if (rc != VESTRA_OK) {
        return rc;
    }
    gost3413_ctr(encrypt_block, &obj->keys, N, CTR_BATCH, obj->counter, obj->gamma, &obj->position, in, out,
                 (uint32_t)length);
    return VESTRA_OK;
}

/* ---- MAC ---------------------------------------------------------------------------------------- */

uint32_t gost3412_128_mac_init(gost3412_128_mac* obj, const uint8_t* key)
{
    if (!IS_OBJ(obj, MAGIC_KUZNYECHIK_MAC) || key == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    key_schedule(&obj->keys, key, 0);
    gost3413_mac_init(&obj->mac, encrypt_block, &obj->keys, N);
    obj->ready = 1;
    return VESTRA_OK;
}

void gost3412_128_mac_update_block(gost3412_128_mac* obj)
{
    gost3413_mac_update_block(&obj->mac, encrypt_block, &obj->keys, N);
}

uint32_t gost3412_128_mac_update(gost3412_128_mac* obj, const uint8_t* data, int32_t length)
{
    if (length <= 0) {
        return VESTRA_OK;
    }
    /* Not a silent success: a bad object or a null pointer would be dereferenced. */
    if (!IS_OBJ(obj, MAGIC_KUZNYECHIK_MAC) || obj->ready != 1 || data == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    gost3413_mac_update(&obj->mac, encrypt_block, &obj->keys, N, data, (uint32_t)length);
    return VESTRA_OK;
}

uint32_t gost3412_128_mac_dofinal(gost3412_128_mac* obj, uint8_t* out)
{
    if (!IS_OBJ(obj, MAGIC_KUZNYECHIK_MAC) || obj->ready != 1 || out == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    gost3413_mac_dofinal(&obj->mac, encrypt_block, &obj->keys, N, out);
    return VESTRA_OK;
}
