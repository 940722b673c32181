/* Montgomery arithmetic for RSA: column-wise products with a three-word accumulator. */
#include "module/crypto/rsa_mont.h"

#include <string.h>

#include "module/crypto/vestra_api.h"

/* ull is the type of the accumulator words and carries handed to the asm operands; u128 holds one
   full 64 × 64-bit product or a two-word sum. */
typedef unsigned long long ull;
typedef unsigned __int128 u128;

/* (c2, c1, c0) += a b. On x86-64 the additions are one add-adc-adc chain in registers (the
 * compilers keep an _addcarry_u64 accumulator in memory). */
#if defined(__x86_64__) && defined(__GNUC__)
#define MAC(c0, c1, c2, a, b)                                                                                \
    do {                                                                                                     \
        const u128 p_ = (u128)(a) * (b);                                                                     \
        __asm__("addq %3, %0\n\tadcq %4, %1\n\tadcq $0, %2"                                                  \
                : "+&r"(c0), "+&r"(c1), "+&r"(c2)                                                            \
                : "r"((ull)p_), "r"((ull)(p_ >> 64))                                                         \
                : "cc");                                                                                     \
    } while (0)
/* (c2, c1, c0) += (d2, d1, d0) as one add-adc-adc chain, and the carry out of c2 is dropped, so
   callers must keep the three-word sum below 2^192. The "+&r" early-clobber outputs stop the
   compiler from giving an input the register of an accumulator word that is written before every
   input has been read. */
#define ADD2(c0, c1, c2, d0, d1, d2)                                                                         \
    do {                                                                                                     \
        __asm__("addq %3, %0\n\tadcq %4, %1\n\tadcq %5, %2"                                                  \
                : "+&r"(c0), "+&r"(c1), "+&r"(c2)                                                            \
                : "r"((ull)(d0)), "r"((ull)(d1)), "r"((ull)(d2))                                             \
                : "cc");                                                                                     \
    } while (0)
#else
/* Portable form: the 128-bit sum wraps only when the true sum reaches 2^128, and then it is
   smaller than the product just added, so s_ < p_ is exactly the carry into c2. Example: c1:c0 =
   2^128 - 1 and p_ = 2 give s_ = 1 < 2, so c2 gains 1. */
#define MAC(c0, c1, c2, a, b)                                                                                \
    do {                                                                                                     \
        const u128 p_ = (u128)(a) * (b);                                                                     \
        const u128 s_ = (((u128)(c1) << 64) | (c0)) + p_;                                                    \
        (c2) += s_ < p_;                                                                                     \
        (c0) = (ull)s_;                                                                                      \
        (c1) = (ull)(s_ >> 64);                                                                              \
    } while (0)
/* The same carry test is made against d_, and d2 goes into c2 along with it; an overflow of c2 is
   lost, as in the asm form. */
#define ADD2(c0, c1, c2, d0, d1, d2)                                                                         \
    do {                                                                                                     \
        const u128 d_ = ((u128)(d1) << 64) | (d0);                                                           \
        const u128 s_ = (((u128)(c1) << 64) | (c0)) + d_;                                                    \
        (c2) += (d2) + (s_ < d_);                                                                            \
        (c0) = (ull)s_;                                                                                      \
        (c1) = (ull)(s_ >> 64);                                                                              \
    } while (0)
#endif

/* Used when a column is finished and its low word has been stored or cleared to zero: the
   accumulator moves down one word, which divides the running sum by 2^64. */
#define SHIFT(c0, c1, c2)                                                                                    \
    do {                                                                                                     \
        (c0) = (c1);                                                                                         \
        (c1) = (c2);                                                                                         \
        (c2) = 0;                                                                                            \
    } while (0)

#define ALWAYS_INLINE static inline __attribute__((always_inline))
/* The 16-limb products (RSA-2048's halves) fully unrolled: straight-line code with constant offsets,
 * about a fifth faster; the others unrolled by four (a fully unrolled 32-limb product is 100 KB of
 * code). */
