/* SHA-1 and SHA-2: block functions with a rolling 16-word schedule, one shared constant table. */
#include "module/crypto/sha.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/vestra_api.h"

/* The 80 SHA-512 round constants, upper half first; SHA-256 reads the upper halves of 0..63. */
static const uint32_t K[160] = {
    0x428a2f98, 0xd728ae22, 0x71374491, 0x23ef65cd, 0xb5c0fbcf, 0xec4d3b2f, 0xe9b5dba5, 0x8189dbbc,
    0x3956c25b, 0xf348b538, 0x59f111f1, 0xb605d019, 0x923f82a4, 0xaf194f9b, 0xab1c5ed5, 0xda6d8118,
    0xd807aa98, 0xa3030242, 0x12835b01, 0x45706fbe, 0x243185be, 0x4ee4b28c, 0x550c7dc3, 0xd5ffb4e2,
    0x72be5d74, 0xf27b896f, 0x80deb1fe, 0x3b1696b1, 0x9bdc06a7, 0x25c71235, 0xc19bf174, 0xcf692694,
    0xe49b69c1, 0x9ef14ad2, 0xefbe4786, 0x384f25e3, 0x0fc19dc6, 0x8b8cd5b5, 0x240ca1cc, 0x77ac9c65,
    0x2de92c6f, 0x592b0275, 0x4a7484aa, 0x6ea6e483, 0x5cb0a9dc, 0xbd41fbd4, 0x76f988da, 0x831153b5,
    0x983e5152, 0xee66dfab, 0xa831c66d, 0x2db43210, 0xb00327c8, 0x98fb213f, 0xbf597fc7, 0xbeef0ee4,
    0xc6e00bf3, 0x3da88fc2, 0xd5a79147, 0x930aa725, 0x06ca6351, 0xe003826f, 0x14292967, 0x0a0e6e70,
    0x27b70a85, 0x46d22ffc, 0x2e1b2138, 0x5c26c926, 0x4d2c6dfc, 0x5ac42aed, 0x53380d13, 0x9d95b3df,
    0x650a7354, 0x8baf63de, 0x766a0abb, 0x3c77b2a8, 0x81c2c92e, 0x47edaee6, 0x92722c85, 0x1482353b,
    0xa2bfe8a1, 0x4cf10364, 0xa81a664b, 0xbc423001, 0xc24b8b70, 0xd0f89791, 0xc76c51a3, 0x0654be30,
    0xd192e819, 0xd6ef5218, 0xd6990624, 0x5565a910, 0xf40e3585, 0x5771202a, 0x106aa070, 0x32bbd1b8,
    0x19a4c116, 0xb8d2d0c8, 0x1e376c08, 0x5141ab53, 0x2748774c, 0xdf8eeb99, 0x34b0bcb5, 0xe19b48a8,
    0x391c0cb3, 0xc5c95a63, 0x4ed8aa4a, 0xe3418acb, 0x5b9cca4f, 0x7763e373, 0x682e6ff3, 0xd6b2b8a3,
    0x748f82ee, 0x5defb2fc, 0x78a5636f, 0x43172f60, 0x84c87814, 0xa1f0ab72, 0x8cc70208, 0x1a6439ec,
    0x90befffa, 0x23631e28, 0xa4506ceb, 0xde82bde9, 0xbef9a3f7, 0xb2c67915, 0xc67178f2, 0xe372532b,
    0xca273ece, 0xea26619c, 0xd186b8c7, 0x21c0c207, 0xeada7dd6, 0xcde0eb1e, 0xf57d4f7f, 0xee6ed178,
    0x06f067aa, 0x72176fba, 0x0a637dc5, 0xa2c898a6, 0x113f9804, 0xbef90dae, 0x1b710b35, 0x131c471b,
    0x28db77f5, 0x23047d84, 0x32caab7b, 0x40c72493, 0x3c9ebe0a, 0x15c9bebc, 0x431d67c4, 0x9c100d4c,
    0x4cc5d4be, 0xcb3e42b6, 0x597f299c, 0xfc657e2a, 0x5fcb6fab, 0x3ad6faec, 0x6c44198c, 0x4a475817,
};

static const uint32_t H0_SHA1[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u};
static const uint32_t H0_SHA224[8] = {0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u,
                                      0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u};
