/* RSA: raw operations, PKCS#1 v1.5 and OAEP over the bignum module of mpi.h. */
#include "module/crypto/rsa.h"

#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

#include "module/crypto/rsa_ifma.h"
#include "module/crypto/sha.h"
#include "module/crypto/vestra_api.h"

#define RSA_MAGIC ((uint64_t)VESTRA_MAGIC(MAGIC_RSA))

static const uint8_t LHASH_SHA1[20] = {0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b, 0x0d, 0x32, 0x55,
                                       0xbf, 0xef, 0x95, 0x60, 0x18, 0x90, 0xaf, 0xd8, 0x07, 0x09};
static const uint8_t LHASH_SHA256[32] = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4,
                                         0xc8, 0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b,
                                         0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
static const uint8_t LHASH_SHA384[48] = {
    0x38, 0xb0, 0x60, 0xa7, 0x51, 0xac, 0x96, 0x38, 0x4c, 0xd9, 0x32, 0x7e, 0xb1, 0xb1, 0xe3, 0x6a,
    0x21, 0xfd, 0xb7, 0x11, 0x14, 0xbe, 0x07, 0x43, 0x4c, 0x0c, 0xc7, 0xbf, 0x63, 0xf6, 0xe1, 0xda,
    0x27, 0x4e, 0xde, 0xbf, 0xe7, 0x6f, 0x65, 0xfb, 0xd5, 0x1a, 0xd2, 0xf1, 0x48, 0x98, 0xb9, 0x5b};
static const uint8_t LHASH_SHA512[64] = {
    0xcf, 0x83, 0xe1, 0x35, 0x7e, 0xef, 0xb8, 0xbd, 0xf1, 0x54, 0x28, 0x50, 0xd6, 0x6d, 0x80, 0x07,
    0xd6, 0x20, 0xe4, 0x05, 0x0b, 0x57, 0x15, 0xdc, 0x83, 0xf4, 0xa9, 0x21, 0xd3, 0x6c, 0xe9, 0xce,
    0x47, 0xd0, 0xd1, 0x3c, 0x5d, 0x85, 0xf2, 0xb0, 0xff, 0x83, 0x18, 0xd2, 0x87, 0x7e, 0xec, 0x2f,
    0x63, 0xb9, 0x31, 0xbd, 0x47, 0x41, 0x7a, 0x81, 0xa5, 0x38, 0x32, 0x7a, 0xf9, 0x27, 0xda, 0x3e};

/* DigestInfo prefixes: SHA-1 without and with NULL parameters; SHA-2 with the arc at byte 14. */
static const uint8_t DI_SHA1_SHORT[13] = {0x30, 0x1f, 0x30, 0x07, 0x06, 0x05, 0x2b,
                                          0x0e, 0x03, 0x02, 0x1a, 0x04, 0x14};