#define UNROLLED _Pragma("GCC unroll 32")
/* Used for the 32-limb copy and for any other count, which DISPATCH passes at run time as ctx->n. */
#define PARTLY_UNROLLED _Pragma("GCC unroll 4")

/* x - m when carry is set or x >= m, else x: the last step of every Montgomery product. */
ALWAYS_INLINE void final_subtract(const uint64_t* m, uint64_t* r, const uint64_t* x, ull carry, uint32_t n)
{
    /* Scratch space for x - m, so n must not exceed MONT_MAX_LIMBS. r may be x itself, as
       mont_double_mod passes r, r: d is built in full first, and each r[j] is written only after
       its own x[j] has been read. */
    uint64_t d[MONT_MAX_LIMBS];
    ull borrow = 0;
    /* A final borrow of 1 means that x < m as an n-limb number. */
    for (uint32_t j = 0; j < n; ++j) {
        const u128 s = (u128)x[j] - m[j] - borrow;
        d[j] = (uint64_t)s;
        borrow = (ull)(s >> 64) & 1;
    }
    /* The mask is all ones when the full value carry 2^(64 n) + x is at least m: either carry is
       set or x - m did not borrow. One-limb example with m = 7: x = 9 gives d = 2 and r = 2; x = 5
       borrows and r = 5; carry 1 with x = 3 borrows but still takes d = 3 - 7 + 2^64, which equals
       (2^64 + 3) - 7. */
    const ull mask = (ull)0 - (carry | (borrow ^ 1));
    for (uint32_t j = 0; j < n; ++j) {
        /* The result is chosen by masks rather than a branch, so the same instructions run
           whichever value is kept. */
        r[j] = (d[j] & mask) | (x[j] & ~mask);
    }
}

/* Product-scanning Montgomery product: column i gathers every a[j] b[i-j] and q[j] m[i-j] whose
   indices sum to i. In the first n columns, q[i] = c0 n0 makes c0 + q[i] m[0] a multiple of 2^64,
   so each of these columns leaves a zero low word that SHIFT drops, and the sum a b + q m is
   divided by R = 2^(64 n). Columns n to 2n - 1 give the result words, and c0 after the last shift
   is the bit above them. With a, b < m the quotient stays below 2 m, so one final_subtract yields
   a b / R mod m. */
#define DEFINE_MUL_CORE(name, UNROLL)                                                                        \
    ALWAYS_INLINE void name(const uint64_t* m, uint64_t n0, uint64_t* r, const uint64_t* a,                  \
                            const uint64_t* b, uint32_t n)                                                   \
    {                                                                                                        \
        uint64_t q[MONT_MAX_LIMBS], out[MONT_MAX_LIMBS];                                                     \
        ull c0 = 0, c1 = 0, c2 = 0;                                                                          \
        UNROLL for (uint32_t i = 0; i < n; ++i)                                                              \
        {                                                                                                    \
            UNROLL for (uint32_t j = 0; j < i; ++j)                                                          \
            {                                                                                                \
                MAC(c0, c1, c2, a[j], b[i - j]);                                                             \
                MAC(c0, c1, c2, q[j], m[i - j]);                                                             \
            }                                                                                                \
            MAC(c0, c1, c2, a[i], b[0]);                                                                     \
            q[i] = c0 * n0;                                                                                  \
            MAC(c0, c1, c2, q[i], m[0]);                                                                     \
            SHIFT(c0, c1, c2);                                                                               \
        }                                                                                                    \
        UNROLL for (uint32_t i = n; i < 2 * n; ++i)                                                          \
        {                                                                                                    \
            UNROLL for (uint32_t j = i - n + 1; j < n; ++j)                                                  \
            {                                                                                                \
                MAC(c0, c1, c2, a[j], b[i - j]);                                                             \
                MAC(c0, c1, c2, q[j], m[i - j]);                                                             \
            }                                                                                                \
            out[i - n] = c0;                                                                                 \
            SHIFT(c0, c1, c2);                                                                               \
        }                                                                                                    \
        final_subtract(m, r, out, c0, n);                                                                    \
    }

