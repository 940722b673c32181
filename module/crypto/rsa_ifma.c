/* Dual 1024-bit exponentiation on the 52-bit multiply-add (AVX-512 IFMA, 256-bit vectors). */
#include "module/crypto/rsa_ifma.h"

#include <string.h>

#include "module/crypto/vestra_api.h"
#include "pki/shacore/cpu_choice.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)

#include <cpuid.h>
#include <immintrin.h>

#define LIMBS 20   /* 52-bit limbs of a number below 2^1040 */
#define VECTORS 5  /* of four limbs */
#define MASK52 ((((uint64_t)1) << 52) - 1)
#define WINDOW 5
#define ENTRIES (1u << WINDOW)

#define TARGET __attribute__((target("avx512f,avx512vl,avx512ifma")))
#define INLINE_TARGET static inline __attribute__((always_inline, target("avx512f,avx512vl,avx512ifma")))

static int ifma_available(void)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & (1u << 27)) == 0) { /* OSXSAVE */
        return 0;
    }
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    /* The system saves the SSE, AVX and AVX-512 (mask, upper halves, upper sixteen) registers. */
    if ((lo & 0xe6u) != 0xe6u) {
        return 0;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
        return 0;
    }
    const unsigned f = 1u << 16, ifma = 1u << 21, vl = 1u << 31;
    return (b & (f | ifma | vl)) == (f | ifma | vl);
}

static cpu_choice ifma = CPU_CHOICE_INIT(ifma_available);

int rsa_ifma_usable(void)
{
    return cpu_choice_extensions(&ifma);
}

void rsa_ifma_force_portable(int portable)
{
    cpu_choice_force_portable(&ifma, portable);
}

/* A modulus in 52-bit limbs with k0 = -m^-1 mod 2^52. */
typedef struct modulus52
{
    uint64_t m[LIMBS];
    uint64_t k0;
} modulus52;

/* 16 limbs of 64 bits to 20 of 52, and back (the value below 2^1024). */
static void to52(uint64_t* r, const uint64_t* x)
{
    for (uint32_t k = 0; k < LIMBS; ++k) {
        const uint32_t bit = 52 * k, w = bit / 64, off = bit % 64;
        uint64_t v = w < 16 ? x[w] >> off : 0;
        if (off > 12 && w + 1 < 16) {
            v |= x[w + 1] << (64 - off);
        }
        r[k] = v & MASK52;
    }
}

static void from52(uint64_t* r, const uint64_t* x)
{
    memset(r, 0, 16 * sizeof(uint64_t));
    for (uint32_t k = 0; k < LIMBS; ++k) {
        const uint32_t bit = 52 * k, w = bit / 64, off = bit % 64;
        if (w < 16) {
            r[w] |= x[k] << off;
        }
        if (off > 12 && w + 1 < 16) {
            r[w + 1] |= x[k] >> (64 - off);
        }
    }
}

/* One row of an almost-Montgomery product: acc = (acc + a_i b + y m) / 2^52 with y chosen to clear
 * the low limb; the limbs of acc are left unnormalised (below 2^61 after twenty rows). */
INLINE_TARGET void amm_row(__m256i* acc, const __m256i* b, const __m256i* m, uint64_t ai, uint64_t k0, uint64_t m0)
{
    const __m256i av = _mm256_set1_epi64x((long long)ai);
    for (int k = 0; k < VECTORS; ++k) {
        acc[k] = _mm256_madd52lo_epu64(acc[k], av, b[k]);
    }
    const uint64_t low = (uint64_t)_mm_cvtsi128_si64(_mm256_castsi256_si128(acc[0]));
    const uint64_t y = (low * k0) & MASK52;
    const uint64_t carry = (low + ((y * m0) & MASK52)) >> 52;
    const __m256i yv = _mm256_set1_epi64x((long long)y);
    for (int k = 0; k < VECTORS; ++k) {
        acc[k] = _mm256_madd52lo_epu64(acc[k], yv, m[k]);
    }
    /* Down one limb; the cleared low limb leaves its carry. */
    for (int k = 0; k < VECTORS - 1; ++k) {
        acc[k] = _mm256_alignr_epi64(acc[k + 1], acc[k], 1);
    }
    acc[VECTORS - 1] = _mm256_alignr_epi64(_mm256_setzero_si256(), acc[VECTORS - 1], 1);
    acc[0] = _mm256_add_epi64(acc[0], _mm256_set_epi64x(0, 0, 0, (long long)carry));
    for (int k = 0; k < VECTORS; ++k) {
        acc[k] = _mm256_madd52hi_epu64(acc[k], av, b[k]);
        acc[k] = _mm256_madd52hi_epu64(acc[k], yv, m[k]);
    }
}

