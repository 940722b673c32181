#ifndef VARDO_CRYPTO_VESTRA_API_H
#define VARDO_CRYPTO_VESTRA_API_H
/*
 * Public interface of the token module's cryptographic library: status codes, the numbering of
 * algorithms, modes, parameter sets and key types, and the key operations the module layer calls.
 *
 * Every function returns a 32-bit status, 0 on success. Secret keys live in one process-wide key
 * list and are named by a key handle (signed 32-bit, 0 = no key). Algorithm states live in five
 * context lists; a context is named by a pointer to a 4-byte heap cell holding its handle, which
 * the context's alloc function returns and its free function releases.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes ---------------------------------------------------------------------------- */

#define VESTRA_OK 0x00000000u
#define VESTRA_E_NO_MEMORY 0x80000001u
#define VESTRA_E_WRONG_CONTEXT 0x80000002u /* null or unknown handle, wrong magic, not initialised */
#define VESTRA_E_ALG 0x80000004u           /* unknown or unsupported algorithm id */
#define VESTRA_E_MODE 0x80000005u          /* unknown mode, or not offered by the context's mode */
#define VESTRA_E_PARAM 0x80000006u         /* bad parameter id or length */
#define VESTRA_E_BUFFER 0x80000007u        /* output buffer too small */
#define VESTRA_E_SIGNATURE 0x80000008u     /* signature invalid */
#define VESTRA_E_KEY_TYPE 0x80000009u      /* key of the wrong type or length */
#define VESTRA_E_NO_KEY 0x8000000au        /* no key with that handle */
#define VESTRA_E_BLOB_MAC 0x8000000bu      /* exported key blob integrity mismatch */
#define VESTRA_E_KEY_LINKED 0x8000000cu    /* key still linked by a context */
#define VESTRA_E_WRAP_MAC 0x80000012u      /* wrapped key integrity mismatch */
#define VESTRA_E_OVERLAP 0x80000101u       /* input and output buffers overlap */
#define VESTRA_E_USAGE_LIMIT 0x80000102u   /* the key's usage limit is reached */
#define VESTRA_E_GOST94_PUBLIC 0x80000201u
#define VESTRA_E_GOST_PUBLIC_X 0x80000301u
#define VESTRA_E_GOST_PUBLIC_Y 0x80000302u /* also: point not on the curve */
#define VESTRA_E_GOST_PUBLIC_POINT 0x80000303u
#define VESTRA_E_GOST_DECOMPRESS 0x80000305u
#define VESTRA_E_ECDSA_PUBLIC_X 0x80000501u
#define VESTRA_E_ECDSA_PUBLIC_Y 0x80000502u /* also: point not on the curve */
#define VESTRA_E_ECDSA_PUBLIC_POINT 0x80000503u
#define VESTRA_E_RSA_RANGE 0x80000701u
#define VESTRA_E_RSA_PADDING 0x80000702u
#define VESTRA_E_KA_INFINITY 0x80000801u
#define VESTRA_E_PRECOMP 0x80000a02u
#define VESTRA_E_PRIVATE_KEY 0x80000a03u
#define VESTRA_E_BLOCK_LENGTH 0x80000a04u
/* The multi-precision layer's negative error e is added to these bases in 32-bit arithmetic. */
#define VESTRA_E_RSA_MPI_PUBLIC 0x80000a05u
#define VESTRA_E_RSA_MPI_PRIVATE 0x80000a06u
#define VESTRA_E_RNG_BIT_TEST 0x80000a09u

/* ---- Handles and context lists --------------------------------------------------------------- */

typedef int32_t key_handle;
typedef int32_t ctx_handle;

/* ctx_type: selects one of the five context lists. */
enum ctx_type {
    CTX_RNG = 0,
    CTX_CIPHER = 1,
    CTX_DIGEST = 2,
    CTX_MAC = 3,
    CTX_EDS = 4,
};
#define CTX_TYPE_COUNT 5

