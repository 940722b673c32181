/* Known-answer self-tests. */
#include "module/crypto/selftest.h"

#include <string.h>

#include "module/crypto/aes.h"
#include "module/crypto/des.h"
#include "module/crypto/ecdsa_keys.h"
#include "module/crypto/ecdsa_params.h"
#include "module/crypto/ecdsa_verify.h"
#include "module/crypto/gost28147.h"
#include "module/crypto/gost3410ec_2012_verify.h"
#include "module/crypto/gost3410ec_params.h"
#include "module/crypto/gost3410ec_verify.h"
#include "module/crypto/gost3411.h"
#include "module/crypto/gost3411_2012.h"
#include "module/crypto/gost3412_128.h"
#include "module/crypto/sha.h"
#include "module/crypto/sha3.h"
#include "module/crypto/vestra_api.h"
#include "pki/gostcore/gost_sboxes.h"

/* Value for a wrong result; per the header, a test returns 1 for a mismatched output and a library
   status for any other failure. */
#define FAILED 1u

/* Yields VESTRA_OK on a byte-exact match and FAILED otherwise. A pass is zero, so callers OR
   several results with bitwise |. That operator does not short-circuit, so every buffer is
   compared, and any mismatch leaves the combined value non-zero. */
static uint32_t compare(const uint8_t* a, const uint8_t* b, size_t n)
{
    return memcmp(a, b, n) == 0 ? VESTRA_OK : FAILED;
}

/* ---- 1: GOST 28147-89 ECB; values from libgcrypt with S-box set 1 (1.2.643.2.2.30.0) -------- */
static const uint8_t GOST28147_KEY1[32] = {0x03, 0x14, 0x25, 0x36, 0x47, 0x58, 0x69, 0x7a, 0x8b, 0x9c, 0xad,
                                           0xbe, 0xcf, 0xe0, 0xf1, 0x02, 0x13, 0x24, 0x35, 0x46, 0x57, 0x68,
                                           0x79, 0x8a, 0x9b, 0xac, 0xbd, 0xce, 0xdf, 0xf0, 0x01, 0x12};
/* Used only for the single-block decryption run, so each S-box set is exercised under two
   different key schedules. */
static const uint8_t GOST28147_KEY2[32] = {0xf0, 0xe9, 0xe2, 0xdb, 0xd4, 0xcd, 0xc6, 0xbf, 0xb8, 0xb1, 0xaa,
                                           0xa3, 0x9c, 0x95, 0x8e, 0x87, 0x80, 0x79, 0x72, 0x6b, 0x64, 0x5d,
                                           0x56, 0x4f, 0x48, 0x41, 0x3a, 0x33, 0x2c, 0x25, 0x1e, 0x17};
/* Three 8-byte blocks encrypted under KEY1 in one call; GOST28147_CIPHER holds the expected output
   of that whole run. */
static const uint8_t GOST28147_PLAIN[24] = {0x01, 0x0a, 0x13, 0x1c, 0x25, 0x2e, 0x37, 0x40,
                                            0x49, 0x52, 0x5b, 0x64, 0x6d, 0x76, 0x7f, 0x88,
                                            0x91, 0x9a, 0xa3, 0xac, 0xb5, 0xbe, 0xc7, 0xd0};
static const uint8_t GOST28147_CIPHER[24] = {0x8e, 0xe6, 0xa1, 0x3d, 0xe7, 0x7e, 0xd1, 0x52,
                                             0xa7, 0xee, 0x44, 0xb4, 0x5e, 0x2c, 0x14, 0x83,
                                             0xc8, 0x85, 0x10, 0xa3, 0xdb, 0x3b, 0x31, 0x1e};
/* One block decrypted under KEY2; GOST28147_DECRYPTED is the expected result. */
static const uint8_t GOST28147_BLOCK[8] = {0xa0, 0xa5, 0xaa, 0xaf, 0xb4, 0xb9, 0xbe, 0xc3};
static const uint8_t GOST28147_DECRYPTED[8] = {0xd7, 0xc8, 0xa3, 0xe5, 0xc9, 0x8b, 0x31, 0x03};

/* Runs one ECB pass in place, with data as both input and output, on a freshly allocated state.
   The state is freed whatever init or crypt returned. The callers' expected outputs show direction
   0 encrypting and 1 decrypting. The result is VESTRA_E_NO_MEMORY when allocation fails, else the
   first failing status. */