/* The limbs of acc below 2^52 each (the value fits 20 limbs: it is below 2 m). */
INLINE_TARGET void normalise(uint64_t* r, const __m256i* acc)
{
    uint64_t t[LIMBS];
    for (int k = 0; k < VECTORS; ++k) {
        _mm256_storeu_si256((__m256i*)(t + 4 * k), acc[k]);
    }
    uint64_t carry = 0;
    for (int k = 0; k < LIMBS; ++k) {
        const uint64_t v = t[k] + carry;
        r[k] = v & MASK52;
        carry = v >> 52;
    }
}

/* r1 = a1 b1 / 2^1040 mod m1 and r2 = a2 b2 / 2^1040 mod m2 for values below 2 m (results too):
 * the two products' rows interleaved, each one a chain of dependent instructions. */
TARGET static void amm2(uint64_t* r1, const uint64_t* a1, const uint64_t* b1, const modulus52* m1, uint64_t* r2,
                        const uint64_t* a2, const uint64_t* b2, const modulus52* m2)
{
    __m256i acc1[VECTORS], acc2[VECTORS], bv1[VECTORS], bv2[VECTORS], mv1[VECTORS], mv2[VECTORS];
    for (int k = 0; k < VECTORS; ++k) {
        acc1[k] = acc2[k] = _mm256_setzero_si256();
        bv1[k] = _mm256_loadu_si256((const __m256i*)(b1 + 4 * k));
        bv2[k] = _mm256_loadu_si256((const __m256i*)(b2 + 4 * k));
        mv1[k] = _mm256_loadu_si256((const __m256i*)(m1->m + 4 * k));
        mv2[k] = _mm256_loadu_si256((const __m256i*)(m2->m + 4 * k));
    }
    for (int i = 0; i < LIMBS; ++i) {
        amm_row(acc1, bv1, mv1, a1[i], m1->k0, m1->m[0]);
        amm_row(acc2, bv2, mv2, a2[i], m2->k0, m2->m[0]);
    }
    normalise(r1, acc1);
    normalise(r2, acc2);
}

/* out = table[index] after reading every entry (entries of LIMBS limbs). */
TARGET static void select52(uint64_t* out, const uint64_t* table, uint32_t index)
{
    __m256i r[VECTORS];
    for (int k = 0; k < VECTORS; ++k) {
        r[k] = _mm256_setzero_si256();
    }
    const __m256i want = _mm256_set1_epi64x((long long)index);
    for (uint32_t i = 0; i < ENTRIES; ++i) {
        const __m256i mask = _mm256_cmpeq_epi64(want, _mm256_set1_epi64x((long long)i));
        for (int k = 0; k < VECTORS; ++k) {
            const __m256i v = _mm256_loadu_si256((const __m256i*)(table + (size_t)i * LIMBS + 4 * k));
            r[k] = _mm256_or_si256(r[k], _mm256_and_si256(v, mask));
        }
    }
    for (int k = 0; k < VECTORS; ++k) {
        _mm256_storeu_si256((__m256i*)(out + 4 * k), r[k]);
    }
}

/* The state of one of the two exponentiations. */
typedef struct half52
{
    modulus52 mod;
    uint64_t table[ENTRIES * LIMBS];
    uint64_t acc[LIMBS], factor[LIMBS], rr[LIMBS];
} half52;

