#include "pki/gostcore/gost28147_core.h"

#include "pki/gostcore/gost_common.h"

/* Two rounds: N2 ^= f(N1 + ka), N1 ^= f(N2 + kb). */
#define GOST_ROUND2(t, n1, n2, ka, kb)                                                                       \
    do {                                                                                                     \
        uint32_t x_ = (n1) + (ka);                                                                           \
        (n2) ^= GOST_F(t, x_);                                                                               \
        x_ = (n2) + (kb);                                                                                    \
        (n1) ^= GOST_F(t, x_);                                                                               \
    } while (0)

void gost_wipe(void* data, size_t size)
{
    volatile uint8_t* p = (volatile uint8_t*)data;
    while (size-- > 0) {
        *p++ = 0;
    }
}

void sbox_expand(const uint8_t* sbox, uint32_t* tables)
{
    for (unsigned j = 0; j < 4; ++j) {
        const uint8_t* low = sbox + 32u * j;
        const uint8_t* high = low + 16;
        for (unsigned x = 0; x < 256; ++x) {
            uint32_t v = ((uint32_t)((high[x >> 4] & 15u) << 4) | (low[x & 15u] & 15u)) << (8u * j);
            tables[256u * j + x] = (v << 11) | (v >> 21);
        }
    }
}

void base_cycle8(const uint32_t* in, uint32_t* out, const uint32_t* keys, int keyBytes,
                 const uint32_t* tables, int unused)
{
    (void)unused;
    uint32_t n1 = in[0];
    uint32_t n2 = in[1];
    if (keyBytes == 128) {
        for (unsigned i = 0; i < 32; i += 8) {
            GOST_ROUND2(tables, n1, n2, keys[i], keys[i + 1]);
            GOST_ROUND2(tables, n1, n2, keys[i + 2], keys[i + 3]);
            GOST_ROUND2(tables, n1, n2, keys[i + 4], keys[i + 5]);
            GOST_ROUND2(tables, n1, n2, keys[i + 6], keys[i + 7]);
        }
        out[0] = n2;
        out[1] = n1;
        return;
    }
    int rounds = keyBytes > 0 ? 4 * ((keyBytes + 15) / 16) : 0;
    for (int i = 0; i < rounds; i += 2) {
        GOST_ROUND2(tables, n1, n2, keys[i], keys[i + 1]);
    }
    out[0] = n1;
    out[1] = n2;
}

void base_cycle24(const uint32_t* in, uint32_t* out, const uint32_t* keys, const uint32_t* tables, int unused)
{
    (void)unused;
    uint32_t a1 = in[0], a2 = in[1], b1 = in[2], b2 = in[3], c1 = in[4], c2 = in[5];
    for (unsigned i = 0; i < 32; i += 2) {
        uint32_t xa = a1 + keys[i], xb = b1 + keys[i], xc = c1 + keys[i];
        a2 ^= GOST_F(tables, xa);
        b2 ^= GOST_F(tables, xb);
        c2 ^= GOST_F(tables, xc);
        xa = a2 + keys[i + 1];
        xb = b2 + keys[i + 1];
        xc = c2 + keys[i + 1];
        a1 ^= GOST_F(tables, xa);
        b1 ^= GOST_F(tables, xb);
        c1 ^= GOST_F(tables, xc);
    }
    out[0] = a2;
    out[1] = a1;
    out[2] = b2;
    out[3] = b1;
    out[4] = c2;
    out[5] = c1;
}
