#include "pki/gostcore/gost3411_core.h"

#include <string.h>

#include "pki/gostcore/gost28147_core.h"
#include "pki/gostcore/gost_common.h"

/* C3 of the standard, least significant byte first; C2 = C4 = 0. */
static const uint8_t C3[32] = {0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0xff, 0x00, 0xff,
                               0x00, 0xff, 0x00, 0xff, 0x00, 0x00, 0xff, 0xff, 0x00, 0xff, 0x00,
                               0x00, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00, 0xff};

/* A(y4||y3||y2||y1) = (y1 ^ y2)||y4||y3||y2, 64-bit parts, y1 in bytes 0..7. */
static void transform_a(uint8_t* y)
{
    uint8_t t[8];
    for (unsigned i = 0; i < 8; ++i) {
        t[i] = (uint8_t)(y[i] ^ y[8 + i]);
    }
    memmove(y, y + 8, 24);
    memcpy(y + 24, t, 8);
}

/* P: key byte i + 4k is W byte 8i + k. */
static void transform_p(const uint8_t* w, uint32_t* key)
{
    uint8_t k[32];
    for (unsigned i = 0; i < 4; ++i) {
        for (unsigned j = 0; j < 8; ++j) {
            k[i + 4 * j] = w[8 * i + j];
        }
    }
    for (unsigned i = 0; i < 8; ++i) {
        key[i] = load32le(k + 4 * i);
    }
}

void generate_keys(const uint8_t* h, const uint8_t* m, uint32_t* keys)
{
    uint8_t u[32], v[32], w[32];
    memcpy(u, h, 32);
    memcpy(v, m, 32);
    for (unsigned j = 0; j < 4; ++j) {
        if (j > 0) {
            transform_a(u);
            if (j == 2) {
                for (unsigned i = 0; i < 32; ++i) {
                    u[i] ^= C3[i];
                }
            }
            transform_a(v);
            transform_a(v);
        }
        for (unsigned i = 0; i < 32; ++i) {
            w[i] = (uint8_t)(u[i] ^ v[i]);
        }
        transform_p(w, keys + 8 * j);
    }
}

void base_cycle32_hash(const uint8_t* h, uint8_t* s, const uint32_t* keys, const uint32_t* tables)
{
    uint32_t n1[4], n2[4];
    for (unsigned q = 0; q < 4; ++q) {
        n1[q] = load32le(h + 8 * q);
        n2[q] = load32le(h + 8 * q + 4);
    }
    for (unsigned r = 0; r < 32; r += 2) {
        const unsigned ka = KEY_ORDER_ENCRYPT[r];
        const unsigned kb = KEY_ORDER_ENCRYPT[r + 1];
        for (unsigned q = 0; q < 4; ++q) {
            uint32_t x = n1[q] + keys[8 * q + ka];
            n2[q] ^= GOST_F(tables, x);
        }
        for (unsigned q = 0; q < 4; ++q) {
            uint32_t x = n2[q] + keys[8 * q + kb];
            n1[q] ^= GOST_F(tables, x);
        }
    }
    for (unsigned q = 0; q < 4; ++q) {
        store32le(s + 8 * q, n2[q]);
        store32le(s + 8 * q + 4, n1[q]);
    }
}