static const uint32_t H0_SHA256[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                      0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
static const uint64_t H0_SHA384[8] = {0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull,
                                      0x152fecd8f70e5939ull, 0x67332667ffc00b31ull, 0x8eb44a8768581511ull,
                                      0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
static const uint64_t H0_SHA512[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                                      0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                                      0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};

#define MAGIC_OF(b) VESTRA_MAGIC(b)

static uint32_t load32be(const uint8_t* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static uint64_t load64be(const uint8_t* p)
{
    return ((uint64_t)load32be(p) << 32) | load32be(p + 4);
}

static void store32be(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

static void store64be(uint8_t* p, uint64_t v)
{
    store32be(p, (uint32_t)(v >> 32));
    store32be(p + 4, (uint32_t)v);
}

static uint32_t rotl32(uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32 - n));
}

static uint32_t rotr32(uint32_t x, unsigned n)
{
    return (x >> n) | (x << (32 - n));
}

static uint64_t rotr64(uint64_t x, unsigned n)
{
    return (x >> n) | (x << (64 - n));
}

static uint32_t ch32(uint32_t x, uint32_t y, uint32_t z)
{
    return (x & y) ^ (~x & z);
}

static uint32_t maj32(uint32_t x, uint32_t y, uint32_t z)
{
    return (x & y) ^ (x & z) ^ (y & z);
}

static uint32_t parity32(uint32_t x, uint32_t y, uint32_t z)
{
    return x ^ y ^ z;
}

static uint64_t ch(uint64_t x, uint64_t y, uint64_t z)
{
    return (x & y) ^ (~x & z);
}

static uint64_t maj(uint64_t x, uint64_t y, uint64_t z)
{
    return (x & y) ^ (x & z) ^ (y & z);
}

/* ---- block functions ------------------------------------------------------------------------- */

static void sha1_update_block(uint32_t* h, const uint8_t* block)
{
    uint32_t w[16];
    for (int t = 0; t < 16; ++t) {
        w[t] = load32be(block + 4 * t);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t wt;
        if (t < 16) {
            wt = w[t];
        } else {
            wt = rotl32(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
            w[t & 15] = wt;
        }
        uint32_t f, k;
        if (t < 20) {
            f = ch32(b, c, d);
            k = 0x5a827999u;
        } else if (t < 40) {
            f = parity32(b, c, d);
            k = 0x6ed9eba1u;
        } else if (t < 60) {
            f = maj32(b, c, d);
            k = 0x8f1bbcdcu;
        } else {
            f = parity32(b, c, d);
            k = 0xca62c1d6u;
        }
        const uint32_t temp = rotl32(a, 5) + f + e + k + wt;
        e = d;
        d = c;
        c = rotl32(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

/* One SHA-256 step with schedule word wt and round constant kt. */
#define SHA256_STEP(a, b, c, d, e, f, g, h, wt, kt)                                                          \
    do {                                                                                                     \
        const uint32_t t1_ = (h) + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) +                          \
                             (((e) & (f)) ^ (~(e) & (g))) + (kt) + (wt);                                     \
        const uint32_t t2_ =                                                                                 \
            (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + (((a) & (b)) ^ ((a) & (c)) ^ ((b) & (c)));      \
        (d) += t1_;                                                                                          \
        (h) = t1_ + t2_;                                                                                     \
    } while (0)

static void sha256_update_block(uint32_t* h, const uint8_t* block)
{
    uint32_t w[16];
    for (int t = 0; t < 16; ++t) {
        w[t] = load32be(block + 4 * t);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int t = 0; t < 64; t += 8) {
        if (t >= 16) {
            for (int i = 0; i < 8; ++i) {
                const int j = t + i;
                const uint32_t w15 = w[(j + 1) & 15], w2 = w[(j + 14) & 15];
                const uint32_t s0 = rotr32(w15, 7) ^ rotr32(w15, 18) ^ (w15 >> 3);
                const uint32_t s1 = rotr32(w2, 17) ^ rotr32(w2, 19) ^ (w2 >> 10);
                w[j & 15] += s0 + w[(j + 9) & 15] + s1;
            }
        }
        /* The working variables rotate through the eight steps instead of being moved. */
        SHA256_STEP(a, b, c, d, e, f, g, hh, w[(t + 0) & 15], K[2 * (t + 0)]);
        SHA256_STEP(hh, a, b, c, d, e, f, g, w[(t + 1) & 15], K[2 * (t + 1)]);
        SHA256_STEP(g, hh, a, b, c, d, e, f, w[(t + 2) & 15], K[2 * (t + 2)]);
        SHA256_STEP(f, g, hh, a, b, c, d, e, w[(t + 3) & 15], K[2 * (t + 3)]);
        SHA256_STEP(e, f, g, hh, a, b, c, d, w[(t + 4) & 15], K[2 * (t + 4)]);
        SHA256_STEP(d, e, f, g, hh, a, b, c, w[(t + 5) & 15], K[2 * (t + 5)]);
        SHA256_STEP(c, d, e, f, g, hh, a, b, w[(t + 6) & 15], K[2 * (t + 6)]);
        SHA256_STEP(b, c, d, e, f, g, hh, a, w[(t + 7) & 15], K[2 * (t + 7)]);
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

static void sha512_update_block(uint64_t* h, const uint8_t* block)
{
    uint64_t w[16];
    for (int t = 0; t < 16; ++t) {
        w[t] = load64be(block + 8 * t);
    }
    uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int t = 0; t < 80; ++t) {
        uint64_t wt;
        if (t < 16) {
            wt = w[t];
        } else {
            const uint64_t w15 = w[(t + 1) & 15], w2 = w[(t + 14) & 15];
            const uint64_t s0 = rotr64(w15, 1) ^ rotr64(w15, 8) ^ (w15 >> 7);
            const uint64_t s1 = rotr64(w2, 19) ^ rotr64(w2, 61) ^ (w2 >> 6);
            wt = w[t & 15] + s0 + w[(t + 9) & 15] + s1;
            w[t & 15] = wt;
        }
        const uint64_t kt = ((uint64_t)K[2 * t] << 32) | K[2 * t + 1];
        const uint64_t t1 = hh + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) + ch(e, f, g) + kt + wt;
        const uint64_t t2 = (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + maj(a, b, c);
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

/* Copies data through the buffer and compresses it whenever it fills. */
#define ABSORB(ctx, data, len, block_size, compress)                                                         \
    do {                                                                                                     \
        size_t left_ = (len) > 0 ? (size_t)(len) : 0;                                                        \
        (ctx)->bits += 8u * (uint64_t)left_;                                                                 \
        while (left_ > 0) {                                                                                  \
            size_t part_ = (block_size) - (size_t)(ctx)->buffered;                                           \
            if (part_ > left_) {                                                                             \
                part_ = left_;                                                                               \
            }                                                                                                \
            memcpy((ctx)->buffer + (ctx)->buffered, (data), part_);                                          \
            (ctx)->buffered = (uint8_t)(((size_t)(ctx)->buffered + part_) % (block_size));                   \
            (data) += part_;                                                                                 \
            left_ -= part_;                                                                                  \
            if ((ctx)->buffered == 0) {                                                                      \
                compress((ctx)->h, (ctx)->buffer);                                                           \
            }                                                                                                \
        }                                                                                                    \
    } while (0)

/* ---- SHA-1 ----------------------------------------------------------------------------------- */

sha1_ctx* sha_1_alloc(void)
{
    sha1_ctx* ctx = calloc(1, sizeof(*ctx));
    if (ctx != NULL) {
        ctx->magic = MAGIC_OF(MAGIC_SHA1);
    }
    return ctx;
}

uint32_t sha_1_init(sha1_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA1)) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    memcpy(ctx->h, H0_SHA1, sizeof(ctx->h));
    ctx->bits = 0;
    secure_set(ctx->buffer, 0, sizeof(ctx->buffer));
    ctx->buffered = 0;
    ctx->ready = 1;
    return VESTRA_OK;
}

uint32_t sha_1_update(sha1_ctx* ctx, const uint8_t* data, int32_t len)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA1) || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    ABSORB(ctx, data, len, 64u, sha1_update_block);
    return VESTRA_OK;
}

/* Pads the buffer with the 64-bit length and compresses it (SHA-1 and SHA-224/256). */
#define FINISH64(ctx, compress)                                                                              \
    do {                                                                                                     \
        memset((ctx)->buffer + (ctx)->buffered, 0, 64u - (ctx)->buffered);                                   \
        (ctx)->buffer[(ctx)->buffered] = 0x80;                                                               \
        if ((ctx)->buffered >= 56) {                                                                         \
            compress((ctx)->h, (ctx)->buffer);                                                               \
            memset((ctx)->buffer, 0, 64);                                                                    \
        }                                                                                                    \
        store64be((ctx)->buffer + 56, (ctx)->bits);                                                          \
        compress((ctx)->h, (ctx)->buffer);                                                                   \
    } while (0)

uint32_t sha_1_dofinal(sha1_ctx* ctx, uint8_t* out)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA1) || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    FINISH64(ctx, sha1_update_block);
    for (int i = 0; i < 5; ++i) {
        store32be(out + 4 * i, ctx->h[i]);
    }
    return sha_1_init(ctx);
}

void sha_1_free(sha1_ctx* ctx)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA1)) {
        return;
    }
    secure_set(ctx, 0, sizeof(*ctx));
    free(ctx);
}