static uint32_t ecb28147(const uint8_t* sbox, int32_t direction, const uint8_t* key, uint8_t* data,
                         uint32_t length)
{
    gost28147_ecb_state* state = gost28147_ecb_alloc();
    if (state == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    /* crypt is skipped when init fails, so rc carries init's status out. */
    uint32_t rc = gost28147_ecb_init(state, sbox, direction, key);
    if (rc == VESTRA_OK) {
        rc = gost28147_ecb_crypt(state, data, data, length);
    }
    gost28147_ecb_free(state);
    return rc;
}

/* Encrypts the 24-byte plaintext under KEY1 and decrypts the 8-byte block under KEY2, both with
   the given S-box set. A status error is returned as is. The buffers are compared only after both
   calls succeed, and the result is FAILED if either one differs. */
uint32_t selftest_gost28147_sbox(const uint8_t* sbox)
{
    uint8_t blocks[24], block[8];
    /* Local copies are needed because the constant tables are read-only and ecb28147 overwrites
       its buffer. */
    memcpy(blocks, GOST28147_PLAIN, sizeof(blocks));
    memcpy(block, GOST28147_BLOCK, sizeof(block));
    uint32_t rc = ecb28147(sbox, 0, GOST28147_KEY1, blocks, 24);
    if (rc == VESTRA_OK) {
        rc = ecb28147(sbox, 1, GOST28147_KEY2, block, 8);
    }
    if (rc == VESTRA_OK) {
        rc = compare(blocks, GOST28147_CIPHER, 24) | compare(block, GOST28147_DECRYPTED, 8);
    }
    return rc;
}

uint32_t selftest_gost28147(void)
{
    /* Test 1 proper uses the first default set, the set the known values belong to. */
    return selftest_gost28147_sbox(SBOXS_DEFAULT_1);
}

/* ---- 2: Kuznyechik, GOST R 34.12-2015 A.1 ------------------------------------------------------ */
uint32_t selftest_gost3412(void)
{
    static const uint8_t KEY[32] = {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00, 0x11, 0x22,
                                    0x33, 0x44, 0x55, 0x66, 0x77, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54,
                                    0x32, 0x10, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    static const uint8_t PLAIN[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x00,
                                      0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88};
    static const uint8_t CIPHER[16] = {0x7f, 0x67, 0x9d, 0x90, 0xbe, 0xbc, 0x24, 0x30,
                                       0x5a, 0x46, 0x8d, 0x42, 0xb9, 0xd4, 0xed, 0xcd};
    uint8_t out[16], back[16];
    /* One object serves both directions. init is called again with direction 1 after encrypting,
       so the second init must fully replace the first key schedule for back to match PLAIN. */
    gost3412_128_ecb* obj = gost3412_128_ecb_alloc();
    if (obj == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    uint32_t rc = gost3412_128_ecb_init(obj, 0, KEY);
    if (rc == VESTRA_OK) {
        rc = gost3412_128_ecb_crypt(obj, PLAIN, out, 16);
    }
    if (rc == VESTRA_OK) {
        rc = gost3412_128_ecb_init(obj, 1, KEY);
    }
    if (rc == VESTRA_OK) {
        /* Decrypts the expected ciphertext rather than out, so a wrong encryption cannot hide a
           wrong decryption, or the reverse. */
        rc = gost3412_128_ecb_crypt(obj, CIPHER, back, 16);
    }
    gost3412_128_ecb_free(obj);
    /* A status error takes precedence. out and back are compared only when every call succeeded,
       since otherwise they may never have been written. */
    return rc != VESTRA_OK ? rc : compare(out, CIPHER, 16) | compare(back, PLAIN, 16);
}

/* ---- 3: AES-256 ECB, NIST SP 800-38A F.1.5 / F.1.6 --------------------------------------------- */
static const uint8_t SP800_38A_PLAIN[64] = {
    0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96, 0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a,
    0xae, 0x2d, 0x8a, 0x57, 0x1e, 0x03, 0xac, 0x9c, 0x9e, 0xb7, 0x6f, 0xac, 0x45, 0xaf, 0x8e, 0x51,
    0x30, 0xc8, 0x1c, 0x46, 0xa3, 0x5c, 0xe4, 0x11, 0xe5, 0xfb, 0xc1, 0x19, 0x1a, 0x0a, 0x52, 0xef,
    0xf6, 0x9f, 0x24, 0x45, 0xdf, 0x4f, 0x9b, 0x17, 0xad, 0x2b, 0x41, 0x7b, 0xe6, 0x6c, 0x37, 0x10};

/* Uses separate encryption and decryption states, initialised with the 32-byte key length and
   direction 0 or 1. Both free calls run on every path after the two allocations. */
uint32_t selftest_aes(void)
{
    static const uint8_t KEY[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                                    0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                                    0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
    static const uint8_t CIPHER[64] = {
        0xf3, 0xee, 0xd1, 0xbd, 0xb5, 0xd2, 0xa0, 0x3c, 0x06, 0x4b, 0x5a, 0x7e, 0x3d, 0xb1, 0x81, 0xf8,
        0x59, 0x1c, 0xcb, 0x10, 0xd4, 0x10, 0xed, 0x26, 0xdc, 0x5b, 0xa7, 0x4a, 0x31, 0x36, 0x28, 0x70,
        0xb6, 0xed, 0x21, 0xb9, 0x9c, 0xa6, 0xf4, 0xf9, 0xf1, 0x53, 0xe7, 0xb1, 0xbe, 0xaf, 0xed, 0x1d,
        0x23, 0x30, 0x4b, 0x7a, 0x39, 0xf9, 0xf3, 0xff, 0x06, 0x7d, 0x8d, 0x8f, 0x9e, 0x24, 0xec, 0xc7};
    uint8_t out[64], back[64];
    aes_state* enc = ecb_aes_alloc();
    aes_state* dec = ecb_aes_alloc();
    /* One status covers both allocations, so a single failure skips every init and crypt step
       below. */
    uint32_t rc = enc != NULL && dec != NULL ? VESTRA_OK : VESTRA_E_NO_MEMORY;
    if (rc == VESTRA_OK) {
        rc = ecb_aes_init(enc, KEY, 32, 0);
    }
    if (rc == VESTRA_OK) {
        rc = ecb_aes_crypt(enc, SP800_38A_PLAIN, out, 64);
    }
    if (rc == VESTRA_OK) {
        rc = ecb_aes_init(dec, KEY, 32, 1);
    }
    if (rc == VESTRA_OK) {
        rc = ecb_aes_crypt(dec, CIPHER, back, 64);
    }
    ecb_aes_free(enc);
    ecb_aes_free(dec);
    return rc != VESTRA_OK ? rc : compare(out, CIPHER, 64) | compare(back, SP800_38A_PLAIN, 64);
}

/* ---- 4: triple DES CBC: keys 0123456789abcdef / 23456789abcdef01 / 456789abcdef0123, the
 * SP 800-38A IV and first 24 plaintext bytes; ciphertext from OpenSSL's des-ede3-cbc --------------- */
uint32_t selftest_tdes(void)
{
    /* Three 8-byte keys back to back, in the order named in the section heading. */
    static const uint8_t KEY[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x23, 0x45, 0x67, 0x89,
                                    0xab, 0xcd, 0xef, 0x01, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23};
    static const uint8_t IV[8] = {0xf6, 0x9f, 0x24, 0x45, 0xdf, 0x4f, 0x9b, 0x17};
    static const uint8_t CIPHER[24] = {0x20, 0x79, 0xc3, 0xd5, 0x3a, 0xa7, 0x63, 0xe1,
                                       0x93, 0xb7, 0x9e, 0x25, 0x69, 0xab, 0x52, 0x62,
                                       0x51, 0x65, 0x70, 0x48, 0x1f, 0x25, 0xb5, 0x0f};
    uint8_t out[24], back[24];
    tdes_state* enc = tdes_cbc_alloc();
    tdes_state* dec = tdes_cbc_alloc();
    uint32_t rc = enc != NULL && dec != NULL ? VESTRA_OK : VESTRA_E_NO_MEMORY;
    if (rc == VESTRA_OK) {
        /* Both states start from the same IV, so decrypting CIPHER reproduces the whole CBC chain
           back to the plaintext. */
        rc = tdes_cbc_init(enc, IV, KEY, 0);
    }
    if (rc == VESTRA_OK) {
        /* Reads only the first 24 of the 64 plaintext bytes shared with the AES test, three DES
           blocks. */
        rc = tdes_cbc_crypt(enc, SP800_38A_PLAIN, out, 24);
    }
    if (rc == VESTRA_OK) {
        rc = tdes_cbc_init(dec, IV, KEY, 1);
    }
    if (rc == VESTRA_OK) {
        rc = tdes_cbc_crypt(dec, CIPHER, back, 24);
    }
    tdes_cbc_free(enc);
    tdes_cbc_free(dec);
    return rc != VESTRA_OK ? rc : compare(out, CIPHER, 24) | compare(back, SP800_38A_PLAIN, 24);
}

/* ---- 5: GOST R 34.11-94 with S-box set 1 and a non-zero start vector. No outside reference takes
 * a start vector: the result is this library's, taken once the hash had passed RFC 5831 and the
 * cross-checks against OpenSSL, libgcrypt and nettle. ---------------------------------------------- */
uint32_t selftest_gost3411_94(void)
{
    static const uint8_t START[32] = {0x5a, 0x57, 0x40, 0x7d, 0x6e, 0x1b, 0x14, 0x01, 0x32, 0x2f, 0xd8,
                                      0xd5, 0xc6, 0xf3, 0xec, 0x99, 0x8a, 0x87, 0xb0, 0xad, 0x5e, 0x4b,
                                      0x44, 0x71, 0x62, 0x1f, 0x08, 0x05, 0x36, 0x23, 0xdc, 0xc9};
    static const uint8_t EXPECTED[32] = {0xba, 0xdb, 0x26, 0x05, 0x69, 0x98, 0x44, 0x1e, 0x2f, 0x7c, 0xe3,
                                         0xce, 0x3f, 0xd0, 0x31, 0x2e, 0x0f, 0x55, 0xfa, 0x72, 0x66, 0xa6,
                                         0x2c, 0xd3, 0x33, 0xa8, 0x0f, 0xe4, 0x5c, 0x25, 0xf7, 0x7f};
    uint8_t message[64], out[32];
    /* Each byte is i * 7 + 0x21 truncated to 8 bits. For example, i = 0 gives 0x21, i = 1 gives
       0x28, and i = 63 gives 474 - 256 = 0xda. The 64 bytes make two 32-byte blocks. */
    for (int i = 0; i < 64; ++i) {
        message[i] = (uint8_t)(i * 7 + 0x21);
    }
    gost3411_ctx* ctx = gost3411_alloc();
    if (ctx == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    /* START is passed as the initial hash value together with S-box set 1; EXPECTED holds only for
       that exact pairing. */
    uint32_t rc = gost3411_init(ctx, SBOXS_DEFAULT_1, START);
    if (rc == VESTRA_OK) {
        rc = gost3411_update(ctx, message, 64);
    }
    if (rc == VESTRA_OK) {
        rc = gost3411_dofinal(ctx, out);
    }
    gost3411_free(ctx);
    return rc != VESTRA_OK ? rc : compare(out, EXPECTED, 32);
}

/* ---- 6: Streebog, GOST R 34.11-2012 appendix A, message M2, digests in the order the hash writes -- */
uint32_t selftest_gost3411_12(void)
{
    /* 72 bytes, longer than one 64-byte Streebog block, so the run covers a full block plus a
       padded tail. */
    static const uint8_t M2[72] = {0xd1, 0xe5, 0x20, 0xe2, 0xe5, 0xf2, 0xf0, 0xe8, 0x2c, 0x20, 0xd1, 0xf2,
                                   0xf0, 0xe8, 0xe1, 0xee, 0xe6, 0xe8, 0x20, 0xe2, 0xed, 0xf3, 0xf6, 0xe8,
                                   0x2c, 0x20, 0xe2, 0xe5, 0xfe, 0xf2, 0xfa, 0x20, 0xf1, 0x20, 0xec, 0xee,
                                   0xf0, 0xff, 0x20, 0xf1, 0xf2, 0xf0, 0xe5, 0xeb, 0xe0, 0xec, 0xe8, 0x20,
                                   0xed, 0xe0, 0x20, 0xf5, 0xf0, 0xe0, 0xe1, 0xf0, 0xfb, 0xff, 0x20, 0xef,
                                   0xeb, 0xfa, 0xea, 0xfb, 0x20, 0xc8, 0xe3, 0xee, 0xf0, 0xe5, 0xe2, 0xfb};
    static const uint8_t H256[32] = {0x9d, 0xd2, 0xfe, 0x4e, 0x90, 0x40, 0x9e, 0x5d, 0xa8, 0x7f, 0x53,
                                     0x97, 0x6d, 0x74, 0x05, 0xb0, 0xc0, 0xca, 0xc6, 0x28, 0xfc, 0x66,
                                     0x9a, 0x74, 0x1d, 0x50, 0x06, 0x3c, 0x55, 0x7e, 0x8f, 0x50};
    static const uint8_t H512[64] = {
        0x1e, 0x88, 0xe6, 0x22, 0x26, 0xbf, 0xca, 0x6f, 0x99, 0x94, 0xf1, 0xf2, 0xd5, 0x15, 0x69, 0xe0,
        0xda, 0xf8, 0x47, 0x5a, 0x3b, 0x0f, 0xe6, 0x1a, 0x53, 0x00, 0xee, 0xe4, 0x6d, 0x96, 0x13, 0x76,
        0x03, 0x5f, 0xe8, 0x35, 0x49, 0xad, 0xa2, 0xb8, 0x62, 0x0f, 0xcd, 0x7c, 0x49, 0x6c, 0xe5, 0xb3,
        0x3f, 0x0c, 0xb9, 0xdd, 0xdc, 0x2b, 0x64, 0x60, 0x14, 0x3b, 0x03, 0xda, 0xba, 0xc9, 0xfb, 0x28};
    uint8_t out256[32], out512[64];
    gost3411_2012_ctx* ctx = gost3411_2012_alloc();
    if (ctx == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    /* Selector 0 gives the 32-byte digest and 1 the 64-byte one, as the buffers compared below
       show. The same context is reinitialised between runs, so init must clear everything the
       first dofinal left behind. */
    uint32_t rc = gost3411_2012_init(ctx, 0);
    if (rc == VESTRA_OK) {
        rc = gost3411_2012_update(ctx, M2, 72);
    }
    if (rc == VESTRA_OK) {
        rc = gost3411_2012_dofinal(ctx, out256);
    }
    if (rc == VESTRA_OK) {
        rc = gost3411_2012_init(ctx, 1);
    }
    if (rc == VESTRA_OK) {
        rc = gost3411_2012_update(ctx, M2, 72);
    }
    if (rc == VESTRA_OK) {
        rc = gost3411_2012_dofinal(ctx, out512);
    }
    gost3411_2012_free(ctx);
    return rc != VESTRA_OK ? rc : compare(out256, H256, 32) | compare(out512, H512, 64);
}

/* ---- 7-9: FIPS 180-2 and FIPS 202 examples ------------------------------------------------------ */
static const uint8_t FIPS_448[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
static const uint8_t FIPS_ABC[] = "abc";

/* Allocates, initialises, feeds len bytes, finalises into out and frees, skipping later steps
   after the first failing status. On failure it returns from the calling test itself, so later
   hashes and the final comparison do not run. Both allocation failure and step failure return from
   the enclosing function. */
#define HASH_ONCE(prefix, ctx_type, data, len, out)                                                          \
    do {                                                                                                     \
        ctx_type* h_ = prefix##_alloc();                                                                     \
        if (h_ == NULL) {                                                                                    \
            return VESTRA_E_NO_MEMORY;                                                                       \
        }                                                                                                    \
        uint32_t rc_ = prefix##_init(h_);                                                                    \
        if (rc_ == VESTRA_OK) {                                                                              \
            rc_ = prefix##_update(h_, data, len);                                                            \
        }                                                                                                    \
        if (rc_ == VESTRA_OK) {                                                                              \
            rc_ = prefix##_dofinal(h_, out);                                                                 \
        }                                                                                                    \
        prefix##_free(h_);                                                                                   \
        if (rc_ != VESTRA_OK) {                                                                              \
            return rc_;                                                                                      \
        }                                                                                                    \
    } while (0)

uint32_t selftest_sha1(void)
{
    static const uint8_t EXPECTED[20] = {0x84, 0x98, 0x3e, 0x44, 0x1c, 0x3b, 0xd2, 0x6e, 0xba, 0xae,
                                         0x4a, 0xa1, 0xf9, 0x51, 0x29, 0xe5, 0xe5, 0x46, 0x70, 0xf1};
    uint8_t out[20];
    /* FIPS_448 holds 56 characters plus the literal's terminating zero; 56 bytes is the 448-bit
       message, so the terminator is not hashed. */
    HASH_ONCE(sha_1, sha1_ctx, FIPS_448, 56, out);
    return compare(out, EXPECTED, 20);
}

uint32_t selftest_sha2(void)
{
    static const uint8_t SHA224[28] = {0x75, 0x38, 0x8b, 0x16, 0x51, 0x27, 0x76, 0xcc, 0x5d, 0xba,
                                       0x5d, 0xa1, 0xfd, 0x89, 0x01, 0x50, 0xb0, 0xc6, 0x45, 0x5c,
                                       0xb4, 0xf5, 0x8b, 0x19, 0x52, 0x52, 0x25, 0x25};
    static const uint8_t SHA256[32] = {0x24, 0x8d, 0x6a, 0x61, 0xd2, 0x06, 0x38, 0xb8, 0xe5, 0xc0, 0x26,
                                       0x93, 0x0c, 0x3e, 0x60, 0x39, 0xa3, 0x3c, 0xe4, 0x59, 0x64, 0xff,
                                       0x21, 0x67, 0xf6, 0xec, 0xed, 0xd4, 0x19, 0xdb, 0x06, 0xc1};
    static const uint8_t SHA384[48] = {
        0xcb, 0x00, 0x75, 0x3f, 0x45, 0xa3, 0x5e, 0x8b, 0xb5, 0xa0, 0x3d, 0x69, 0x9a, 0xc6, 0x50, 0x07,
        0x27, 0x2c, 0x32, 0xab, 0x0e, 0xde, 0xd1, 0x63, 0x1a, 0x8b, 0x60, 0x5a, 0x43, 0xff, 0x5b, 0xed,
        0x80, 0x86, 0x07, 0x2b, 0xa1, 0xe7, 0xcc, 0x23, 0x58, 0xba, 0xec, 0xa1, 0x34, 0xc8, 0x25, 0xa7};
    static const uint8_t SHA512[64] = {
        0xdd, 0xaf, 0x35, 0xa1, 0x93, 0x61, 0x7a, 0xba, 0xcc, 0x41, 0x73, 0x49, 0xae, 0x20, 0x41, 0x31,
        0x12, 0xe6, 0xfa, 0x4e, 0x89, 0xa9, 0x7e, 0xa2, 0x0a, 0x9e, 0xee, 0xe6, 0x4b, 0x55, 0xd3, 0x9a,
        0x21, 0x92, 0x99, 0x2a, 0x27, 0x4f, 0xc1, 0xa8, 0x36, 0xba, 0x3c, 0x23, 0xa3, 0xfe, 0xeb, 0xbd,
        0x45, 0x4d, 0x44, 0x23, 0x64, 0x3c, 0xe8, 0x0e, 0x2a, 0x9a, 0xc9, 0x4f, 0xa5, 0x4c, 0xa4, 0x9f};
    uint8_t out224[28], out256[32], out384[48], out512[64];
    /* SHA-224 and -256 share sha256_ctx, and SHA-384 and -512 share sha512_ctx. The prefix selects
       the init that sets the variant. The first two runs hash the 448-bit message; the last two
       hash "abc" (3 bytes). */
    HASH_ONCE(sha_224, sha256_ctx, FIPS_448, 56, out224);
    HASH_ONCE(sha_256, sha256_ctx, FIPS_448, 56, out256);
    HASH_ONCE(sha_384, sha512_ctx, FIPS_ABC, 3, out384);
    HASH_ONCE(sha_512, sha512_ctx, FIPS_ABC, 3, out512);
    /* All four digests are compared with |, so a mismatch in any one of them yields FAILED. */
    return compare(out224, SHA224, 28) | compare(out256, SHA256, 32) | compare(out384, SHA384, 48) |
           compare(out512, SHA512, 64);
}

uint32_t selftest_sha3(void)
{
    static const uint8_t EXPECTED[64] = {
        0x04, 0xa3, 0x71, 0xe8, 0x4e, 0xcf, 0xb5, 0xb8, 0xb7, 0x7c, 0xb4, 0x86, 0x10, 0xfc, 0xa8, 0x18,
        0x2d, 0xd4, 0x57, 0xce, 0x6f, 0x32, 0x6a, 0x0f, 0xd3, 0xd7, 0xec, 0x2f, 0x1e, 0x91, 0x63, 0x6d,
        0xee, 0x69, 0x1f, 0xbe, 0x0c, 0x98, 0x53, 0x02, 0xba, 0x1b, 0x0d, 0x8d, 0xc7, 0x8c, 0x08, 0x63,
        0x46, 0xb5, 0x33, 0xb4, 0x9c, 0x03, 0x0d, 0x99, 0xa2, 0x7d, 0xaf, 0x11, 0x39, 0xd6, 0xe7, 0x5e};
    uint8_t out[64];
    sha3_ctx* h = sha_3_alloc();
    if (h == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    /* 512 selects the SHA3-512 output size, matching the 64-byte expected digest. */
    uint32_t rc = sha_3_init(h, 512);
    if (rc == VESTRA_OK) {
        rc = sha_3_update(h, FIPS_448, 56);
    }
    if (rc == VESTRA_OK) {
        rc = sha_3_dofinal(h, out);
    }
    sha_3_free(h);
    return rc != VESTRA_OK ? rc : compare(out, EXPECTED, 64);
}

/* ---- 11, 12: GOST R 34.10 verification on the standards' examples, big-endian numbers ---------- */
static void from_hex(const char* hex, uint8_t* out, size_t n)
{
    /* Reads exactly 2 n characters, high digit first, into n bytes. Digits map by c - '0'. Letters
       of either case are folded to lower case with | 0x20, then mapped by c - 'a' + 10. For
       example, "7F" gives 7 * 16 + 15 = 0x7f. The input must contain only hex digits. */
    for (size_t i = 0; i < n; ++i) {
        unsigned v = 0;
        for (int j = 0; j < 2; ++j) {
            const char c = hex[2 * i + (size_t)j];
            v = v * 16 + (unsigned)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        out[i] = (uint8_t)v;
    }
}

/* ---- 10: ECDSA P-384, RFC 6979 A.2.6: key pair, SHA-1 of "sample", deterministic signature ---- */
uint32_t selftest_ecdsa(void)
{
    /* The 48-byte scalar goes in at offset 24, so d holds the key as a 72-byte big-endian number
       with 24 leading zero bytes. x and y receive 72-byte coordinates. */
    uint8_t d[72] = {0}, x[72], y[72], e[20], rs[96];
    from_hex(
        "6B9D3DAD2E1B8C1C05B19875B6659F4DE23C3B667BF297BA9AA47740787137D896D5724E4C70A825F872C9EA60D2EDF5",
        d + 24, 48);
    /* e is the 20-byte SHA-1 digest from the section heading; rs holds r then s, 48 bytes each. */
    from_hex("8151325DCDBAE9E0FF95F9F9658432DBEDFDB209", e, 20);
    from_hex(
        "EC748D839243D6FBEF4FC5C4859A7DFFD7F3ABDDF72014540C16D73309834FA37B9BA002899F6FDA3A4A9386790D4EB2"
        "A3BCFA947BEEF4732BF247AC17F71676CB31A847B9FF0CBC9C9ED4C1A5B3FACF26F49CA031D4857570CCB5CA4424A443",
        rs, 96);
    const ecdsa_params* record = NULL;
    /* The public point is derived from d rather than loaded, so key derivation and verification
       are tested together: a wrong x or y makes the signature check below fail. */
    uint32_t rc = ecdsa_params_get(36, &record);
    if (rc == VESTRA_OK)
        rc = ec_dsa_get_public_by_private(record, d, x, y);
    /* The private scalar is wiped as soon as derivation has run, before the early return below,
       and also when derivation failed. */
    secure_set(d, 0, sizeof(d));
    /* ctx is allocated only when both earlier steps succeeded. A null ctx therefore means either
       an earlier status, returned as is, or an allocation failure. */
    ecdsa_ctx* ctx = rc == VESTRA_OK ? ec_dsa_alloc() : NULL;
    if (ctx == NULL)
        return rc != VESTRA_OK ? rc : VESTRA_E_NO_MEMORY;
    rc = ec_dsa_init_verify(ctx, record, x, y);
    if (rc == VESTRA_OK)
        rc = ec_dsa_verify(ctx, e, sizeof(e), rs, sizeof(rs));
    ec_dsa_free(ctx);
    /* The verification status is itself the test result; no byte comparison is needed, since a
       valid signature is the expected answer. */
    return rc;
}

uint32_t selftest_gost3410_01(void)
{
    uint8_t x[32], y[32], e[32], rs[64];
    /* Coordinates, digest and signature are big-endian numbers of 32 bytes each. rs is r followed
       by s, and the two adjacent literals join into one 128-character string. */
    from_hex("7F2B49E270DB6D90D8595BEC458B50C58585BA1D4E9B788F6689DBD8E56FD80B", x, 32);
    from_hex("26F1B489D6701DD185C8413A977B3CBBAF64D1C593D26627DFFB101A87FF77DA", y, 32);
    from_hex("2DFBC1B372D89A1188C09C52E0EEC61FCE52032AB1022E8E67ECE6672B043EE5", e, 32);
    from_hex("41AA28D2F1AB148280CD9ED56FEDA41974053554A42767B83AD043FD39DC0493"
             "01456C64BA4642A1653C235A98A60249BCD6D3F746B631DF928014F6C5BF9C40",
             rs, 64);
    const gost3410ec_params* record = NULL;
    uint32_t rc = gost3410ec_params_get(LIB_PARAM_GOST2001_TEST, &record);
    /* A failed parameter lookup skips allocation and is returned by the null check below. */
    gost3410ec_ctx* ctx = rc == VESTRA_OK ? gost3410ec_alloc() : NULL;
    if (ctx == NULL) {
        return rc != VESTRA_OK ? rc : VESTRA_E_NO_MEMORY;
    }
    rc = gost3410ec_init_verify(ctx, record, x, y);
    if (rc == VESTRA_OK) {
        rc = gost3410ec_verify(ctx, e, rs);
    }
    gost3410ec_free(ctx);
    return rc;
}

uint32_t selftest_gost3410_12(void)
{
    uint8_t x[64], y[64], e[64], rs[128];
    /* The 512-bit set uses 64-byte coordinates and digest and a 128-byte r followed by s. Each
       long value is split over adjacent literals that join at compile time. */
    from_hex(
        "115DC5BC96760C7B48598D8AB9E740D4C4A85A65BE33C1815B5C320C854621DD5A515856D13314AF69BC5B924C8B4DDF"
        "F75C45415C1D9DD9DD33612CD530EFE1",
        x, 64);
    from_hex(
        "37C7C90CD40B0F5621DC3AC1B751CFA0E2634FA0503B3D52639F5D7FB72AFD61EA199441D943FFE7F0C70A2759A3CDB8"
        "4C114E1F9339FDF27F35ECA93677BEEC",
        y, 64);
    from_hex(
        "3754F3CFACC9E0615C4F4A7C4D8DAB531B09B6F9C170C533A71D147035B0C5917184EE536593F4414339976C647C5D5A"
        "407ADEDB1D560C4FC6777D2972075B8C",
        e, 64);
    from_hex(
        "2F86FA60A081091A23DD795E1E3C689EE512A3C82EE0DCC2643C78EEA8FCACD35492558486B20F1C9EC197C906998502"
        "60C93BCBCD9C5C3317E19344E173AE36"
        "1081B394696FFE8E6585E7A9362D26B6325F56778AADBC081C0BFBE933D52FF5823CE288E8C4F362526080DF7F70CE40"
        "6A6EEB1F56919CB92A9853BDE73E5B4A",
        rs, 128);
    const gost3410ec_2012_params* record = NULL;
    uint32_t rc = gost3410ec_2012_params_get(LIB_PARAM_GOST2012_512_TEST, &record);
    gost3410ec_2012_ctx* ctx = rc == VESTRA_OK ? gost3410ec_2012_alloc() : NULL;
    if (ctx == NULL) {
        return rc != VESTRA_OK ? rc : VESTRA_E_NO_MEMORY;
    }
    /* The public key is loaded from the given coordinates, unlike the ECDSA test, so only
       verification is exercised here. */
    rc = gost3410ec_2012_init_verify(ctx, record, x, y);
    if (rc == VESTRA_OK) {
        rc = gost3410ec_2012_verify(ctx, e, rs);
    }
    gost3410ec_2012_free(ctx);
    return rc;
}

/* ---- Runner --------------------------------------------------------------------------------------- */
uint32_t selftest_run_table(const selftest_fn* tests, size_t count, size_t* failed)
{
    /* Tests run strictly in table order, and the first non-OK value ends the run. With count 0,
       the result is VESTRA_OK and *failed is set to 0. */
    for (size_t i = 0; i < count; ++i) {
        const uint32_t rc = tests[i]();
        if (rc != VESTRA_OK) {
            if (failed != NULL) {
                *failed = i + 1;
            }
            /* The failing test's own value is returned: a library status, or FAILED for a wrong
               result. */
            return rc;
        }
    }
    if (failed != NULL) {
        *failed = 0;
    }
    return VESTRA_OK;
}

uint32_t selftest_run(size_t* failed)
{
    /* Table order sets the numbers reported through *failed and matches the numbering in the
       header; moving an entry changes the numbers of the tests after it. */
    static const selftest_fn ALL[] = {
        selftest_gost28147,   selftest_gost3412,    selftest_aes,         selftest_tdes,
        selftest_gost3411_94, selftest_gost3411_12, selftest_sha1,        selftest_sha2,
        selftest_sha3,        selftest_ecdsa,       selftest_gost3410_01, selftest_gost3410_12,
    };
    /* The count comes from the array size, so adding an entry to ALL needs no other change here. */
    return selftest_run_table(ALL, sizeof(ALL) / sizeof(ALL[0]), failed);
}