DEFINE_MUL_CORE(mul_core, PARTLY_UNROLLED)
DEFINE_MUL_CORE(mul_core_unrolled, UNROLLED)

/* The cross products of column i of a^2 (j < i - j, from j = lo), doubled, plus the square term. */
#define SQUARE_COLUMN(a, i, lo, c0, c1, c2)                                                                  \
    do {                                                                                                     \
        ull d0 = 0, d1 = 0, d2 = 0;                                                                          \
        for (uint32_t j = (lo); 2 * j < (i); ++j) {                                                          \
            MAC(d0, d1, d2, a[j], a[(i)-j]);                                                                 \
        }                                                                                                    \
        d2 = (d2 << 1) | (d1 >> 63);                                                                         \
        d1 = (d1 << 1) | (d0 >> 63);                                                                         \
        d0 <<= 1;                                                                                            \
        if ((i) % 2 == 0) {                                                                                  \
            MAC(d0, d1, d2, a[(i) / 2], a[(i) / 2]);                                                         \
        }                                                                                                    \
        ADD2(c0, c1, c2, d0, d1, d2);                                                                        \
    } while (0)

#define DEFINE_SQR_CORE(name, UNROLL)                                                                        \
    ALWAYS_INLINE void name(const uint64_t* m, uint64_t n0, uint64_t* r, const uint64_t* a, uint32_t n)      \
    {                                                                                                        \
        uint64_t q[MONT_MAX_LIMBS], out[MONT_MAX_LIMBS];                                                     \
        ull c0 = 0, c1 = 0, c2 = 0;                                                                          \
        UNROLL for (uint32_t i = 0; i < n; ++i)                                                              \
        {                                                                                                    \
            SQUARE_COLUMN(a, i, 0u, c0, c1, c2);                                                             \
            UNROLL for (uint32_t j = 0; j < i; ++j)                                                          \
            {                                                                                                \
                MAC(c0, c1, c2, q[j], m[i - j]);                                                             \
            }                                                                                                \
            q[i] = c0 * n0;                                                                                  \
            MAC(c0, c1, c2, q[i], m[0]);                                                                     \
            SHIFT(c0, c1, c2);                                                                               \
        }                                                                                                    \
        UNROLL for (uint32_t i = n; i < 2 * n; ++i)                                                          \
        {                                                                                                    \
            SQUARE_COLUMN(a, i, i - n + 1, c0, c1, c2);                                                      \
            UNROLL for (uint32_t j = i - n + 1; j < n; ++j)                                                  \
            {                                                                                                \
                MAC(c0, c1, c2, q[j], m[i - j]);                                                             \
            }                                                                                                \
            out[i - n] = c0;                                                                                 \
            SHIFT(c0, c1, c2);                                                                               \
        }                                                                                                    \
        final_subtract(m, r, out, c0, n);                                                                    \
    }

DEFINE_SQR_CORE(sqr_core, PARTLY_UNROLLED)
DEFINE_SQR_CORE(sqr_core_unrolled, UNROLLED)