/* Every algorithm state begins with one of these magics (one byte repeated four times). */
#define VESTRA_MAGIC(b) (0x01010101u * (uint32_t)(uint8_t)(b))
enum state_magic_byte {
    MAGIC_RNG_STREEBOG = 0x11,
    MAGIC_GOST28147_ECB = 0x22,
    MAGIC_GOST28147_CTR = 0x23,
    MAGIC_GOST28147_CFB = 0x24,
    MAGIC_GOST28147_MAC = 0x25,
    MAGIC_GOST3411_94 = 0x31,
    MAGIC_SHA1 = 0x32,
    MAGIC_SHA224 = 0x33,
    MAGIC_SHA256 = 0x34,
    MAGIC_SHA384 = 0x35,
    MAGIC_SHA512 = 0x36,
    MAGIC_MD2 = 0x37,
    MAGIC_MD5 = 0x38,
    MAGIC_HMAC = 0x39,
    MAGIC_GOST3410_94_VERIFY = 0x41,
    MAGIC_GOST3410_94_PARAMS = 0x42,
    MAGIC_GOST3410_2001_VERIFY = 0x51,
    MAGIC_GOST3410_2001_PARAMS = 0x52,
    MAGIC_GOST3410_2001_PRECOMP = 0x53,
    MAGIC_GOST3411_2012 = 0x61,
    MAGIC_GOST3410_2012_VERIFY = 0x71,
    MAGIC_GOST3410_2012_PARAMS = 0x72,
    MAGIC_GOST3410_2012_PRECOMP = 0x73,
    MAGIC_KUZNYECHIK_ECB = 0x81,
    MAGIC_KUZNYECHIK_CBC = 0x82,
    MAGIC_KUZNYECHIK_CFB = 0x83,
    MAGIC_KUZNYECHIK_CTR = 0x84,
    MAGIC_KUZNYECHIK_OFB = 0x85,
    MAGIC_KUZNYECHIK_MAC = 0x86,
    MAGIC_MAGMA_ECB = 0x91,
    MAGIC_MAGMA_CBC = 0x92,
    MAGIC_MAGMA_CFB = 0x93,
    MAGIC_MAGMA_CTR = 0x94,
    MAGIC_MAGMA_OFB = 0x95,
    MAGIC_MAGMA_MAC = 0x96,
    MAGIC_ECDSA_VERIFY = 0xb1,
    MAGIC_ECDSA_PARAMS = 0xb2,
    MAGIC_ECDSA_PRECOMP = 0xb3,
    MAGIC_DES3_CBC = 0xc5,
    MAGIC_DES3_CFB = 0xc6,
    MAGIC_DES3_ECB = 0xc7,
    MAGIC_DES3_OFB = 0xc8,
    MAGIC_DES3_CTR = 0xc9,
    MAGIC_AES_CBC = 0xd1,
    MAGIC_AES_CFB = 0xd2,
    MAGIC_AES_CTR = 0xd3,
    MAGIC_AES_ECB = 0xd4,
    MAGIC_AES_OFB = 0xd5,
    MAGIC_RSA = 0xe1,
};

/* ---- Numbering ------------------------------------------------------------------------------- */

/* lib_alg: algorithm of cipher, digest, MAC and verification contexts. Id 21 is not used. */
enum lib_alg {
    LIB_ALG_GOST28147 = 1,
    LIB_ALG_MAGMA = 2,
    LIB_ALG_KUZNYECHIK = 3,
    LIB_ALG_GOST3411_94 = 4,
    LIB_ALG_GOST3411_2012 = 5,
    LIB_ALG_GOST3410_94 = 6,
    LIB_ALG_GOST3410_2001 = 7, /* also GOST R 34.10-2012 with 256-bit keys */
    LIB_ALG_GOST3410_2012_512 = 8,
    LIB_ALG_AES128 = 9,
    LIB_ALG_AES192 = 10,
    LIB_ALG_AES256 = 11,
    LIB_ALG_DES3 = 12,
    LIB_ALG_MD2 = 13,
    LIB_ALG_MD5 = 14,
    LIB_ALG_SHA1 = 15,
    LIB_ALG_SHA224 = 16,
    LIB_ALG_SHA256 = 17,
    LIB_ALG_SHA384 = 18,
    LIB_ALG_SHA512 = 19,
    LIB_ALG_SHA3 = 20,
    LIB_ALG_ECDSA = 22,
    LIB_ALG_RSA1024 = 23,
    LIB_ALG_RSA1280 = 24,
    LIB_ALG_RSA1536 = 25,
    LIB_ALG_RSA1792 = 26,
    LIB_ALG_RSA2048 = 27,
};

/* lib_mode: mode of a cipher context. */
enum lib_mode {
    LIB_MODE_ECB = 1,
    LIB_MODE_CTR = 2,
    LIB_MODE_CFB = 3,
    LIB_MODE_CBC = 4,
    LIB_MODE_OFB = 5,
    LIB_MODE_RSA_PKCS1 = 6,
    LIB_MODE_RSA_OAEP = 7,
    LIB_MODE_CFB64 = 8, /* CFB with 64-bit segments; AES only */
};