void mix(const uint16_t* h, const uint16_t* m, const uint16_t* s, uint16_t* out)
{
    uint16_t t[16], u[16];
    /* t = M ^ psi^12(S) */
    t[0] = (uint16_t)(m[0] ^ s[12]);
    t[1] = (uint16_t)(m[1] ^ s[13]);
    t[2] = (uint16_t)(m[2] ^ s[14]);
    t[3] = (uint16_t)(m[3] ^ s[15]);
    t[4] = (uint16_t)(m[4] ^ s[0] ^ s[1] ^ s[2] ^ s[3] ^ s[12] ^ s[15]);
    t[5] = (uint16_t)(m[5] ^ s[0] ^ s[4] ^ s[12] ^ s[13] ^ s[15]);
    t[6] = (uint16_t)(m[6] ^ s[0] ^ s[2] ^ s[3] ^ s[5] ^ s[12] ^ s[13] ^ s[14] ^ s[15]);
    t[7] = (uint16_t)(m[7] ^ s[0] ^ s[2] ^ s[4] ^ s[6] ^ s[12] ^ s[13] ^ s[14]);
    t[8] = (uint16_t)(m[8] ^ s[1] ^ s[3] ^ s[5] ^ s[7] ^ s[13] ^ s[14] ^ s[15]);
    t[9] = (uint16_t)(m[9] ^ s[0] ^ s[1] ^ s[3] ^ s[4] ^ s[6] ^ s[8] ^ s[12] ^ s[14]);
    t[10] = (uint16_t)(m[10] ^ s[1] ^ s[2] ^ s[4] ^ s[5] ^ s[7] ^ s[9] ^ s[13] ^ s[15]);
    t[11] = (uint16_t)(m[11] ^ s[0] ^ s[1] ^ s[5] ^ s[6] ^ s[8] ^ s[10] ^ s[12] ^ s[14] ^ s[15]);
    t[12] = (uint16_t)(m[12] ^ s[0] ^ s[3] ^ s[6] ^ s[7] ^ s[9] ^ s[11] ^ s[12] ^ s[13]);
    t[13] = (uint16_t)(m[13] ^ s[1] ^ s[4] ^ s[7] ^ s[8] ^ s[10] ^ s[12] ^ s[13] ^ s[14]);
    t[14] = (uint16_t)(m[14] ^ s[2] ^ s[5] ^ s[8] ^ s[9] ^ s[11] ^ s[13] ^ s[14] ^ s[15]);
    t[15] = (uint16_t)(m[15] ^ s[0] ^ s[1] ^ s[2] ^ s[6] ^ s[9] ^ s[10] ^ s[14]);
    /* u = H ^ psi(t) */
    u[0] = (uint16_t)(h[0] ^ t[1]);
    u[1] = (uint16_t)(h[1] ^ t[2]);
    u[2] = (uint16_t)(h[2] ^ t[3]);
    u[3] = (uint16_t)(h[3] ^ t[4]);
    u[4] = (uint16_t)(h[4] ^ t[5]);
    u[5] = (uint16_t)(h[5] ^ t[6]);
    u[6] = (uint16_t)(h[6] ^ t[7]);
    u[7] = (uint16_t)(h[7] ^ t[8]);
    u[8] = (uint16_t)(h[8] ^ t[9]);
    u[9] = (uint16_t)(h[9] ^ t[10]);
    u[10] = (uint16_t)(h[10] ^ t[11]);
    u[11] = (uint16_t)(h[11] ^ t[12]);
    u[12] = (uint16_t)(h[12] ^ t[13]);
    u[13] = (uint16_t)(h[13] ^ t[14]);
    u[14] = (uint16_t)(h[14] ^ t[15]);
    u[15] = (uint16_t)(h[15] ^ t[0] ^ t[1] ^ t[2] ^ t[3] ^ t[12] ^ t[15]);
    /* out = psi^61(u) */
    out[0] = (uint16_t)(u[1] ^ u[3] ^ u[7] ^ u[10] ^ u[11] ^ u[13] ^ u[14] ^ u[15]);
    out[1] = (uint16_t)(u[0] ^ u[1] ^ u[3] ^ u[4] ^ u[8] ^ u[11] ^ u[14]);
    out[2] = (uint16_t)(u[1] ^ u[2] ^ u[4] ^ u[5] ^ u[9] ^ u[12] ^ u[15]);
    out[3] = (uint16_t)(u[0] ^ u[1] ^ u[5] ^ u[6] ^ u[10] ^ u[12] ^ u[13] ^ u[15]);
    out[4] = (uint16_t)(u[0] ^ u[3] ^ u[6] ^ u[7] ^ u[11] ^ u[12] ^ u[13] ^ u[14] ^ u[15]);
    out[5] = (uint16_t)(u[0] ^ u[2] ^ u[3] ^ u[4] ^ u[7] ^ u[8] ^ u[13] ^ u[14]);
    out[6] = (uint16_t)(u[1] ^ u[3] ^ u[4] ^ u[5] ^ u[8] ^ u[9] ^ u[14] ^ u[15]);
    out[7] = (uint16_t)(u[0] ^ u[1] ^ u[3] ^ u[4] ^ u[5] ^ u[6] ^ u[9] ^ u[10] ^ u[12]);
    out[8] = (uint16_t)(u[1] ^ u[2] ^ u[4] ^ u[5] ^ u[6] ^ u[7] ^ u[10] ^ u[11] ^ u[13]);
    out[9] = (uint16_t)(u[2] ^ u[3] ^ u[5] ^ u[6] ^ u[7] ^ u[8] ^ u[11] ^ u[12] ^ u[14]);
    out[10] = (uint16_t)(u[3] ^ u[4] ^ u[6] ^ u[7] ^ u[8] ^ u[9] ^ u[12] ^ u[13] ^ u[15]);
    out[11] = (uint16_t)(u[0] ^ u[1] ^ u[2] ^ u[3] ^ u[4] ^ u[5] ^ u[7] ^ u[8] ^ u[9] ^ u[10] ^ u[12] ^
                         u[13] ^ u[14] ^ u[15]);
    out[12] = (uint16_t)(u[0] ^ u[4] ^ u[5] ^ u[6] ^ u[8] ^ u[9] ^ u[10] ^ u[11] ^ u[12] ^ u[13] ^ u[14]);
    out[13] = (uint16_t)(u[1] ^ u[5] ^ u[6] ^ u[7] ^ u[9] ^ u[10] ^ u[11] ^ u[12] ^ u[13] ^ u[14] ^ u[15]);
    out[14] = (uint16_t)(u[0] ^ u[1] ^ u[3] ^ u[6] ^ u[7] ^ u[8] ^ u[10] ^ u[11] ^ u[13] ^ u[14]);
    out[15] = (uint16_t)(u[1] ^ u[2] ^ u[4] ^ u[7] ^ u[8] ^ u[9] ^ u[11] ^ u[12] ^ u[14] ^ u[15]);
}

static void load16(const uint8_t* p, uint16_t* w)
{
    for (unsigned i = 0; i < 16; ++i) {
        w[i] = (uint16_t)(p[2 * i] | (p[2 * i + 1] << 8));
    }
}

void do_hash_step(const uint32_t* tables, const uint8_t* m, uint8_t* h)
{
    uint32_t keys[32];
    uint8_t s[32];
    uint16_t hw[16], mw[16], sw[16], out[16];
    generate_keys(h, m, keys);
    base_cycle32_hash(h, s, keys, tables);
    load16(h, hw);
    load16(m, mw);
    load16(s, sw);
    mix(hw, mw, sw, out);
    for (unsigned i = 0; i < 16; ++i) {
        h[2 * i] = (uint8_t)out[i];
        h[2 * i + 1] = (uint8_t)(out[i] >> 8);
    }
}

void add(uint32_t* a, const uint32_t* b)
{
    uint64_t carry = 0;
    for (unsigned i = 0; i < 8; ++i) {
        uint64_t sum = (uint64_t)a[i] + b[i] + carry;
        a[i] = (uint32_t)sum;
        carry = sum >> 32;
    }
}