ALWAYS_INLINE void reduce_core(const uint64_t* m, uint64_t n0, uint64_t* r, const uint64_t* t, uint32_t n)
{
    /* Montgomery reduction of a 2n-limb t, using the column scheme of mul_core with the a b terms
       replaced by one limb t[i] per column; the result is t / R mod m. For t below m R, the sum t
       + q m stays below 2 m R, so the single final_subtract is enough. */
    uint64_t q[MONT_MAX_LIMBS], out[MONT_MAX_LIMBS];
    ull c0 = 0, c1 = 0, c2 = 0;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            MAC(c0, c1, c2, q[j], m[i - j]);
        }
        /* The single limb enters as the low word, with zero upper words. */
        ADD2(c0, c1, c2, (ull)t[i], (ull)0, (ull)0);
        q[i] = c0 * n0;
        MAC(c0, c1, c2, q[i], m[0]);
        SHIFT(c0, c1, c2);
    }
    for (uint32_t i = n; i < 2 * n; ++i) {
        for (uint32_t j = i - n + 1; j < n; ++j) {
            MAC(c0, c1, c2, q[j], m[i - j]);
        }
        ADD2(c0, c1, c2, (ull)t[i], (ull)0, (ull)0);
        out[i - n] = c0;
        SHIFT(c0, c1, c2);
    }
    final_subtract(m, r, out, c0, n);
}

/* When set, DISPATCH switches on 0, so every count takes the default case: the partly unrolled
   copy, with the count read from ctx->n at run time. One flag covers every context in the process. */
static int force_generic;

void mont_force_generic(int generic)
{
    /* Any nonzero argument is stored as 1. */
    force_generic = generic != 0;
}

/* The fixed-count copies: RSA-2048 and its halves. */
#define DISPATCH(ctx, call)                                                                                  \
    do {                                                                                                     \
        switch (force_generic ? 0u : (ctx)->n) {                                                             \
        case 16:                                                                                             \
            call##_UNROLLED(16u);                                                                            \
            break;                                                                                           \
        case 32:                                                                                             \
            call(32u);                                                                                       \
            break;                                                                                           \
        default:                                                                                             \
            call((ctx)->n);                                                                                  \
            break;                                                                                           \
        }                                                                                                    \
    } while (0)

/* r = a b / R mod m for a, b < m. r may be a or b: the core keeps its columns in local words and
   writes r only inside final_subtract, after the last read of a and b, and mont_exp_secret relies
   on this when it passes acc twice. */
void mont_mul(const mont_ctx* ctx, uint64_t* r, const uint64_t* a, const uint64_t* b)
{
#define CALL_MUL(count) mul_core(ctx->m, ctx->n0, r, a, b, count)
/* DISPATCH pastes _UNROLLED onto the macro name, so the 16-limb case expands to this macro. */
#define CALL_MUL_UNROLLED(count) mul_core_unrolled(ctx->m, ctx->n0, r, a, b, count)
    DISPATCH(ctx, CALL_MUL);
#undef CALL_MUL
#undef CALL_MUL_UNROLLED
}

/* r = a^2 / R mod m. SQUARE_COLUMN forms each cross product a[j] a[i-j] once and doubles the
   column, so a column needs about half the a-products of mont_mul. r may be a, as mont_compute_rr
   and the exponentiations pass it. */
void mont_sqr(const mont_ctx* ctx, uint64_t* r, const uint64_t* a)
{
#define CALL_SQR(count) sqr_core(ctx->m, ctx->n0, r, a, count)
#define CALL_SQR_UNROLLED(count) sqr_core_unrolled(ctx->m, ctx->n0, r, a, count)
    DISPATCH(ctx, CALL_SQR);
#undef CALL_SQR
#undef CALL_SQR_UNROLLED
}

void mont_reduce(const mont_ctx* ctx, uint64_t* r, const uint64_t* t)
{
#define CALL_REDUCE(count) reduce_core(ctx->m, ctx->n0, r, t, count)
/* No unrolled reduction exists: the 16-limb case calls reduce_core with the constant 16. */
#define CALL_REDUCE_UNROLLED CALL_REDUCE
    DISPATCH(ctx, CALL_REDUCE);
#undef CALL_REDUCE
#undef CALL_REDUCE_UNROLLED
}

/* ---- Conversions and small helpers --------------------------------------------------------------- */