static void load_half(half52* h, const mont_ctx* ctx, const uint64_t* x)
{
    uint64_t rr[16];
    to52(h->mod.m, ctx->m);
    h->mod.k0 = ctx->n0 & MASK52;
    /* 2^2080 mod m from R^2 = 2^2048 mod m. */
    memcpy(rr, ctx->rr, sizeof(rr));
    for (int i = 0; i < 2 * (52 * LIMBS - 1024); ++i) {
        mont_double_mod(ctx, rr);
    }
    to52(h->rr, rr);
    to52(h->acc, x);
    secure_set(rr, 0, sizeof(rr));
}

/* y = x mod m for x <= m (the last product's bound), without a branch on the value. */
static void finish_half(const mont_ctx* ctx, uint64_t* y, const uint64_t* x52)
{
    uint64_t x[16], d[16];
    from52(x, x52);
    uint64_t borrow = 0;
    for (int j = 0; j < 16; ++j) {
        const unsigned __int128 s = (unsigned __int128)x[j] - ctx->m[j] - borrow;
        d[j] = (uint64_t)s;
        borrow = (uint64_t)(s >> 64) & 1;
    }
    const uint64_t keep = (uint64_t)0 - borrow; /* x < m */
    for (int j = 0; j < 16; ++j) {
        y[j] = (x[j] & keep) | (d[j] & ~keep);
    }
    secure_set(x, 0, sizeof(x));
    secure_set(d, 0, sizeof(d));
}

void rsa_ifma_exp2_1024(const mont_ctx* c1, uint64_t* y1, const uint64_t* x1, const uint64_t* d1,
                        const mont_ctx* c2, uint64_t* y2, const uint64_t* x2, const uint64_t* d2, uint32_t d_bits)
{
    half52 h[2];
    load_half(&h[0], c1, x1);
    load_half(&h[1], c2, x2);
    const uint64_t one[LIMBS] = {1};
#define AMM2(r, a, b) amm2(h[0].r, h[0].a, h[0].b, &h[0].mod, h[1].r, h[1].a, h[1].b, &h[1].mod)
    /* table[0] = R, table[1] = x R, table[i] = x^i R */
    amm2(h[0].table, h[0].rr, one, &h[0].mod, h[1].table, h[1].rr, one, &h[1].mod);
    AMM2(table + LIMBS, acc, rr);
    for (uint32_t i = 2; i < ENTRIES; ++i) {
        AMM2(table + (size_t)i * LIMBS, table + (size_t)(i - 1) * LIMBS, table + LIMBS);
    }
    uint32_t pos = d_bits - ((d_bits - 1) % WINDOW + 1);
    select52(h[0].acc, h[0].table, mont_window_bits(d1, pos, d_bits - pos));
    select52(h[1].acc, h[1].table, mont_window_bits(d2, pos, d_bits - pos));
    while (pos > 0) {
        pos -= WINDOW;
        for (int s = 0; s < WINDOW; ++s) {
            AMM2(acc, acc, acc);
        }
        select52(h[0].factor, h[0].table, mont_window_bits(d1, pos, WINDOW));
        select52(h[1].factor, h[1].table, mont_window_bits(d2, pos, WINDOW));
        AMM2(acc, acc, factor);
    }
    amm2(h[0].acc, h[0].acc, one, &h[0].mod, h[1].acc, h[1].acc, one, &h[1].mod);
#undef AMM2
    finish_half(c1, y1, h[0].acc);
    finish_half(c2, y2, h[1].acc);
    secure_set(h, 0, sizeof(h));
}

#else

int rsa_ifma_usable(void)
{
    return 0;
}

void rsa_ifma_force_portable(int portable)
{
    (void)portable;
}

void rsa_ifma_exp2_1024(const mont_ctx* c1, uint64_t* y1, const uint64_t* x1, const uint64_t* d1,
                        const mont_ctx* c2, uint64_t* y2, const uint64_t* x2, const uint64_t* d2, uint32_t d_bits)
{
    (void)c1, (void)y1, (void)x1, (void)d1, (void)c2, (void)y2, (void)x2, (void)d2, (void)d_bits;
}

#endif
