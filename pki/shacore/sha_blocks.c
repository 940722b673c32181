/* The portable SHA compression functions and the choice between them and the SHA extensions. */
#include "pki/shacore/sha_blocks.h"

#include "pki/shacore/cpu_choice.h"

const uint32_t SHA256_K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

static const uint64_t K512[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

static inline uint32_t rotr32(uint32_t x, unsigned n)
{
    return (x >> n) | (x << (32 - n));
}

static inline uint32_t rotl32(uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32 - n));
}

static inline uint64_t rotr64(uint64_t x, unsigned n)
{
    return (x >> n) | (x << (64 - n));
}

static inline uint32_t load32be(const uint8_t* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static inline uint64_t load64be(const uint8_t* p)
{
    return (uint64_t)load32be(p) << 32 | load32be(p + 4);
}

#define SHA1_STEP(f, k, wt)                                                                                  \
    do {                                                                                                     \
        const uint32_t t_ = rotl32(a, 5) + (f) + e + (k) + (wt);                                             \
        e = d;                                                                                               \
        d = c;                                                                                               \
        c = rotl32(b, 30);                                                                                   \
        b = a;                                                                                               \
        a = t_;                                                                                              \
    } while (0)

void sha1_blocks_portable(uint32_t state[5], const uint8_t* data, size_t blocks)
{
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t w[80];
        for (int t = 0; t < 16; ++t) {
            w[t] = load32be(data + 4 * t);
        }
        for (int t = 16; t < 80; ++t) {
            w[t] = rotl32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        for (int t = 0; t < 20; ++t) {
            SHA1_STEP((b & c) | (~b & d), 0x5a827999u, w[t]);
        }
        for (int t = 20; t < 40; ++t) {
            SHA1_STEP(b ^ c ^ d, 0x6ed9eba1u, w[t]);
        }
        for (int t = 40; t < 60; ++t) {
            SHA1_STEP((b & c) | (b & d) | (c & d), 0x8f1bbcdcu, w[t]);
        }
        for (int t = 60; t < 80; ++t) {
            SHA1_STEP(b ^ c ^ d, 0xca62c1d6u, w[t]);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

/* One round with the working variables renamed instead of moved. */
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                                              \
    do {                                                                                                     \
        const uint32_t t1_ =                                                                                 \
            h + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + ((e & f) ^ (~e & g)) + SHA256_K[i] + w[i];  \
        const uint32_t t2_ = (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c)); \
        d += t1_;                                                                                            \
        h = t1_ + t2_;                                                                                       \
    } while (0)

void sha256_blocks_portable(uint32_t state[8], const uint8_t* data, size_t blocks)
{
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t w[64];
        for (int t = 0; t < 16; ++t) {
            w[t] = load32be(data + 4 * t);
        }
        for (int t = 16; t < 64; ++t) {
            const uint32_t s0 = rotr32(w[t - 15], 7) ^ rotr32(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const uint32_t s1 = rotr32(w[t - 2], 17) ^ rotr32(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; i += 8) {
            SHA256_ROUND(a, b, c, d, e, f, g, h, i);
            SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1);
            SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2);
            SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3);
            SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4);
            SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5);
            SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6);
            SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#define SHA512_ROUND(a, b, c, d, e, f, g, h, i)                                                              \
    do {                                                                                                     \
        const uint64_t t1_ =                                                                                 \
            h + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) + ((e & f) ^ (~e & g)) + K512[i] + w[i];     \
        const uint64_t t2_ =                                                                                 \
            (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));                 \
        d += t1_;                                                                                            \
        h = t1_ + t2_;                                                                                       \
    } while (0)

void sha512_blocks_portable(uint64_t state[8], const uint8_t* data, size_t blocks)
{
    for (; blocks > 0; --blocks, data += 128) {
        uint64_t w[80];
        for (int t = 0; t < 16; ++t) {
            w[t] = load64be(data + 8 * t);
        }
        for (int t = 16; t < 80; ++t) {
            const uint64_t s0 = rotr64(w[t - 15], 1) ^ rotr64(w[t - 15], 8) ^ (w[t - 15] >> 7);
            const uint64_t s1 = rotr64(w[t - 2], 19) ^ rotr64(w[t - 2], 61) ^ (w[t - 2] >> 6);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 80; i += 8) {
            SHA512_ROUND(a, b, c, d, e, f, g, h, i);
            SHA512_ROUND(h, a, b, c, d, e, f, g, i + 1);
            SHA512_ROUND(g, h, a, b, c, d, e, f, i + 2);
            SHA512_ROUND(f, g, h, a, b, c, d, e, i + 3);
            SHA512_ROUND(e, f, g, h, a, b, c, d, i + 4);
            SHA512_ROUND(d, e, f, g, h, a, b, c, i + 5);
            SHA512_ROUND(c, d, e, f, g, h, a, b, i + 6);
            SHA512_ROUND(b, c, d, e, f, g, h, a, i + 7);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

/* ---- choice ---------------------------------------------------------------------------------- */

static cpu_choice extensions = CPU_CHOICE_INIT(sha_extensions_available);

void sha_blocks_force_portable(int portable)
{
    cpu_choice_force_portable(&extensions, portable);
}

int sha_blocks_use_extensions(void)
{
    return cpu_choice_extensions(&extensions);
}

void sha1_blocks(uint32_t state[5], const uint8_t* data, size_t blocks)
{
    if (cpu_choice_extensions(&extensions)) {
        sha1_blocks_extensions(state, data, blocks);
    } else {
        sha1_blocks_portable(state, data, blocks);
    }
}

void sha256_blocks(uint32_t state[8], const uint8_t* data, size_t blocks)
{
    if (cpu_choice_extensions(&extensions)) {
        sha256_blocks_extensions(state, data, blocks);
    } else {
        sha256_blocks_portable(state, data, blocks);
    }
}

void sha512_blocks(uint64_t state[8], const uint8_t* data, size_t blocks)
{
    sha512_blocks_portable(state, data, blocks);
}