/* lib_param: one numbering for all algorithms; each init accepts only its own range. */
enum lib_param {
    /* GOST 28147-89 S-box sets (also the GOST R 34.11-94 hash) */
    LIB_PARAM_SBOX_GOST3411_TEST = 1,      /* 1.2.643.2.2.30.0 */
    LIB_PARAM_SBOX_GOST28147_TEST = 2,     /* 1.2.643.2.2.31.0 */
    LIB_PARAM_SBOX_CRYPTOPRO_A = 3,        /* 1.2.643.2.2.31.1 */
    LIB_PARAM_SBOX_CRYPTOPRO_B = 4,        /* 1.2.643.2.2.31.2 */
    LIB_PARAM_SBOX_CRYPTOPRO_C = 5,        /* 1.2.643.2.2.31.3 */
    LIB_PARAM_SBOX_CRYPTOPRO_D = 6,        /* 1.2.643.2.2.31.4 */
    LIB_PARAM_SBOX_GOST3411_CRYPTOPRO = 7, /* 1.2.643.2.2.30.1 */
    LIB_PARAM_SBOX_TC26_Z = 8,             /* 1.2.643.7.1.2.5.1.1 */
    /* GOST R 34.10-94 */
    LIB_PARAM_GOST94_TEST = 9, /* 1.2.643.2.2.32.0 */
    LIB_PARAM_GOST94_1024 = 10,
    LIB_PARAM_GOST94_CRYPTOPRO_A = 11, /* 1.2.643.2.2.32.2 .. .5 */
    LIB_PARAM_GOST94_CRYPTOPRO_B = 12,
    LIB_PARAM_GOST94_CRYPTOPRO_C = 13,
    LIB_PARAM_GOST94_CRYPTOPRO_D = 14,
    LIB_PARAM_GOST94_CRYPTOPRO_XCHA = 15, /* 1.2.643.2.2.33.1 .. .3 */
    LIB_PARAM_GOST94_CRYPTOPRO_XCHB = 16,
    LIB_PARAM_GOST94_CRYPTOPRO_XCHC = 17,
    /* GOST R 34.10-2001 (and 2012 with 256-bit keys) */
    LIB_PARAM_GOST2001_TEST = 18,        /* 1.2.643.2.2.35.0 */
    LIB_PARAM_GOST2001_CRYPTOPRO_A = 19, /* 1.2.643.2.2.35.1 .. .3 */
    LIB_PARAM_GOST2001_CRYPTOPRO_B = 20,
    LIB_PARAM_GOST2001_CRYPTOPRO_C = 21,
    LIB_PARAM_GOST2001_P256 = 22, /* NIST P-256 with the GOST algorithm */
    LIB_PARAM_TC26_256_A = 23,    /* 1.2.643.7.1.2.1.1.1 */
    /* GOST R 34.10-2012 with 512-bit keys */
    LIB_PARAM_GOST2012_512_TEST = 24,
    LIB_PARAM_TC26_512_A = 25,         /* 1.2.643.7.1.2.1.2.1 */
    LIB_PARAM_TC26_512_B = 26,         /* 1.2.643.7.1.2.1.2.2 */
    LIB_PARAM_GOST2012_2001_TEST = 27, /* the curves of ids 18..21 in the 512-bit record layout */
    LIB_PARAM_GOST2012_2001_CRYPTOPRO_A = 28,
    LIB_PARAM_GOST2012_2001_CRYPTOPRO_B = 29,
    LIB_PARAM_GOST2012_2001_CRYPTOPRO_C = 30,
    LIB_PARAM_TC26_512_C = 31, /* 1.2.643.7.1.2.1.2.3 */
    /* ECDSA */
    LIB_PARAM_ECDSA_PRIME192V3 = 32,
    LIB_PARAM_ECDSA_P192 = 33,
    LIB_PARAM_ECDSA_P224 = 34,
    LIB_PARAM_ECDSA_P256 = 35,
    LIB_PARAM_ECDSA_P384 = 36,
    LIB_PARAM_ECDSA_P521 = 37,
    /* digest output sizes */
    LIB_PARAM_STREEBOG_256 = 38,
    LIB_PARAM_STREEBOG_512 = 39,
    LIB_PARAM_SHA3_224 = 40,
    LIB_PARAM_SHA3_256 = 41,
    LIB_PARAM_SHA3_384 = 42,
    LIB_PARAM_SHA3_512 = 43,
    /* RSA public exponents */
    LIB_PARAM_RSA_E3 = 44,
    LIB_PARAM_RSA_E10001 = 45, /* decimal 10001, bytes 27 11 */
    LIB_PARAM_RSA_E65537 = 46,
};

/* lib_key_type: type byte stored with every key of the key list. */
enum lib_key_type {
    LIB_KEY_GOST28147 = 1,        /* 32 bytes */
    LIB_KEY_GOST2001_PRIVATE = 2, /* 32 bytes, parameter 18..23 */
    LIB_KEY_GOST2001_SECRET = 3,  /* 32 or 64 bytes */
    LIB_KEY_GOST2012_PRIVATE = 4, /* 64 bytes, parameter 24..30 */
    LIB_KEY_SHARED_SECRET = 5,
    LIB_KEY_AES128 = 6,
    LIB_KEY_AES192 = 7,
    LIB_KEY_AES256 = 8,
    LIB_KEY_RSA_PRIVATE = 9, /* modulus length, parameter 44..46 */
    LIB_KEY_EC = 10,
    LIB_KEY_MAGMA = 11,      /* 32 bytes */
    LIB_KEY_KUZNYECHIK = 12, /* 32 bytes */
    LIB_KEY_DES3 = 13,       /* 24 bytes */
    LIB_KEY_GENERIC = 255,
};