/* ---- SHA-224 and SHA-256 --------------------------------------------------------------------- */

static sha256_ctx* sha256_alloc_as(uint32_t magic)
{
    sha256_ctx* ctx = calloc(1, sizeof(*ctx));
    if (ctx != NULL) {
        ctx->magic = magic;
    }
    return ctx;
}

static uint32_t sha256_init_as(sha256_ctx* ctx, uint32_t magic, const uint32_t* h0)
{
    if (ctx == NULL || ctx->magic != magic) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    memcpy(ctx->h, h0, sizeof(ctx->h));
    ctx->bits = 0;
    secure_set(ctx->buffer, 0, sizeof(ctx->buffer));
    ctx->buffered = 0;
    ctx->ready = 1;
    return VESTRA_OK;
}

static uint32_t sha256_update_as(sha256_ctx* ctx, uint32_t magic, const uint8_t* data, int32_t len)
{
    if (ctx == NULL || ctx->magic != magic || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    ABSORB(ctx, data, len, 64u, sha256_update_block);
    return VESTRA_OK;
}

/* Writes the first words of H; the caller checked the context. */
static void sha256_dofinal_core(sha256_ctx* ctx, uint8_t* out, int words)
{
    FINISH64(ctx, sha256_update_block);
    for (int i = 0; i < words; ++i) {
        store32be(out + 4 * i, ctx->h[i]);
    }
}

static void sha256_free_as(sha256_ctx* ctx, uint32_t magic)
{
    if (ctx == NULL || ctx->magic != magic) {
        return;
    }
    secure_set(ctx, 0, sizeof(*ctx));
    free(ctx);
}

sha256_ctx* sha_224_alloc(void)
{
    return sha256_alloc_as(MAGIC_OF(MAGIC_SHA224));
}

uint32_t sha_224_init(sha256_ctx* ctx)
{
    return sha256_init_as(ctx, MAGIC_OF(MAGIC_SHA224), H0_SHA224);
}

uint32_t sha_224_update(sha256_ctx* ctx, const uint8_t* data, int32_t len)
{
    return sha256_update_as(ctx, MAGIC_OF(MAGIC_SHA224), data, len);
}

uint32_t sha_224_dofinal(sha256_ctx* ctx, uint8_t* out)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA224) || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    sha256_dofinal_core(ctx, out, 7);
    return sha_224_init(ctx);
}