void mont_from_bytes(uint64_t* x, uint32_t n, const uint8_t* in, size_t len)
{
    /* Big-endian bytes go into little-endian limbs, with in[len - 1] landing at bit 0. Example:
       {0x01, 0x02} with len 2 gives x[0] = 0x102. Limbs above the input stay zero, and len must be
       at most 8 n because bit / 64 indexes x directly. */
    memset(x, 0, (size_t)n * sizeof(uint64_t));
    for (size_t i = 0; i < len; ++i) {
        const size_t bit = 8 * (len - 1 - i);
        x[bit / 64] |= (uint64_t)in[i] << (bit % 64);
    }
}

void mont_to_bytes(const uint64_t* x, uint32_t n, uint8_t* out, size_t len)
{
    for (size_t i = 0; i < len; ++i) {
        const size_t bit = 8 * (len - 1 - i);
        /* Bytes above the top limb come out as zero, so a larger len pads with leading zeros; a
           smaller len leaves out the high bytes. */
        out[i] = bit / 64 < n ? (uint8_t)(x[bit / 64] >> (bit % 64)) : 0;
    }
}

/* Returns a mask rather than 0 or 1: all ones when a < b and zero otherwise, taken from the final
   borrow of a - b with no branch on the values. */
uint64_t mont_less(const uint64_t* a, const uint64_t* b, uint32_t n)
{
    ull borrow = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const u128 s = (u128)a[j] - b[j] - borrow;
        borrow = (ull)(s >> 64) & 1;
    }
    return (uint64_t)0 - borrow;
}

/* r = a - b mod m for a, b < m. On a borrow, the mask adds m back, and the carry out of that
   addition is dropped because it cancels the 2^(64 n) wrap. One-limb example with m = 7: 3 - 5
   wraps to 2^64 - 2, and adding 7 gives 5 plus a carry that is discarded. r may be a or b, because
   each index is read before it is written. */
void mont_sub_mod(const mont_ctx* ctx, uint64_t* r, const uint64_t* a, const uint64_t* b)
{
    const uint32_t n = ctx->n;
    ull borrow = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const u128 s = (u128)a[j] - b[j] - borrow;
        r[j] = (uint64_t)s;
        borrow = (ull)(s >> 64) & 1;
    }
    const ull mask = (ull)0 - borrow;
    ull carry = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const u128 s = (u128)r[j] + (ctx->m[j] & mask) + carry;
        r[j] = (uint64_t)s;
        carry = (ull)(s >> 64);
    }
}

/* r = 2 r mod m for r < m. The bit leaving the top limb goes to final_subtract as its carry, since
   2 r can reach 2^(64 n). Example: r = m - 1 becomes 2 m - 2, which reduces to m - 2. */
void mont_double_mod(const mont_ctx* ctx, uint64_t* r)
{
    const uint32_t n = ctx->n;
    const ull carry = r[n - 1] >> 63;
    /* Working from the top limb down keeps each r[j - 1] unshifted when its high bit is taken. */
    for (uint32_t j = n - 1; j > 0; --j) {
        r[j] = (r[j] << 1) | (r[j - 1] >> 63);
    }
    r[0] <<= 1;
    final_subtract(ctx->m, r, r, carry, n);
}

int mont_setup(mont_ctx* ctx, const uint64_t* m, uint32_t n, int with_rr)
{
    /* n >= 2 is needed because to_domain_public reads v[n - 2]. Even moduli have no inverse mod
       2^64, and the top limb must be nonzero for __builtin_clzll, used on it here and in the
       conversions, to be defined. */
    if (n < 2 || n > MONT_MAX_LIMBS || (m[0] & 1) == 0 || m[n - 1] == 0) {
        return -1;
    }
    /* Clears rr and rr_ready, so a context set up with with_rr = 0 starts with R^2 not ready. */
    memset(ctx, 0, sizeof(*ctx));
    ctx->n = n;
    memcpy(ctx->m, m, (size_t)n * sizeof(uint64_t));
    /* Newton's iteration doubles the correct low bits: 3 (x = m is its own inverse mod 8) to 96. */
    uint64_t inv = m[0];
    for (int i = 0; i < 5; ++i) {
        inv *= 2 - m[0] * inv;
    }
    /* n0 = -m^-1 mod 2^64 is the factor that turns a column's low word c0 into a q with c0 + q
       m[0] ≡ 0 mod 2^64. */
    ctx->n0 = (uint64_t)0 - inv;
    if (with_rr) {
        /* Without with_rr, ctx->rr stays zero until mont_compute_rr runs, and mont_exp_secret and
           rsa_ifma_exp2_1024 both read it. */
        mont_compute_rr(ctx);
    }
    return 0;
}