static const uint8_t DI_SHA1[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                    0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
#define DI_SHA2_PREFIX 19

/* The SHA-2 DigestInfo prefix of a hash id 4..7, hash length h and OID arc a. */
static void sha2_prefix(int32_t h, uint8_t arc, uint8_t* out)
{
    static const uint8_t TEMPLATE[DI_SHA2_PREFIX] = {0x30, 0x00, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                     0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                     0x00, 0x05, 0x00, 0x04, 0x00};
    memcpy(out, TEMPLATE, sizeof(TEMPLATE));
    out[1] = (uint8_t)(h + 17);
    out[14] = arc;
    out[18] = (uint8_t)h;
}

/* Hash length and OID arc of the SHA-2 ids 4..7 (SHA-224 has a DigestInfo but no OAEP). */
static int32_t digest_info_hash_len(int32_t id)
{
    static const int32_t LENGTHS[5] = {20, 28, 32, 48, 64};
    return id >= 3 && id <= 7 ? LENGTHS[id - 3] : 0;
}

static uint8_t sha2_arc(int32_t id)
{
    static const uint8_t ARCS[4] = {4, 1, 2, 3};
    return ARCS[id - 4];
}

int32_t get_hash_len(int32_t hash_id)
{
    switch (hash_id) {
    case HMAC_HASH_SHA1:
        return 20;
    case HMAC_HASH_SHA256:
        return 32;
    case HMAC_HASH_SHA384:
        return 48;
    case HMAC_HASH_SHA512:
        return 64;
    default:
        return 0;
    }
}

const uint8_t* oaep_get_lhash(int32_t hash_id)
{
    switch (hash_id) {
    case HMAC_HASH_SHA1:
        return LHASH_SHA1;
    case HMAC_HASH_SHA256:
        return LHASH_SHA256;
    case HMAC_HASH_SHA384:
        return LHASH_SHA384;
    case HMAC_HASH_SHA512:
        return LHASH_SHA512;
    default:
        return NULL;
    }
}

/* out = Hash(a || b) for the OAEP hash ids. */
static uint32_t hash_two(int32_t id, const uint8_t* a, int32_t a_len, const uint8_t* b, int32_t b_len,
                         uint8_t* out)
{
    uint32_t rc;
    if (id == HMAC_HASH_SHA1) {
        sha1_ctx* s = sha_1_alloc();
        if (s == NULL) {
            return VESTRA_E_NO_MEMORY;
        }
        rc = sha_1_init(s);
        rc = rc ? rc : sha_1_update(s, a, a_len);
        rc = rc ? rc : sha_1_update(s, b, b_len);
        rc = rc ? rc : sha_1_dofinal(s, out);
        sha_1_free(s);
        return rc;
    }
    if (id == HMAC_HASH_SHA256) {
        sha256_ctx* s = sha_256_alloc();
        if (s == NULL) {
            return VESTRA_E_NO_MEMORY;
        }
        rc = sha_256_init(s);
        rc = rc ? rc : sha_256_update(s, a, a_len);
        rc = rc ? rc : sha_256_update(s, b, b_len);
        rc = rc ? rc : sha_256_dofinal(s, out);
        sha_256_free(s);
        return rc;
    }
    if (id == HMAC_HASH_SHA384 || id == HMAC_HASH_SHA512) {
        const int wide = id == HMAC_HASH_SHA512;
        sha512_ctx* s = wide ? sha_512_alloc() : sha_384_alloc();
        if (s == NULL) {
            return VESTRA_E_NO_MEMORY;
        }
        rc = wide ? sha_512_init(s) : sha_384_init(s);
        rc = rc ? rc : (wide ? sha_512_update(s, a, a_len) : sha_384_update(s, a, a_len));
        rc = rc ? rc : (wide ? sha_512_update(s, b, b_len) : sha_384_update(s, b, b_len));
        rc = rc ? rc : (wide ? sha_512_dofinal(s, out) : sha_384_dofinal(s, out));
        wide ? sha_512_free(s) : sha_384_free(s);
        return rc;
    }
    return VESTRA_E_ALG;
}

uint32_t mgf(int32_t hash_id, const uint8_t* seed, int32_t seed_len, uint8_t* out, int32_t length)
{
    const int32_t h = get_hash_len(hash_id);
    if (h == 0) {
        return VESTRA_E_ALG;
    }
    memset(out, 0, (size_t)length);
    uint8_t block[64];
    for (uint32_t c = 0, done = 0; done < (uint32_t)length; ++c) {
        const uint8_t counter[4] = {(uint8_t)(c >> 24), (uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c};
        uint32_t rc = hash_two(hash_id, seed, seed_len, counter, 4, block);
        if (rc != VESTRA_OK) {
            secure_set(block, 0, sizeof(block));
            return rc;
        }
        const uint32_t n = (uint32_t)length - done < (uint32_t)h ? (uint32_t)length - done : (uint32_t)h;
        memcpy(out + done, block, n);
        done += n;
    }
    secure_set(block, 0, sizeof(block));
    return VESTRA_OK;
}

/* ---- State ---------------------------------------------------------------------------------- */

static void free_integers(rsa_state* s)
{
    mpi_free(&s->N);
    mpi_free(&s->E);
    mpi_free(&s->D);
    mpi_free(&s->RR);
}

static void init_integers(rsa_state* s)
{
    mpi_init(&s->N);
    mpi_init(&s->E);
    mpi_init(&s->D);
    mpi_init(&s->RR);
}

rsa_state* _rsa_alloc(void)
{
    rsa_state* s = calloc(1, sizeof(*s));
    if (s == NULL) {
        return NULL;
    }
    s->magic = RSA_MAGIC;
    init_integers(s);
    return s;
}

void _rsa_free(rsa_state* state)
{
    if (state == NULL || state->magic != RSA_MAGIC) {
        return;
    }
    free_integers(state);
    secure_set(state, 0, sizeof(*state));
    free(state);
}

/* Releases everything and leaves a zeroed, uninitialised state that keeps its magic. */
static void clear_state(rsa_state* s)
{
    free_integers(s);
    secure_set(s, 0, sizeof(*s));
    s->magic = RSA_MAGIC;
    init_integers(s);
}

static uint32_t limbs_of(size_t bytes)
{
    return (uint32_t)((bytes + 7) / 8);
}

uint32_t _rsa_init(rsa_state* state, int32_t bits, uint32_t e, const uint8_t* d, const uint8_t* n)
{
    if (state == NULL || state->magic != RSA_MAGIC) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (e < 3 || n == NULL || bits < 128 || bits > RSA_MAX_BYTES * 8) {
        return VESTRA_E_RSA_RANGE;
    }
    clear_state(state);
    state->bits = bits;
    state->k = (bits + 7) / 8;
    const size_t k = (size_t)state->k;
    int ret = mpi_read_binary(&state->N, n, k);
    if (ret == 0 && mpi_msb(&state->N) != (size_t)bits) {
        clear_state(state);
        return VESTRA_E_PARAM;
    }
    ret = ret ? ret : mpi_lset(&state->E, (int64_t)e);
    ret = ret ? ret : (d != NULL ? mpi_read_binary(&state->D, d, k) : 0);
    if (ret != 0) {
        clear_state(state);
        return (uint32_t)ret;
    }
    state->e = e;
    uint64_t limbs[MONT_MAX_LIMBS];
    mont_from_bytes(limbs, limbs_of(k), n, k);
    if (mont_setup(&state->mn, limbs, limbs_of(k), 0) != 0) {
        state->mn.n = 0; /* even: every operation fails as the bignum module's exponentiation did */
    }
    state->initialised = 1;
    return VESTRA_OK;
}

/* ---- Chinese remaindering --------------------------------------------------------------------- */

/* The big-endian bytes of x as limbs (the value must fit). */
static int mpi_to_limbs(const mpi* x, uint64_t* out, uint32_t n)
{
    uint8_t buf[RSA_MAX_BYTES];
    const int ret = mpi_write_binary(x, buf, (size_t)n * 8);
    if (ret == 0) {
        mont_from_bytes(out, n, buf, (size_t)n * 8);
    }
    secure_set(buf, 0, sizeof(buf));
    return ret;
}

/* a b mod m == 1 */
static int is_inverse(const mpi* a, const mpi* b, const mpi* m, int* ok)
{
    mpi t;
    mpi_init(&t);
    int ret = mpi_mul_mpi(&t, a, b);
    ret = ret ? ret : mpi_mod_mpi(&t, &t, m);
    *ok = ret == 0 && mpi_cmp_int(&t, 1) == 0;
    mpi_free(&t);
    return ret;
}

uint32_t _rsa_set_crt(rsa_state* state, const uint8_t* p, const uint8_t* q, const uint8_t* dp,
                      const uint8_t* dq, const uint8_t* qinv, int32_t len)
{
    if (state == NULL || state->magic != RSA_MAGIC) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (state->initialised != 1 || p == NULL || q == NULL || len <= 0 || len > state->k) {
        return VESTRA_E_RSA_RANGE;
    }
    if ((dp == NULL || dq == NULL || qinv == NULL) && mpi_cmp_int(&state->D, 0) == 0) {
        return VESTRA_E_RSA_RANGE;
    }
    mpi P, Q, DP, DQ, QI, P1, Q1, T;
    mpi* all[] = {&P, &Q, &DP, &DQ, &QI, &P1, &Q1, &T};
    for (size_t i = 0; i < sizeof(all) / sizeof(all[0]); ++i) {
        mpi_init(all[i]);
    }
    const size_t l = (size_t)len;
    int ok = 1, ok2 = 1, ok3 = 1;
    int ret = mpi_read_binary(&P, p, l);
    ret = ret ? ret : mpi_read_binary(&Q, q, l);
    ret = ret ? ret : mpi_mul_mpi(&T, &P, &Q);
    if (ret == 0 && (mpi_cmp_mpi(&T, &state->N) != 0 || mpi_cmp_int(&P, 1) <= 0 || mpi_cmp_int(&Q, 1) <= 0)) {
        ok = 0;
    }
    ret = ret ? ret : mpi_copy(&P1, &P);
    ret = ret ? ret : mpi_sub_int(&P1, &P1, 1);
    ret = ret ? ret : mpi_copy(&Q1, &Q);
    ret = ret ? ret : mpi_sub_int(&Q1, &Q1, 1);
    ret = ret ? ret : (dp != NULL ? mpi_read_binary(&DP, dp, l) : mpi_mod_mpi(&DP, &state->D, &P1));
    ret = ret ? ret : (dq != NULL ? mpi_read_binary(&DQ, dq, l) : mpi_mod_mpi(&DQ, &state->D, &Q1));
    ret = ret ? ret : (qinv != NULL ? mpi_read_binary(&QI, qinv, l) : ok ? mpi_inv_mod(&QI, &Q, &P) : 0);
    if (ret == 0 && ok &&
        (mpi_cmp_mpi(&DP, &P1) >= 0 || mpi_cmp_mpi(&DQ, &Q1) >= 0 || mpi_cmp_mpi(&QI, &P) >= 0)) {
        ok = 0;
    }
    ret = ret ? ret : (ok ? is_inverse(&DP, &state->E, &P1, &ok) : 0);
    ret = ret ? ret : (ok ? is_inverse(&DQ, &state->E, &Q1, &ok2) : 0);
    ret = ret ? ret : (ok ? is_inverse(&QI, &Q, &P, &ok3) : 0);
    /* No inverse of q mod p: not a key either. */
    uint32_t rc = ret == MPI_ERR_NOT_ACCEPTABLE ? VESTRA_E_PARAM
                  : ret != 0                    ? (uint32_t)ret
                  : (ok && ok2 && ok3)          ? VESTRA_OK
                                                : VESTRA_E_PARAM;

    const uint32_t half = limbs_of((mpi_msb(&P) + 7) / 8);
    if (rc == VESTRA_OK && half == limbs_of((mpi_msb(&Q) + 7) / 8) && 2 * half >= state->mn.n &&
        state->mn.n != 0) {
        uint64_t limbs[MONT_MAX_LIMBS / 2];
        state->crt = 0; /* set again once every value is in place */
        ret = mpi_to_limbs(&P, limbs, half);
        if (ret == 0 && mont_setup(&state->mp, limbs, half, 1) == 0) {
            ret = mpi_to_limbs(&Q, limbs, half);
        }
        if (ret == 0 && mont_setup(&state->mq, limbs, half, 1) == 0) {
            ret = mpi_to_limbs(&DP, state->dp, half);
            ret = ret ? ret : mpi_to_limbs(&DQ, state->dq, half);
            ret = ret ? ret : mpi_to_limbs(&QI, state->qinv, half);
        }
        if (ret == 0) {
            mont_sqr(&state->mp, state->rrr_p, state->mp.rr); /* R^4 / R */
            mont_sqr(&state->mq, state->rrr_q, state->mq.rr);
            state->half = half;
            state->crt = 1;
        } else {
            rc = (uint32_t)ret;
        }
        secure_set(limbs, 0, sizeof(limbs));
    }
    for (size_t i = 0; i < sizeof(all) / sizeof(all[0]); ++i) {
        mpi_free(all[i]);
    }
    return rc;
}

/* ---- Raw operations ------------------------------------------------------------------------- */

/* X from k bytes; VESTRA_E_RSA_RANGE when X >= N. */
static uint32_t load_input(const rsa_state* s, const uint8_t* in, uint64_t* x)
{
    const uint32_t n = s->mn.n;
    mont_from_bytes(x, n, in, (size_t)s->k);
    return mont_less(x, s->mn.m, n) != 0 ? VESTRA_OK : VESTRA_E_RSA_RANGE;
}

uint32_t rsa_public(rsa_state* state, const uint8_t* in, uint8_t* out)
{
    if (state->mn.n == 0) {
        /* No key, or an even modulus. */
        return state->k == 0 ? VESTRA_E_RSA_RANGE : VESTRA_E_RSA_MPI_PUBLIC + (uint32_t)MPI_ERR_BAD_INPUT;
    }
    uint64_t x[MONT_MAX_LIMBS], y[MONT_MAX_LIMBS];
    const uint32_t rc = load_input(state, in, x);
    if (rc != VESTRA_OK) {
        return rc;
    }
    mont_exp_public(&state->mn, y, x, state->e);
    mont_to_bytes(y, state->mn.n, out, (size_t)state->k);
    return VESTRA_OK;
}

static int random_bytes(uint8_t* buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        const ssize_t n = getrandom(buf + got, len - got, 0);
        if (n <= 0) {
            return MPI_ERR_NOT_ACCEPTABLE;
        }
        got += (size_t)n;
    }
    return 0;
}

/* e' = e + r (m - 1) for a random 64-bit r, below 2^(64 half + 65) (half + 2 limbs): the same
 * exponent modulo the group order. */
static int blind_exponent(const uint64_t* e, const uint64_t* m, uint32_t half, uint64_t* out)
{
    uint64_t r = 0;
    const int ret = random_bytes((uint8_t*)&r, sizeof(r));
    typedef unsigned __int128 u128;
    u128 carry = 0;
    for (uint32_t j = 0; j < half; ++j) {
        const uint64_t mj = j == 0 ? m[0] - 1 : m[j]; /* m is odd: m - 1 only clears bit 0 */
        carry += (u128)mj * r + e[j];
        out[j] = (uint64_t)carry;
        carry >>= 64;
    }
    out[half] = (uint64_t)carry;
    out[half + 1] = (uint64_t)(carry >> 64);
    return ret;
}

/* x (mn.n limbs) mod the prime of ctx: times R (its Montgomery domain) with rrr = R^3, plain with
 * rrr = R^2. */
static void to_half(const mont_ctx* ctx, const uint64_t* rrr, const uint64_t* x, uint32_t n, uint64_t* out)
{
    uint64_t wide[MONT_MAX_LIMBS];
    memset(wide, 0, sizeof(wide));
    memcpy(wide, x, (size_t)n * sizeof(uint64_t));
    mont_reduce(ctx, out, wide);  /* x / R */
    mont_mul(ctx, out, out, rrr); /* x R */
    secure_set(wide, 0, sizeof(wide));
}

/* y = x^D mod N over p and q (Garner), checked with E. */
static uint32_t private_crt(rsa_state* s, const uint64_t* x, uint64_t* y)
{
    const uint32_t h = s->half, n = s->mn.n;
    uint64_t xp[MONT_MAX_LIMBS / 2], xq[MONT_MAX_LIMBS / 2], ep[MONT_MAX_LIMBS / 2 + 2],
        eq[MONT_MAX_LIMBS / 2 + 2];
    uint64_t t[MONT_MAX_LIMBS], check[MONT_MAX_LIMBS];
    const uint64_t one[MONT_MAX_LIMBS / 2] = {1};
    int ret = blind_exponent(s->dp, s->mp.m, h, ep);
    ret = ret ? ret : blind_exponent(s->dq, s->mq.m, h, eq);
    uint32_t rc = ret ? VESTRA_E_RSA_MPI_PRIVATE + (uint32_t)ret : VESTRA_OK;
    if (rc == VESTRA_OK) {
        if (h == 16 && rsa_ifma_usable()) {
            /* Both halves at once on the 52-bit multiply-add, plain values in and out. */
            to_half(&s->mp, s->mp.rr, x, n, xp);
            to_half(&s->mq, s->mq.rr, x, n, xq);
            rsa_ifma_exp2_1024(&s->mp, xp, xp, ep, &s->mq, xq, xq, eq, 64 * h + 65);
            mont_mul(&s->mp, xp, xp, s->mp.rr); /* y_p R */
        } else {
            to_half(&s->mp, s->rrr_p, x, n, xp);
            to_half(&s->mq, s->rrr_q, x, n, xq);
            mont_exp_secret(&s->mp, xp, xp, ep, 64 * h + 65);
            mont_exp_secret(&s->mq, xq, xq, eq, 64 * h + 65);
            mont_mul(&s->mq, xq, xq, one); /* y_q, plain */
        }
        to_half(&s->mp, s->rrr_p, xq, h, t);
        mont_sub_mod(&s->mp, xp, xp, t);   /* (y_p - y_q) R mod p */
        mont_mul(&s->mp, xp, xp, s->qinv); /* h = (y_p - y_q) qInv mod p */
        /* y = y_q + h q */
        typedef unsigned __int128 u128;
        memset(t, 0, sizeof(t));
        memcpy(t, xq, (size_t)h * sizeof(uint64_t));
        for (uint32_t i = 0; i < h; ++i) {
            u128 carry = 0;
            for (uint32_t j = 0; j < h; ++j) {
                carry += (u128)xp[i] * s->mq.m[j] + t[i + j];
                t[i + j] = (uint64_t)carry;
                carry >>= 64;
            }
            t[i + h] = (uint64_t)carry; /* not written before this row */
        }
        /* A fault anywhere above shows here: y^E must give x back. */
        uint64_t high = 0;
        for (uint32_t j = n; j < 2 * h; ++j) {
            high |= t[j];
        }
        mont_exp_public(&s->mn, check, t, s->e);
        uint64_t diff = high;
        for (uint32_t j = 0; j < n; ++j) {
            diff |= check[j] ^ x[j];
        }
        if (diff != 0) {
            rc = RSA_E_CRT_CHECK;
        } else {
            memcpy(y, t, (size_t)n * sizeof(uint64_t));
        }
    }
    secure_set(xp, 0, sizeof(xp));
    secure_set(xq, 0, sizeof(xq));
    secure_set(ep, 0, sizeof(ep));
    secure_set(eq, 0, sizeof(eq));
    secure_set(t, 0, sizeof(t));
    return rc;
}

/* A random r in [2, N) with an inverse mod N, from the system generator. */
static int blinding_factor(const rsa_state* s, mpi* r, mpi* r_inv)
{
    uint8_t buf[RSA_MAX_BYTES];
    const size_t k = (size_t)s->k;
    int ret = MPI_ERR_NOT_ACCEPTABLE;
    for (int attempt = 0; attempt < 16 && ret == MPI_ERR_NOT_ACCEPTABLE; ++attempt) {
        if (random_bytes(buf, k) != 0) {
            secure_set(buf, 0, sizeof(buf));
            return MPI_ERR_NOT_ACCEPTABLE;
        }
        ret = mpi_read_binary(r, buf, k);
        ret = ret ? ret : mpi_mod_mpi(r, r, &s->N);
        if (ret == 0 && mpi_cmp_int(r, 1) <= 0) {
            ret = MPI_ERR_NOT_ACCEPTABLE;
            continue;
        }
        ret = ret ? ret : mpi_inv_mod(r_inv, r, &s->N);
    }
    secure_set(buf, 0, sizeof(buf));
    return ret;
}

/* a b mod N for plain a, b < N. */
static void mul_mod_n(const rsa_state* s, uint64_t* r, const uint64_t* a, const uint64_t* b)
{
    mont_mul(&s->mn, r, a, b);        /* a b / R */
    mont_mul(&s->mn, r, r, s->mn.rr); /* a b */
}

/* y = x^D mod N with D alone: base blinding, (X r^E)^D r^-1 = X^D mod N, with a fresh r per call. */
static uint32_t private_plain(rsa_state* s, const uint64_t* x, uint64_t* y)
{
    const uint32_t n = s->mn.n;
    mpi r, r_inv;
    mpi_init(&r);
    mpi_init(&r_inv);
    uint64_t rl[MONT_MAX_LIMBS], ril[MONT_MAX_LIMBS], d[MONT_MAX_LIMBS], t[MONT_MAX_LIMBS];
    int ret = blinding_factor(s, &r, &r_inv);
    ret = ret ? ret : mpi_to_limbs(&r, rl, n);
    ret = ret ? ret : mpi_to_limbs(&r_inv, ril, n);
    ret = ret ? ret : mpi_to_limbs(&s->D, d, n);
    if (ret == 0) {
        if (!s->mn.rr_ready) {
            mont_compute_rr(&s->mn);
        }
        const uint32_t d_bits = (uint32_t)mpi_msb(&s->D);
        mont_exp_public(&s->mn, t, rl, s->e);
        mul_mod_n(s, t, t, x);            /* X r^E */
        mont_mul(&s->mn, t, t, s->mn.rr); /* in the domain */
        if (d_bits == 0) {
            const uint64_t one[MONT_MAX_LIMBS] = {1};
            mont_mul(&s->mn, t, s->mn.rr, one); /* X^0 = 1 */
        } else {
            mont_exp_secret(&s->mn, t, t, d, d_bits);
        }
        mont_mul(&s->mn, y, t, ril); /* leaves the domain with r^-1 */
    }
    mpi_free(&r);
    mpi_free(&r_inv);
    secure_set(rl, 0, sizeof(rl));
    secure_set(ril, 0, sizeof(ril));
    secure_set(d, 0, sizeof(d));
    secure_set(t, 0, sizeof(t));
    return ret ? VESTRA_E_RSA_MPI_PRIVATE + (uint32_t)ret : VESTRA_OK;
}

uint32_t rsa_private(rsa_state* state, const uint8_t* in, uint8_t* out)
{
    if (state->mn.n == 0) {
        return state->k == 0 ? VESTRA_E_RSA_RANGE : VESTRA_E_RSA_MPI_PRIVATE + (uint32_t)MPI_ERR_BAD_INPUT;
    }
    uint64_t x[MONT_MAX_LIMBS], y[MONT_MAX_LIMBS];
    uint32_t rc = load_input(state, in, x);
    if (rc == VESTRA_OK) {
        rc = state->crt ? private_crt(state, x, y) : private_plain(state, x, y);
    }
    if (rc == VESTRA_OK) {
        mont_to_bytes(y, state->mn.n, out, (size_t)state->k);
    }
    secure_set(x, 0, sizeof(x));
    secure_set(y, 0, sizeof(y));
    return rc;
}

/* ---- Constant-time helpers: masks are 0 or 0xFFFFFFFF ---------------------------------------- */

static uint32_t ct_is_zero(uint32_t x)
{
    return (uint32_t)0 - (((x | ((uint32_t)0 - x)) >> 31) ^ 1u);
}

static uint32_t ct_eq(uint32_t a, uint32_t b)
{
    return ct_is_zero(a ^ b);
}

/* a < b for values below 2^31. */
static uint32_t ct_lt(uint32_t a, uint32_t b)
{
    return (uint32_t)0 - ((a - b) >> 31);
}

static uint32_t ct_select(uint32_t mask, uint32_t a, uint32_t b)
{
    return (mask & a) | (~mask & b);
}

/* ---- PKCS#1 v1.5 decryption ------------------------------------------------------------------- */

uint32_t rsa_pkcs1_v15_decrypt(rsa_state* state, const uint8_t* in, uint8_t* out, int32_t* len)
{
    const int32_t k = state->k;
    if (k < 16 || k > RSA_MAX_BYTES) {
        return VESTRA_E_RSA_RANGE;
    }
    uint8_t em[RSA_MAX_BYTES];
    uint32_t rc = rsa_private(state, in, em);
    if (rc != VESTRA_OK) {
        return rc;
    }
    /* EM = 00 02 PS 00 M with at least 8 non-zero PS bytes and a non-empty M. */
    uint32_t bad = ~ct_is_zero(em[0]) | ~ct_eq(em[1], 2);
    uint32_t found = 0;
    uint32_t sep = 0;
    for (int32_t i = 2; i < k; ++i) {
        const uint32_t first = ct_is_zero(em[i]) & ~found;
        sep = ct_select(first, (uint32_t)i, sep);
        found |= first;
    }
    bad |= ~found;
    bad |= ct_lt(sep, 10);
    bad |= ct_eq(sep, (uint32_t)(k - 1));
    if (bad != 0) {
        secure_set(em, 0, sizeof(em));
        return VESTRA_E_RSA_PADDING;
    }
    const int32_t mlen = k - (int32_t)sep - 1;
    if (len == NULL || out == NULL || mlen > *len) {
        rc = VESTRA_E_BUFFER;
    } else {
        memcpy(out, em + sep + 1, (size_t)mlen);
        *len = mlen;
    }
    secure_set(em, 0, sizeof(em));
    return rc;
}

uint32_t _rsa_pkcs1_decrypt(rsa_state* state, const uint8_t* in, uint8_t* out, int32_t* len)
{
    if (state == NULL || state->magic != RSA_MAGIC) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    return rsa_pkcs1_v15_decrypt(state, in, out, len);
}

/* ---- OAEP decryption ------------------------------------------------------------------------- */

uint32_t _rsa_decrypt_oaep(rsa_state* state, int32_t hash_id, const uint8_t* in, uint8_t* out, int32_t* len)
{
    const int32_t h = get_hash_len(hash_id);
    if (h == 0) {
        return VESTRA_E_RSA_RANGE;
    }
    const int32_t k = state->k;
    if (k < 2 * h + 2) {
        return VESTRA_E_BLOCK_LENGTH;
    }
    if (k > RSA_MAX_BYTES) {
        return VESTRA_E_RSA_RANGE;
    }
    uint8_t em[RSA_MAX_BYTES];
    uint8_t seed[64];
    uint8_t db[RSA_MAX_BYTES];
    uint32_t rc = rsa_private(state, in, em);
    const int32_t db_len = k - h - 1;
    rc = rc ? rc : mgf(hash_id, em + 1 + h, db_len, seed, h);
    if (rc == VESTRA_OK) {
        for (int32_t i = 0; i < h; ++i) {
            seed[i] ^= em[1 + i];
        }
        rc = mgf(hash_id, seed, h, db, db_len);
    }
    if (rc != VESTRA_OK) {
        secure_set(em, 0, sizeof(em));
        secure_set(seed, 0, sizeof(seed));
        secure_set(db, 0, sizeof(db));
        return rc;
    }
    for (int32_t i = 0; i < db_len; ++i) {
        db[i] ^= em[1 + h + i];
    }
    /* DB = lHash || 00..00 || 01 || M, every check without an early exit. */
    uint32_t bad = ~ct_is_zero(em[0]);
    const uint8_t* lhash = oaep_get_lhash(hash_id);
    uint32_t diff = 0;
    for (int32_t i = 0; i < h; ++i) {
        diff |= (uint32_t)(db[i] ^ lhash[i]);
    }
    bad |= ~ct_is_zero(diff);
    uint32_t found = 0;
    uint32_t sep = 0;
    for (int32_t i = h; i < db_len; ++i) {
        const uint32_t zero = ct_is_zero(db[i]);
        const uint32_t one = ct_eq(db[i], 1);
        sep = ct_select(one & ~found, (uint32_t)i, sep);
        bad |= ~found & ~zero & ~one;
        found |= one;
    }
    bad |= ~found;
    if (bad != 0) {
        rc = VESTRA_E_RSA_RANGE;
    } else {
        const int32_t mlen = db_len - (int32_t)sep - 1;
        if (len == NULL || out == NULL || mlen > *len) {
            if (len != NULL) {
                *len = mlen;
            }
            rc = VESTRA_E_BUFFER;
        } else {
            memcpy(out, db + sep + 1, (size_t)mlen);
            *len = mlen;
        }
    }
    secure_set(em, 0, sizeof(em));
    secure_set(seed, 0, sizeof(seed));
    secure_set(db, 0, sizeof(db));
    return rc;
}

/* ---- PKCS#1 v1.5 signatures -------------------------------------------------------------------- */

uint32_t rsa_pkcs1_v15_verify(rsa_state* state, int32_t hash_id, const uint8_t* hash, int32_t hash_len,
                              const uint8_t* sig)
{
    const int32_t k = state->k;
    if (k < 16 || k > RSA_MAX_BYTES) {
        return VESTRA_E_RSA_RANGE;
    }
    uint8_t em[RSA_MAX_BYTES];
    uint32_t rc = rsa_public(state, sig, em);
    if (rc != VESTRA_OK) {
        return rc;
    }
    if (em[0] != 0x00 || em[1] != 0x01) {
        return VESTRA_E_RSA_PADDING;
    }
    int32_t i = 2;
    while (i < k && em[i] == 0xff) {
        ++i;
    }
    if (i >= k || em[i] != 0x00) {
        return VESTRA_E_RSA_PADDING;
    }
    const uint8_t* t = em + i + 1;
    const int32_t t_len = k - i - 1;

    uint8_t expected[DI_SHA2_PREFIX + 64];
    int32_t prefix_len = 0;
    const int32_t h = digest_info_hash_len(hash_id);
    if (hash_id == HMAC_HASH_SHA1 && (t_len == 33 || t_len == 35)) {
        prefix_len = t_len - h;
        memcpy(expected, t_len == 33 ? DI_SHA1_SHORT : DI_SHA1, (size_t)prefix_len);
    } else if (hash_id >= HMAC_HASH_SHA224 && hash_id <= HMAC_HASH_SHA512 && t_len == DI_SHA2_PREFIX + h &&
               t[14] == sha2_arc(hash_id)) {
        prefix_len = DI_SHA2_PREFIX;
        sha2_prefix(h, sha2_arc(hash_id), expected);
    }
    if (prefix_len != 0) {
        /* A hash of another length cannot be the one signed. */
        if (hash == NULL || hash_len != h) {
            return VESTRA_E_SIGNATURE;
        }
        memcpy(expected + prefix_len, hash, (size_t)h);
        return memcmp(expected, t, (size_t)t_len) == 0 ? VESTRA_OK : VESTRA_E_SIGNATURE;
    }
    if (hash_id == 0 && t_len == hash_len) {
        return t_len == 0 || memcmp(t, hash, (size_t)t_len) == 0 ? VESTRA_OK : VESTRA_E_SIGNATURE;
    }
    return VESTRA_E_RSA_PADDING;
}

uint32_t _rsa_pkcs1_verify(rsa_state* state, int32_t hash_id, const uint8_t* hash, int32_t hash_len,
                           const uint8_t* sig)
{
    if (state == NULL || state->magic != RSA_MAGIC) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    return rsa_pkcs1_v15_verify(state, hash_id, hash, hash_len, sig);
}

uint32_t _rsa_pkcs1_v15_sign(rsa_state* state, int32_t hash_id, const uint8_t* hash, int32_t hash_len,
                             uint8_t* out)
{
    const int32_t k = state->k;
    if (k < 16 || k > RSA_MAX_BYTES || hash == NULL || hash_len < 0) {
        return VESTRA_E_RSA_RANGE;
    }
    uint8_t t[DI_SHA2_PREFIX + 64];
    int32_t t_len;
    const uint8_t* body = hash;
    if (hash_id == 0) {
        t_len = hash_len;
    } else {
        const int32_t h = digest_info_hash_len(hash_id);
        if (h == 0 || hash_len != h) {
            return VESTRA_E_RSA_RANGE;
        }
        int32_t prefix_len;
        if (hash_id == HMAC_HASH_SHA1) {
            prefix_len = (int32_t)sizeof(DI_SHA1);
            memcpy(t, DI_SHA1, sizeof(DI_SHA1));
        } else {
            prefix_len = DI_SHA2_PREFIX;
            sha2_prefix(h, sha2_arc(hash_id), t);
        }
        memcpy(t + prefix_len, hash, (size_t)h);
        t_len = prefix_len + h;
        body = t;
    }
    const int32_t ps = k - 3 - t_len;
    if (ps < 8) {
        return VESTRA_E_RSA_RANGE;
    }
    uint8_t em[RSA_MAX_BYTES];
    em[0] = 0x00;
    em[1] = 0x01;
    memset(em + 2, 0xff, (size_t)ps);
    em[2 + ps] = 0x00;
    memcpy(em + 3 + ps, body, (size_t)t_len);
    const uint32_t rc = rsa_private(state, em, out);
    secure_set(em, 0, sizeof(em));
    return rc;
}

uint32_t _rsa_pkcs1_sign(rsa_state* state, int32_t hash_id, const uint8_t* hash, int32_t hash_len,
                         uint8_t* out)
{
    if (state == NULL || state->magic != RSA_MAGIC) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    return _rsa_pkcs1_v15_sign(state, hash_id, hash, hash_len, out);
}