void sha_224_free(sha256_ctx* ctx)
{
    sha256_free_as(ctx, MAGIC_OF(MAGIC_SHA224));
}

sha256_ctx* sha_256_alloc(void)
{
    return sha256_alloc_as(MAGIC_OF(MAGIC_SHA256));
}

uint32_t sha_256_init(sha256_ctx* ctx)
{
    return sha256_init_as(ctx, MAGIC_OF(MAGIC_SHA256), H0_SHA256);
}

uint32_t sha_256_update(sha256_ctx* ctx, const uint8_t* data, int32_t len)
{
    return sha256_update_as(ctx, MAGIC_OF(MAGIC_SHA256), data, len);
}

uint32_t sha_256_dofinal(sha256_ctx* ctx, uint8_t* out)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA256) || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    sha256_dofinal_core(ctx, out, 8);
    return sha_256_init(ctx);
}

void sha_256_free(sha256_ctx* ctx)
{
    sha256_free_as(ctx, MAGIC_OF(MAGIC_SHA256));
}

/* ---- SHA-384 and SHA-512 --------------------------------------------------------------------- */

static sha512_ctx* sha512_alloc_as(uint32_t magic)
{
    sha512_ctx* ctx = calloc(1, sizeof(*ctx));
    if (ctx != NULL) {
        ctx->magic = magic;
    }
    return ctx;
}

