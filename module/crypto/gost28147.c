#include "module/crypto/gost28147.h"

#include <stdlib.h>
#include <string.h>
#include <threads.h>

#include "module/crypto/mode_util.h"
#include "module/crypto/vestra_api.h"
#include "pki/gostcore/gost28147_core.h"
#include "pki/gostcore/gost_sboxes.h"

#define MESH_INTERVAL 1024u

const uint8_t KEY_MESHING_C[32] = {0x69, 0x00, 0x72, 0x22, 0x64, 0xC9, 0x04, 0x23, 0x8D, 0x3A, 0xDB,
                                   0x96, 0x46, 0xE9, 0x2A, 0xC4, 0x18, 0xFE, 0xAC, 0x94, 0x00, 0xED,
                                   0x07, 0x12, 0xC0, 0x86, 0xDC, 0xC2, 0xEF, 0x4C, 0xA9, 0x2B};

/* Round keys of one 256-bit key in both 32-round orders and the 16-round MAC order. */
typedef struct
{
    uint32_t enc[32];
    uint32_t dec[32];
    uint32_t mac[16];
} round_keys;

struct gost28147_ecb_state
{
    uint32_t magic;
    uint32_t keys[32];
    uint32_t ready;
    const uint32_t* tables;
    uint32_t* own; /* heap table of a set that is not one of the named ones */
};

struct gost28147_ctr_state
{
    uint32_t magic;
    round_keys keys;
    uint32_t n[2];
    uint8_t gamma[8];
    uint32_t position;
    uint32_t meshing;
    uint32_t since_mesh;
    uint32_t ready;
    const uint32_t* tables;
    uint32_t* own; /* heap table of a set that is not one of the named ones */
};

struct gost28147_cfb_state
{
    uint32_t magic;
    round_keys keys;
    uint8_t reg[8];
    uint8_t gamma[8];
    uint32_t position;
    uint32_t direction;
    uint32_t meshing;
    uint32_t since_mesh;
    uint32_t ready;
    const uint32_t* tables;
    uint32_t* own; /* heap table of a set that is not one of the named ones */
};

struct gost28147_mac_state
{
    uint32_t magic;
    round_keys keys;
    uint32_t initial[8]; /* key words at init: a new message starts from them */
    uint32_t position;
    uint8_t s[8];
    uint32_t meshing;
    uint32_t since_mesh;
    uint32_t ready;
    const uint32_t* tables;
    uint32_t* own; /* heap table of a set that is not one of the named ones */
};