void mont_compute_rr(mont_ctx* ctx)
{
    /* R^2 = R 2^(t 2^j) with t 2^j = 64 n: from 2^(bits - 1) < m, doublings up to R 2^t (the
     * Montgomery form of 2^t), then j Montgomery squarings. */
    const uint32_t n = ctx->n;
    /* bits is the bit length of m. Since m is odd and longer than one limb, 2^(bits - 1) < m, so
       the starting value is already reduced. */
    const uint32_t bits = 64 * n - (uint32_t)__builtin_clzll(ctx->m[n - 1]);
    uint32_t j = (uint32_t)__builtin_ctz(n);
    /* t = 64 times the odd part of n, so t 2^j = 64 n. */
    const uint32_t t = 64 * n >> j;
    uint64_t* r = ctx->rr;
    memset(r, 0, sizeof(ctx->rr));
    r[(bits - 1) / 64] = (uint64_t)1 << ((bits - 1) % 64);
    /* Each doubling adds one to the exponent, giving bits - 1 + (64 n - bits + 1 + t) = 64 n + t,
       that is R 2^t. Example: n = 16 with a 1024-bit m gives j = 4 and t = 64, so 65 doublings
       reach 2^1088 = R 2^64. */
    for (uint32_t k = 0; k < 64 * n - bits + 1 + t; ++k) {
        mont_double_mod(ctx, r);
    }
    /* Each Montgomery squaring maps R 2^u to R 2^(2u); for n = 16 the exponent of 2 goes 64, 128,
       256, 512, 1024, which leaves R 2^1024 = R^2. */
    for (; j > 0; --j) {
        mont_sqr(ctx, r, r);
    }
    ctx->rr_ready = 1;
}

/* ---- Exponentiation ------------------------------------------------------------------------------- */

/* r = x R mod m by long division of x 2^(64 n) (Knuth's algorithm D); variable time, for public
 * values only. */
