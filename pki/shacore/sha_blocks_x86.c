/* SHA-1 and SHA-256 compression on the x86 SHA extensions, chosen at run time. */
#include "pki/shacore/sha_blocks.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

int sha_extensions_available(void)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return 0;
    }
    const int ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
        return 0;
    }
    return ssse3 && sse41 && (b & (1u << 29)) != 0;
}

/* Four rounds with function group F; W is the schedule word group of these rounds. */
#define SHA1_ROUNDS4(F, W)                                                                                   \
    do {                                                                                                     \
        e = _mm_sha1nexte_epu32(previous, W);                                                                \
        previous = abcd;                                                                                     \
        abcd = _mm_sha1rnds4_epu32(abcd, e, F);                                                              \
    } while (0)

/* Next schedule group j (j >= 4) in w[j % 4], from groups j-4 .. j-1. */
#define SHA1_SCHEDULE(j)                                                                                     \
    w[(j) % 4] = _mm_sha1msg2_epu32(                                                                         \
        _mm_xor_si128(_mm_sha1msg1_epu32(w[(j) % 4], w[((j) + 1) % 4]), w[((j) + 2) % 4]), w[((j) + 3) % 4])

/* Rounds of group j (4 <= j < 20) after its schedule word. */
#define SHA1_STEP(j)                                                                                         \
    do {                                                                                                     \
        SHA1_SCHEDULE(j);                                                                                    \
        SHA1_ROUNDS4((j) / 5, w[(j) % 4]);                                                                   \
    } while (0)

__attribute__((target("sha,sse4.1,ssse3"))) void sha1_blocks_extensions(uint32_t state[5],
                                                                        const uint8_t* data, size_t blocks)
{
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0x1b);
    __m128i e0 = _mm_set_epi32((int)state[4], 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcd_saved = abcd, e0_saved = e0;
        __m128i w[4];
        for (int i = 0; i < 4; ++i) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * i)), mask);
        }
        __m128i e = _mm_add_epi32(e0, w[0]);
        __m128i previous = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e, 0);
        SHA1_ROUNDS4(0, w[1]);
        SHA1_ROUNDS4(0, w[2]);
        SHA1_ROUNDS4(0, w[3]);
        SHA1_STEP(4);
        SHA1_STEP(5);
        SHA1_STEP(6);
        SHA1_STEP(7);
        SHA1_STEP(8);
        SHA1_STEP(9);
        SHA1_STEP(10);
        SHA1_STEP(11);
        SHA1_STEP(12);
        SHA1_STEP(13);
        SHA1_STEP(14);
        SHA1_STEP(15);
        SHA1_STEP(16);
        SHA1_STEP(17);
        SHA1_STEP(18);
        SHA1_STEP(19);
        e0 = _mm_sha1nexte_epu32(previous, e0_saved);
        abcd = _mm_add_epi32(abcd, abcd_saved);
    }
    _mm_storeu_si128((__m128i*)state, _mm_shuffle_epi32(abcd, 0x1b));
    state[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

/* Next schedule group j (j >= 4) in w[j % 4], from groups j-4 .. j-1. */
#define SHA256_SCHEDULE(j)                                                                                   \
    w[(j) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w[(j) % 4], w[((j) + 1) % 4]),      \
                                                    _mm_alignr_epi8(w[((j) + 3) % 4], w[((j) + 2) % 4], 4)), \
                                      w[((j) + 3) % 4])

/* Four rounds with schedule group j. */
#define SHA256_GROUP(j)                                                                                      \
    do {                                                                                                     \
        msg = _mm_add_epi32(w[(j) % 4], _mm_loadu_si128((const __m128i*)(SHA256_K + 4 * (j))));              \
        state1 = _mm_sha256rnds2_epu32(state1, state0, msg);                                                 \
        msg = _mm_shuffle_epi32(msg, 0x0e);                                                                  \
        state0 = _mm_sha256rnds2_epu32(state0, state1, msg);                                                 \
    } while (0)

#define SHA256_NEXT_GROUP(j)                                                                                 \
    do {                                                                                                     \
        SHA256_SCHEDULE(j);                                                                                  \
        SHA256_GROUP(j);                                                                                     \
    } while (0)

__attribute__((target("sha,sse4.1,ssse3"))) void sha256_blocks_extensions(uint32_t state[8],
                                                                          const uint8_t* data, size_t blocks)
{
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0xb1); /* CDAB */
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)(state + 4)), 0x1b);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8); /* ABEF */
    state1 = _mm_blend_epi16(state1, tmp, 0xf0);      /* CDGH */
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abef_saved = state0, cdgh_saved = state1;
        __m128i w[4];
        for (int i = 0; i < 4; ++i) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * i)), mask);
        }
        __m128i msg;
        SHA256_GROUP(0);
        SHA256_GROUP(1);
        SHA256_GROUP(2);
        SHA256_GROUP(3);
        SHA256_NEXT_GROUP(4);
        SHA256_NEXT_GROUP(5);
        SHA256_NEXT_GROUP(6);
        SHA256_NEXT_GROUP(7);
        SHA256_NEXT_GROUP(8);
        SHA256_NEXT_GROUP(9);
        SHA256_NEXT_GROUP(10);
        SHA256_NEXT_GROUP(11);
        SHA256_NEXT_GROUP(12);
        SHA256_NEXT_GROUP(13);
        SHA256_NEXT_GROUP(14);
        SHA256_NEXT_GROUP(15);
        state0 = _mm_add_epi32(state0, abef_saved);
        state1 = _mm_add_epi32(state1, cdgh_saved);
    }
    tmp = _mm_shuffle_epi32(state0, 0x1b);       /* FEBA */
    state1 = _mm_shuffle_epi32(state1, 0xb1);    /* DCHG */
    state0 = _mm_blend_epi16(tmp, state1, 0xf0); /* DCBA */
    state1 = _mm_alignr_epi8(state1, tmp, 8);    /* HGFE */
    _mm_storeu_si128((__m128i*)state, state0);
    _mm_storeu_si128((__m128i*)(state + 4), state1);
}

#else

int sha_extensions_available(void)
{
    return 0;
}

void sha1_blocks_extensions(uint32_t state[5], const uint8_t* data, size_t blocks)
{
    sha1_blocks_portable(state, data, blocks);
}

void sha256_blocks_extensions(uint32_t state[8], const uint8_t* data, size_t blocks)
{
    sha256_blocks_portable(state, data, blocks);
}

#endif