static uint32_t load_le(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void store_le(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static void order_keys(const uint32_t* words, const uint8_t* order, uint32_t* out, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        out[i] = words[order[i]];
    }
}

static void schedule(round_keys* rk, const uint32_t* words)
{
    order_keys(words, KEY_ORDER_ENCRYPT, rk->enc, 32);
    order_keys(words, KEY_ORDER_DECRYPT, rk->dec, 32);
    order_keys(words, KEY_ORDER_MAC, rk->mac, 16);
}

static void schedule_bytes(round_keys* rk, const uint8_t* key)
{
    uint32_t words[8];
    for (unsigned i = 0; i < 8; ++i) {
        words[i] = load_le(key + 4 * i);
    }
    schedule(rk, words);
    secure_set(words, 0, sizeof(words));
}

/* Block given as 8 bytes, transformed with the 32-round cycle. */
static void crypt_block(const uint32_t* keys, const uint32_t* tables, const uint8_t* in, uint8_t* out)
{
    uint32_t w[2] = {load_le(in), load_le(in + 4)};
    base_cycle8(w, w, keys, 128, tables, 0);
    store_le(out, w[0]);
    store_le(out + 4, w[1]);
}

/* K' = D_K(C): the 32-round decryption of the four blocks of the meshing constant. */
static void mesh_key(round_keys* rk, const uint32_t* tables)
{
    uint32_t words[8];
    for (unsigned i = 0; i < 8; i += 2) {
        uint32_t w[2] = {load_le(KEY_MESHING_C + 4 * i), load_le(KEY_MESHING_C + 4 * i + 4)};
        base_cycle8(w, w, rk->dec, 128, tables, 0);
        words[i] = w[0];
        words[i + 1] = w[1];
    }
    schedule(rk, words);
    secure_set(words, 0, sizeof(words));
}

/* ---- Expanded S-box tables ------------------------------------------------------------------------ */

/* The named sets expand once into static tables that every state shares; any other set expands
 * into the state's own table. */
static const uint8_t* const NAMED_SETS[8] = {SBOXS_DEFAULT_1, SBOXS_DEFAULT_2, SBOXS_DEFAULT_3,
                                             SBOXS_DEFAULT_4, SBOXS_DEFAULT_5, SBOXS_DEFAULT_6,
                                             SBOXS_DEFAULT_7, SBOXS_DEFAULT_8};
static uint32_t named_tables[8][GOST28147_TABLE_WORDS];
static once_flag named_once = ONCE_FLAG_INIT;

static void expand_named_sets(void)
{
    for (unsigned i = 0; i < 8; ++i) {
        sbox_expand(NAMED_SETS[i], named_tables[i]);
    }
}

/* The tables of sbox for a state: a named set's shared table, else the state's own heap table
 * (allocated on first need, kept until the state is freed). Null when memory runs out. */
static const uint32_t* choose_tables(const uint8_t* sbox, uint32_t** own)
{
    for (unsigned i = 0; i < 8; ++i) {
        if (sbox == NAMED_SETS[i]) {
            call_once(&named_once, expand_named_sets);
            return named_tables[i];
        }
    }
    if (*own == NULL) {
        *own = malloc(GOST28147_TABLE_WORDS * sizeof(uint32_t));
        if (*own == NULL) {
            return NULL;
        }
    }
    sbox_expand(sbox, *own);
    return *own;
}

/* A caller's own set may be secret: its table is wiped with the state. */
#define WIPE_STATE(s)                                                                                        \
    do {                                                                                                     \
        if ((s)->own != NULL) {                                                                              \
            secure_set((s)->own, 0, GOST28147_TABLE_WORDS * sizeof(uint32_t));                               \
            free((s)->own);                                                                                  \
        }                                                                                                    \
        secure_set((s), 0, sizeof(*(s)));                                                                    \
    } while (0)

#define CHECK_STATE(s, m)                                                                                    \
    do {                                                                                                     \
        if ((s) == NULL || (s)->magic != VESTRA_MAGIC(m) || (s)->ready != 1) {                               \
            return VESTRA_E_WRONG_CONTEXT;                                                                   \
        }                                                                                                    \
    } while (0)

#define DEFINE_ALLOC_FREE(kind, m)                                                                           \
    gost28147_##kind##_state* gost28147_##kind##_alloc(void)                                                 \
    {                                                                                                        \
        gost28147_##kind##_state* s = calloc(1, sizeof(*s));                                                 \
        if (s != NULL) {                                                                                     \
            s->magic = VESTRA_MAGIC(m);                                                                      \
        }                                                                                                    \
        return s;                                                                                            \
    }                                                                                                        \
    void gost28147_##kind##_free(gost28147_##kind##_state* s)                                                \
    {                                                                                                        \
        if (s == NULL || s->magic != VESTRA_MAGIC(m)) {                                                      \
            return;                                                                                          \
        }                                                                                                    \
        WIPE_STATE(s);                                                                                       \
        free(s);                                                                                             \
    }

DEFINE_ALLOC_FREE(ecb, MAGIC_GOST28147_ECB)
DEFINE_ALLOC_FREE(ctr, MAGIC_GOST28147_CTR)
DEFINE_ALLOC_FREE(cfb, MAGIC_GOST28147_CFB)
DEFINE_ALLOC_FREE(mac, MAGIC_GOST28147_MAC)

/* ---- ECB ---------------------------------------------------------------------------------------- */

uint32_t gost28147_ecb_init(gost28147_ecb_state* state, const uint8_t* sbox, int32_t direction,
                            const uint8_t* key)
{
    if (state == NULL || state->magic != VESTRA_MAGIC(MAGIC_GOST28147_ECB) || sbox == NULL || key == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    state->ready = 0;
    state->tables = choose_tables(sbox, &state->own);
    if (state->tables == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    round_keys rk;
    schedule_bytes(&rk, key);
    memcpy(state->keys, direction == 0 ? rk.enc : rk.dec, sizeof(state->keys));
    secure_set(&rk, 0, sizeof(rk));
    state->ready = 1;
    return VESTRA_OK;
}

uint32_t gost28147_ecb_crypt(gost28147_ecb_state* state, const uint8_t* in, uint8_t* out, uint32_t length)
{
    CHECK_STATE(state, MAGIC_GOST28147_ECB);
    if (length != 0 && (in == NULL || out == NULL)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (buffers_overlap(in, out, length)) {
        return VESTRA_E_OVERLAP;
    }
    if (length % 8 != 0) {
        return VESTRA_E_BLOCK_LENGTH;
    }
    uint32_t work[6];
    uint32_t done = 0;
    for (; length - done >= 24; done += 24) {
        for (unsigned i = 0; i < 6; ++i) {
            work[i] = load_le(in + done + 4 * i);
        }
        base_cycle24(work, work, state->keys, state->tables, 3);
        for (unsigned i = 0; i < 6; ++i) {
            store_le(out + done + 4 * i, work[i]);
        }
    }
    if (done < length) {
        unsigned words = (unsigned)(length - done) / 4;
        memset(work, 0, sizeof(work));
        for (unsigned i = 0; i < words; ++i) {
            work[i] = load_le(in + done + 4 * i);
        }
        base_cycle24(work, work, state->keys, state->tables, 3);
        for (unsigned i = 0; i < words; ++i) {
            store_le(out + done + 4 * i, work[i]);
        }
    }
    secure_set(work, 0, sizeof(work));
    return VESTRA_OK;
}

/* ---- Counter mode ------------------------------------------------------------------------------- */

uint32_t gost28147_ctr_init(gost28147_ctr_state* state, const uint8_t* sbox, const uint8_t* iv,
                            const uint8_t* key, int32_t meshing)
{
    if (state == NULL || state->magic != VESTRA_MAGIC(MAGIC_GOST28147_CTR) || sbox == NULL || iv == NULL ||
        key == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    state->ready = 0;
    state->tables = choose_tables(sbox, &state->own);
    if (state->tables == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    schedule_bytes(&state->keys, key);
    state->n[0] = load_le(iv);
    state->n[1] = load_le(iv + 4);
    base_cycle8(state->n, state->n, state->keys.enc, 128, state->tables, 0);
    state->position = 8;
    state->meshing = meshing != 0;
    state->since_mesh = 0;
    state->ready = 1;
    return VESTRA_OK;
}

static void ctr_step(uint32_t* n)
{
    n[0] += 0x01010101u;
    uint32_t n2 = n[1] + 0x01010104u;
    if (n2 < n[1]) {
        ++n2; /* modulo 2^32 - 1 */
    }
    n[1] = n2;
}

static void ctr_next_gamma(gost28147_ctr_state* s)
{
    if (s->meshing && s->since_mesh >= MESH_INTERVAL) {
        mesh_key(&s->keys, s->tables);
        base_cycle8(s->n, s->n, s->keys.enc, 128, s->tables, 0);
        s->since_mesh = 0;
    }
    ctr_step(s->n);
    uint32_t g[2];
    base_cycle8(s->n, g, s->keys.enc, 128, s->tables, 0);
    store_le(s->gamma, g[0]);
    store_le(s->gamma + 4, g[1]);
    s->since_mesh += 8;
    s->position = 0;
}

/* Three gamma blocks at once, used only when no meshing falls between them. */
static void ctr_three_blocks(gost28147_ctr_state* s, const uint8_t* in, uint8_t* out)
{
    uint32_t w[6];
    for (unsigned i = 0; i < 3; ++i) {
        ctr_step(s->n);
        w[2 * i] = s->n[0];
        w[2 * i + 1] = s->n[1];
    }
    base_cycle24(w, w, s->keys.enc, s->tables, 3);
    for (unsigned i = 0; i < 6; ++i) {
        store_le(out + 4 * i, load_le(in + 4 * i) ^ w[i]);
    }
    s->since_mesh += 24;
}

uint32_t gost28147_ctr_crypt(gost28147_ctr_state* state, const uint8_t* in, uint8_t* out, uint32_t length)
{
    CHECK_STATE(state, MAGIC_GOST28147_CTR);
    if (length == 0) {
        return VESTRA_OK;
    }
    if (in == NULL || out == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (buffers_overlap(in, out, length)) {
        return VESTRA_E_OVERLAP;
    }
    uint32_t i = 0;
    if (state->position == 8) {
        ctr_next_gamma(state);
    }
    /* The rest of the current gamma block, then whole blocks, then a tail from a new block. */
    while (i < length && state->position < 8) {
        out[i] = (uint8_t)(in[i] ^ state->gamma[state->position++]);
        ++i;
    }
    while (length - i >= 8) {
        /* The current block (position 8) is used up: the next three come from one pass. */
        while (length - i >= 24 && (!state->meshing || state->since_mesh + 24 < MESH_INTERVAL)) {
            ctr_three_blocks(state, in + i, out + i);
            i += 24;
        }
        ctr_next_gamma(state);
        if (length - i < 8) {
            break;
        }
        for (unsigned k = 0; k < 8; ++k) {
            out[i + k] = (uint8_t)(in[i + k] ^ state->gamma[k]);
        }
        state->position = 8;
        i += 8;
    }
    if (state->position == 8) {
        ctr_next_gamma(state);
    }
    while (i < length) {
        out[i] = (uint8_t)(in[i] ^ state->gamma[state->position++]);
        ++i;
    }
    if (state->position == 8) {
        ctr_next_gamma(state);
    }
    return VESTRA_OK;
}

/* ---- Cipher feedback ---------------------------------------------------------------------------- */

uint32_t gost28147_cfb_init(gost28147_cfb_state* state, const uint8_t* sbox, int32_t direction,
                            const uint8_t* iv, const uint8_t* key, int32_t meshing)
{
    if (state == NULL || state->magic != VESTRA_MAGIC(MAGIC_GOST28147_CFB) || sbox == NULL || iv == NULL ||
        key == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    state->ready = 0;
    state->tables = choose_tables(sbox, &state->own);
    if (state->tables == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    schedule_bytes(&state->keys, key);
    memcpy(state->reg, iv, 8);
    state->position = 8;
    state->direction = direction != 0;
    state->meshing = meshing != 0;
    state->since_mesh = 0;
    state->ready = 1;
    return VESTRA_OK;
}

static void cfb_base_cycle8(gost28147_cfb_state* s)
{
    if (s->meshing && s->since_mesh >= MESH_INTERVAL) {
        mesh_key(&s->keys, s->tables);
        crypt_block(s->keys.enc, s->tables, s->reg, s->reg);
        s->since_mesh = 0;
    }
    crypt_block(s->keys.enc, s->tables, s->reg, s->gamma);
    s->since_mesh += 8;
    s->position = 0;
}

uint32_t gost28147_cfb_crypt(gost28147_cfb_state* state, const uint8_t* in, uint8_t* out, uint32_t length)
{
    CHECK_STATE(state, MAGIC_GOST28147_CFB);
    if (length == 0) {
        return VESTRA_OK;
    }
    if (in == NULL || out == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (buffers_overlap(in, out, length)) {
        return VESTRA_E_OVERLAP;
    }
    uint32_t i = 0;
    if (state->position == 8) {
        cfb_base_cycle8(state);
    }
    while (i < length) {
        if (state->position == 0 && length - i >= 8) {
            /* A whole block as two words; the register takes the ciphertext. */
            uint32_t x0 = load_le(in + i), x1 = load_le(in + i + 4);
            uint32_t y0 = x0 ^ load_le(state->gamma), y1 = x1 ^ load_le(state->gamma + 4);
            store_le(out + i, y0);
            store_le(out + i + 4, y1);
            store_le(state->reg, state->direction == 0 ? y0 : x0);
            store_le(state->reg + 4, state->direction == 0 ? y1 : x1);
            i += 8;
            cfb_base_cycle8(state);
            continue;
        }
        uint8_t c = in[i];
        uint8_t o = (uint8_t)(c ^ state->gamma[state->position]);
        state->reg[state->position++] = state->direction == 0 ? o : c;
        out[i++] = o;
        if (state->position == 8) {
            cfb_base_cycle8(state);
        }
    }
    return VESTRA_OK;
}

/* ---- MAC ---------------------------------------------------------------------------------------- */

uint32_t gost28147_mac_init(gost28147_mac_state* state, const uint8_t* sbox, const uint8_t* key,
                            int32_t meshing)
{
    if (state == NULL || state->magic != VESTRA_MAGIC(MAGIC_GOST28147_MAC) || sbox == NULL || key == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    state->ready = 0;
    state->tables = choose_tables(sbox, &state->own);
    if (state->tables == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    for (unsigned i = 0; i < 8; ++i) {
        state->initial[i] = load_le(key + 4 * i);
    }
    schedule(&state->keys, state->initial);
    memset(state->s, 0, sizeof(state->s));
    state->position = 0;
    state->meshing = meshing != 0;
    state->since_mesh = 0;
    state->ready = 1;
    return VESTRA_OK;
}

static void mac_block(gost28147_mac_state* s)
{
    if (s->meshing && s->since_mesh >= MESH_INTERVAL) {
        mesh_key(&s->keys, s->tables);
        s->since_mesh = 0;
    }
    uint32_t w[2] = {load_le(s->s), load_le(s->s + 4)};
    base_cycle8(w, w, s->keys.mac, 64, s->tables, 0);
    store_le(s->s, w[0]);
    store_le(s->s + 4, w[1]);
    secure_set(w, 0, sizeof(w));
    s->since_mesh += 8;
    s->position = 0;
}

uint32_t gost28147_mac_update(gost28147_mac_state* state, const uint8_t* data, uint32_t length)
{
    CHECK_STATE(state, MAGIC_GOST28147_MAC);
    if (length == 0) {
        return VESTRA_OK;
    }
    if (data == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    for (uint32_t i = 0; i < length; ++i) {
        state->s[state->position++] ^= data[i];
        if (state->position == 8) {
            mac_block(state);
        }
    }
    return VESTRA_OK;
}

uint32_t gost28147_mac_dofinal(gost28147_mac_state* state, uint8_t* out)
{
    CHECK_STATE(state, MAGIC_GOST28147_MAC);
    if (out == NULL) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    /* A partial block is padded with zeros; a single block is not padded to two (stored MACs rely on it). */
    if (state->position != 0) {
        mac_block(state);
    }
    memcpy(out, state->s, 4);
    secure_set(state->s, 0, sizeof(state->s));
    schedule(&state->keys, state->initial);
    state->since_mesh = 0;
    state->position = 0;
    return VESTRA_OK;
}