static void to_domain_public(const mont_ctx* ctx, uint64_t* r, const uint64_t* x)
{
    const uint32_t n = ctx->n;
    /* s shifts m so that the top bit of its top limb is set, which keeps each quotient estimate at
       most two above the true digit. */
    const unsigned s = (unsigned)__builtin_clzll(ctx->m[n - 1]);
    uint64_t v[MONT_MAX_LIMBS], u[2 * MONT_MAX_LIMBS + 1];
    for (uint32_t j = n; j-- > 0;) {
        v[j] = (ctx->m[j] << s) | (s != 0 && j > 0 ? ctx->m[j - 1] >> (64 - s) : 0);
    }
    memset(u, 0, (size_t)n * sizeof(uint64_t));
    /* u = x 2^(64 n + s) in 2n + 1 limbs: n zero limbs, then x shifted by s, with the bits pushed
       out of x's top limb placed in u[2n]. */
    u[2 * n] = s != 0 ? x[n - 1] >> (64 - s) : 0;
    for (uint32_t j = n; j-- > 0;) {
        u[n + j] = (x[j] << s) | (s != 0 && j > 0 ? x[j - 1] >> (64 - s) : 0);
    }
    const uint64_t v1 = v[n - 1], v2 = v[n - 2];
    /* Produces n + 1 quotient digits, working from u[n .. 2n] down to u[0 .. n]; only the
       remainder is kept. */
    for (uint32_t j = n + 1; j-- > 0;) {
        /* Estimate from the top two limbs, corrected with the third: at most one too large after. */
        const u128 num = ((u128)u[j + n] << 64) | u[j + n - 1];
        u128 qhat = num / v1;
        u128 rhat = num % v1;
        /* Decrements while the estimate overflows a limb or the third-limb test shows it is too
           large. Once rhat reaches 2^64 the test can no longer hold, so the loop stops. */
        while (qhat >> 64 != 0 || qhat * v2 > ((rhat << 64) | u[j + n - 2])) {
            --qhat;
            rhat += v1;
            if (rhat >> 64 != 0) {
                break;
            }
        }
        /* u[j .. j + n] -= qhat v */
        u128 carry = 0;
        ull borrow = 0;
        for (uint32_t i = 0; i < n; ++i) {
            /* carry holds the running product qhat v[i] plus the high word of the previous
               product. */
            carry += (u128)(uint64_t)qhat * v[i];
            const u128 d = (u128)u[j + i] - (uint64_t)carry - borrow;
            u[j + i] = (uint64_t)d;
            borrow = (ull)(d >> 64) & 1;
            carry >>= 64;
        }
        const u128 d = (u128)u[j + n] - (uint64_t)carry - borrow;
        u[j + n] = (uint64_t)d;
        /* A borrow out of the top limb means the partial remainder went negative. */
        if ((d >> 64) != 0) {
            /* One too many: add v back. */
            ull c = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const u128 t = (u128)u[j + i] + v[i] + c;
                u[j + i] = (uint64_t)t;
                c = (ull)(t >> 64);
            }
            /* The carry out of the top limb is dropped, because it cancels the earlier wrap. */
            u[j + n] += c;
        }
    }
    /* The remainder, scaled by 2^s, now sits in u[0 .. n - 1] with u[n] zero; shifting right by s
       gives x R mod m. */
    for (uint32_t j = 0; j < n; ++j) {
        r[j] = (u[j] >> s) | (s != 0 ? u[j + 1] << (64 - s) : 0);
    }
}

/* y = x^e mod m for plain x and y, by left-to-right square-and-multiply in the Montgomery domain.
   e must be nonzero, since its top bit is found with __builtin_clz. */
void mont_exp_public(const mont_ctx* ctx, uint64_t* y, const uint64_t* x, uint32_t e)
{
    const uint32_t n = ctx->n;
    if (e == 1) {
        /* memmove because y may be x. */
        memmove(y, x, (size_t)n * sizeof(uint64_t));
        return;
    }
    uint64_t xm[MONT_MAX_LIMBS], acc[MONT_MAX_LIMBS];
    to_domain_public(ctx, xm, x);
    /* acc starts as x R, which stands for e's top bit. */
    memcpy(acc, xm, (size_t)n * sizeof(uint64_t));
    const int top = 31 - __builtin_clz(e);
    /* Handles bits top - 1 down to 1; bit 0 is handled after the loop. */
    for (int bit = top - 1; bit > 0; --bit) {
        mont_sqr(ctx, acc, acc);
        if ((e >> bit) & 1) {
            mont_mul(ctx, acc, acc, xm);
        }
    }
    /* Example e = 65537 = 2^16 + 1: top = 16, the loop squares fifteen times with no products,
       this square makes x^65536 R, and the plain product below gives x^65537. For e = 3 the loop
       does not run at all. */
    mont_sqr(ctx, acc, acc);
    if (e & 1) {
        /* The last factor plain: acc x / R leaves the domain. */
        mont_mul(ctx, y, acc, x);
    } else {
        /* An even e still needs one product, by a plain 1, to divide out the R. */
        uint64_t one[MONT_MAX_LIMBS] = {1};
        mont_mul(ctx, y, acc, one);
    }
}

/* Fixed 5-bit windows: a 32-entry table, with five squarings and one product per window. */
#define WINDOW 5
#define ENTRIES (1u << WINDOW)