/* Session key kind of the key-derivation functions; follows lib_alg for the ciphers. */
enum session_key_kind {
    SESSION_KEY_GENERIC = 0,
    SESSION_KEY_GOST28147 = 1,
    SESSION_KEY_MAGMA = 2,
    SESSION_KEY_KUZNYECHIK = 3,
    SESSION_KEY_AES128 = 9,
    SESSION_KEY_AES192 = 10,
    SESSION_KEY_AES256 = 11,
    SESSION_KEY_DES3 = 12,
};

/* kdf_type: derivation selector of ka_session_key; any other value gives VESTRA_E_PARAM. */
enum kdf_type {
    KDF_NONE = 0,               /* the base key's value unchanged */
    KDF_GOST3411_94 = 1,        /* GOST R 34.11-94 hash of key and seed */
    KDF_HMAC_GOST3411_94_2 = 2, /* double HMAC GOST R 34.11-94 */
    KDF_GOSTR3411_2012_256 = 3, /* KDF_TREE with a one-byte counter */
    KDF_GOSTR3411_2012_256_B = 4,
    KDF_TREE_2012_256_R2 = 5,
    KDF_TREE_2012_256_R3 = 6,
    KDF_TREE_2012_256_R4 = 7,
    KDF_CRYPTOPRO_KEK = 8, /* RFC 4357 KEK diversification */
};

/* wrap_kind: variant of key wrapping; any other value gives VESTRA_E_ALG. */
enum wrap_kind {
    WRAP_GOST28147 = 0x20, /* RFC 4357 key wrap under the KEK unchanged */
    WRAP_CRYPTOPRO = 0x21, /* KEK diversified with the UKM first */
    WRAP_KDF_2012 = 0x22,  /* KEK derived with KDF_GOSTR3411_2012_256 from the UKM first */
};

/* HMAC hash id of the HMAC engine and PBKDF2; any other value gives VESTRA_E_ALG. */
enum hmac_hash_id {
    HMAC_HASH_MD2 = 1,
    HMAC_HASH_MD5 = 2,
    HMAC_HASH_SHA1 = 3,
    HMAC_HASH_SHA224 = 4,
    HMAC_HASH_SHA256 = 5,
    HMAC_HASH_SHA384 = 6,
    HMAC_HASH_SHA512 = 7,
    HMAC_HASH_GOST3411_94 = 8,
    HMAC_HASH_STREEBOG_256 = 9,
    HMAC_HASH_STREEBOG_512 = 10,
};

/* Modulus bits of the RSA ids 23..27 (1024 + 256 * (id - 23)); 0 for any other id. */
int32_t get_rsa_bits_num(int32_t alg);

/* ---- Keys ------------------------------------------------------------------------------------ */

/* Largest key value the key list stores; longer values are refused with VESTRA_E_PARAM. */
#define KEY_VALUE_MAX 256

/* Adds a key (usage counter 0, no second value) and returns its handle. */
uint32_t import_plain(const uint8_t* value, int32_t length, uint8_t type, uint8_t param, key_handle* handle);
/* An RSA private key (type LIB_KEY_RSA_PRIVATE): d (length bytes) and, when primes is given, p
 * followed by q (primes_len bytes, p and q of primes_len / 2 each) as the key's second value.
 * cipher_init derives dP, dQ and qInv from them and decrypts over p and q; primes that do not
 * belong to the modulus make cipher_init fail with VESTRA_E_PARAM. An odd or too long primes_len:
 * VESTRA_E_PARAM. */
uint32_t import_rsa_private(const uint8_t* d, int32_t length, const uint8_t* primes, int32_t primes_len,
                            uint8_t param, key_handle* handle);
/* Marks the key for CryptoPro key meshing; nothing else changes. */
uint32_t key_meshing_secret(key_handle handle);
/* Removes a key; VESTRA_E_KEY_LINKED while a context uses it. */
uint32_t clear_secret(key_handle handle);
/* Fills length bytes with byte through stores the compiler keeps; used for every zeroisation. */
void secure_set(void* buffer, uint8_t byte, size_t length);

/* Empties the key list and the cipher, digest, MAC and verification lists without freeing them. */
uint32_t vestra_init(void);
/* Removes every key (klist_free). */
uint32_t vestra_finalize(void);

#ifdef __cplusplus
}
#endif

#endif