static uint32_t sha512_init_as(sha512_ctx* ctx, uint32_t magic, const uint64_t* h0)
{
    if (ctx == NULL || ctx->magic != magic) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    memcpy(ctx->h, h0, sizeof(ctx->h));
    ctx->bits = 0;
    secure_set(ctx->buffer, 0, sizeof(ctx->buffer));
    ctx->buffered = 0;
    ctx->ready = 1;
    return VESTRA_OK;
}

static uint32_t sha512_update_as(sha512_ctx* ctx, uint32_t magic, const uint8_t* data, int32_t len)
{
    if (ctx == NULL || ctx->magic != magic || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    ABSORB(ctx, data, len, 128u, sha512_update_block);
    return VESTRA_OK;
}

/* Pads with the 128-bit length field (upper half zero) and writes the first words of H. */
static void sha512_dofinal_core(sha512_ctx* ctx, uint8_t* out, int words)
{
    memset(ctx->buffer + ctx->buffered, 0, 128u - ctx->buffered);
    ctx->buffer[ctx->buffered] = 0x80;
    if (ctx->buffered >= 112) {
        sha512_update_block(ctx->h, ctx->buffer);
        memset(ctx->buffer, 0, sizeof(ctx->buffer));
    }
    store64be(ctx->buffer + 120, ctx->bits);
    sha512_update_block(ctx->h, ctx->buffer);
    for (int i = 0; i < words; ++i) {
        store64be(out + 8 * i, ctx->h[i]);
    }
}

static void sha512_free_as(sha512_ctx* ctx, uint32_t magic)
{
    if (ctx == NULL || ctx->magic != magic) {
        return;
    }
    secure_set(ctx, 0, sizeof(*ctx));
    free(ctx);
}

sha512_ctx* sha_384_alloc(void)
{
    return sha512_alloc_as(MAGIC_OF(MAGIC_SHA384));
}

uint32_t sha_384_init(sha512_ctx* ctx)
{
    return sha512_init_as(ctx, MAGIC_OF(MAGIC_SHA384), H0_SHA384);
}

uint32_t sha_384_update(sha512_ctx* ctx, const uint8_t* data, int32_t len)
{
    return sha512_update_as(ctx, MAGIC_OF(MAGIC_SHA384), data, len);
}

uint32_t sha_384_dofinal(sha512_ctx* ctx, uint8_t* out)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA384) || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    sha512_dofinal_core(ctx, out, 6);
    return sha_384_init(ctx);
}

void sha_384_free(sha512_ctx* ctx)
{
    sha512_free_as(ctx, MAGIC_OF(MAGIC_SHA384));
}

sha512_ctx* sha_512_alloc(void)
{
    return sha512_alloc_as(MAGIC_OF(MAGIC_SHA512));
}

uint32_t sha_512_init(sha512_ctx* ctx)
{
    return sha512_init_as(ctx, MAGIC_OF(MAGIC_SHA512), H0_SHA512);
}

uint32_t sha_512_update(sha512_ctx* ctx, const uint8_t* data, int32_t len)
{
    return sha512_update_as(ctx, MAGIC_OF(MAGIC_SHA512), data, len);
}

uint32_t sha_512_dofinal(sha512_ctx* ctx, uint8_t* out)
{
    if (ctx == NULL || ctx->magic != MAGIC_OF(MAGIC_SHA512) || !ctx->ready) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    sha512_dofinal_core(ctx, out, 8);
    return sha_512_init(ctx);
}

void sha_512_free(sha512_ctx* ctx)
{
    sha512_free_as(ctx, MAGIC_OF(MAGIC_SHA512));
}