/* Returns count bits of d starting at bit pos, low bit first. Callers pass 1 to 5, so (1u <<
   count) - 1 is defined. The next limb is read only when the window crosses a limb boundary; for
   example, pos = 62 with count 5 takes two bits from d[0] and three from d[1]. */
uint32_t mont_window_bits(const uint64_t* d, uint32_t pos, uint32_t count)
{
    uint64_t v = d[pos / 64] >> (pos % 64);
    if (pos % 64 + count > 64) {
        v |= d[pos / 64 + 1] << (64 - pos % 64);
    }
    return (uint32_t)(v & ((1u << count) - 1));
}

/* out = table[index] after reading every entry. */
static void select_entry(uint64_t* out, const uint64_t* table, uint32_t index, uint32_t n)
{
    memset(out, 0, (size_t)n * sizeof(uint64_t));
    for (uint32_t i = 0; i < ENTRIES; ++i) {
        /* i ^ index is zero only at the wanted entry. As a 64-bit value, 0 - 1 has bit 63 set,
           while any other difference minus one stays below 2^63, so the mask is all ones there and
           zero elsewhere. An index of 32 or more leaves out zero. */
        const uint64_t mask = (uint64_t)0 - (uint64_t)((((ull)(i ^ index)) - 1) >> 63);
        for (uint32_t j = 0; j < n; ++j) {
            out[j] |= table[(size_t)i * n + j] & mask;
        }
    }
}

/* y = x^d in Montgomery form: x must come in as x R and y leaves as x^d R, because table[1] is x
   unchanged and no conversion follows. Needs ctx->rr to be ready. Every exponent with the same
   d_bits runs the same sequence of products, and every window reads the whole table. */
void mont_exp_secret(const mont_ctx* ctx, uint64_t* y, const uint64_t* x, const uint64_t* d, uint32_t d_bits)
{
    const uint32_t n = ctx->n;
    uint64_t table[ENTRIES * MONT_MAX_LIMBS];
    uint64_t acc[MONT_MAX_LIMBS], factor[MONT_MAX_LIMBS];
    /* table[i] = x^i R; table[0] = R = R^2 / R. */
    uint64_t one[MONT_MAX_LIMBS] = {1};
    /* Because table[0] is the Montgomery form of 1, a zero window costs an ordinary product like
       any other window. */
    mont_mul(ctx, table, ctx->rr, one);
    memcpy(table + n, x, (size_t)n * sizeof(uint64_t));
    for (uint32_t i = 2; i < ENTRIES; ++i) {
        /* table[i] = table[i - 1] x / R = x^i R. */
        mont_mul(ctx, table + (size_t)i * n, table + (size_t)(i - 1) * n, x);
    }
    /* The top window takes 1 to 5 bits, so the rest splits into whole windows. Example: d_bits =
       1024 gives 1023 % 5 + 1 = 4 and pos = 1020, followed by 204 windows of five; d_bits = 1025
       gives a full top window of five at pos 1020. */
    uint32_t pos = d_bits - ((d_bits - 1) % WINDOW + 1);
    select_entry(acc, table, mont_window_bits(d, pos, d_bits - pos), n);
    while (pos > 0) {
        pos -= WINDOW;
        for (int s = 0; s < WINDOW; ++s) {
            /* Five squarings raise acc to the 32nd power, making room for the next 5-bit digit,
               which the product then multiplies in. */
            mont_sqr(ctx, acc, acc);
        }
        select_entry(factor, table, mont_window_bits(d, pos, WINDOW), n);
        mont_mul(ctx, acc, acc, factor);
    }
    memcpy(y, acc, (size_t)n * sizeof(uint64_t));
    /* Only the n-limb entries were used, so ENTRIES n words are wiped. */
    secure_set(table, 0, sizeof(uint64_t) * ENTRIES * n);
    secure_set(acc, 0, sizeof(acc));
    secure_set(factor, 0, sizeof(factor));
}
