/* GOST 28147-89 key wrap and the password key blob. */
#include "module/crypto/key_wrap.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/gost28147.h"
#include "module/crypto/gost3411.h"
#include "module/crypto/kdf.h"
#include "module/crypto/sbox_param.h"
#include "module/crypto/wrap_util.h"

/* Fixed values of the password blob, each one byte repeated. */
#define SECRET_HEADER_BYTE 0xa5
#define SECRET_SALT_BYTE 0x3c
#define SECRET_PAD_A_BYTE 0x6a
#define SECRET_PAD_B_BYTE 0x95
#define SECRET_RECORD_HEAD 5 /* type, parameter, 24-bit usage counter */

/* Five key types pass: GOST 28147-89, AES-256, Magma, Kuznyechik and triple DES. key_wrap applies
   it to the key read from the list, key_unwrap to the requested type before any cipher work. */
static int wrappable_type(uint8_t type)
{
    return type == LIB_KEY_GOST28147 || type == LIB_KEY_AES256 || type == LIB_KEY_MAGMA ||
           type == LIB_KEY_KUZNYECHIK || type == LIB_KEY_DES3;
}

/* Compares without an early exit. */
static int same_bytes(const uint8_t* a, const uint8_t* b, size_t n)
{
    /* ORs together the XOR of every byte pair, so all n bytes are visited whatever the position of
       a mismatch. It returns 1 only when diff stays 0, which also holds for n of 0. */
    uint8_t diff = 0;
    for (size_t i = 0; i < n; ++i) {
        diff |= (uint8_t)(a[i] ^ b[i]);
    }
    return diff == 0;
}

/* MAC of the 32 key bytes with the UKM as initial value: the first block is XORed with it. */
static uint32_t wrap_mac(const uint8_t* sbox, const uint8_t kek[32], const uint8_t key[32],
                         const uint8_t ukm[8], uint8_t mac[4])
{
    /* Once allocated, the state is freed on every path below, whether init, an update or dofinal
       fails. */
    gost28147_mac_state* state = gost28147_mac_alloc();
    if (state == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    /* Only the first 8-byte block is combined with the UKM; bytes 8..31 go in unchanged, so 32
       bytes pass through the MAC in all. */
    uint8_t first[8];
    for (int i = 0; i < 8; ++i) {
        first[i] = (uint8_t)(key[i] ^ ukm[i]);
    }
    uint32_t rc = gost28147_mac_init(state, sbox, kek, 0);
    if (rc == VESTRA_OK) {
        rc = gost28147_mac_update(state, first, 8);
    }
    if (rc == VESTRA_OK) {
        rc = gost28147_mac_update(state, key + 8, 24);
    }
    if (rc == VESTRA_OK) {
        rc = gost28147_mac_dofinal(state, mac);
    }
    gost28147_mac_free(state);
    /* Wipes the block that holds key bytes mixed with the UKM. */
    secure_set(first, 0, sizeof(first));
    return rc;
}

/* Runs exactly 32 bytes (four 8-byte blocks) through ECB under the KEK; gost28147_key_wrap passes
   direction 0 and gost28147_key_unwrap direction 1. */
static uint32_t ecb32(const uint8_t* sbox, int32_t direction, const uint8_t kek[32], const uint8_t* in,
                      uint8_t* out)
{
    gost28147_ecb_state* state = gost28147_ecb_alloc();
    if (state == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    uint32_t rc = gost28147_ecb_init(state, sbox, direction, kek);
    if (rc == VESTRA_OK) {
        rc = gost28147_ecb_crypt(state, in, out, 32);
    }
    gost28147_ecb_free(state);
    return rc;
}

/* Blob layout is bytes 0..7 the UKM, 8..39 the ECB-encrypted key and 40..43 the MAC. The MAC is
   taken over the plaintext key before encryption, and the UKM and MAC are copied in only when both
   steps return VESTRA_OK. */
uint32_t gost28147_key_wrap(const uint8_t* sbox, const uint8_t kek[32], const uint8_t key[32],
                            const uint8_t ukm[8], uint8_t blob[KEY_WRAP_BLOB_LEN])
{
    uint8_t mac[4];
    uint32_t rc = wrap_mac(sbox, kek, key, ukm, mac);
    if (rc == VESTRA_OK) {
        rc = ecb32(sbox, 0, kek, key, blob + 8);
    }
    if (rc == VESTRA_OK) {
        memcpy(blob, ukm, 8);
        memcpy(blob + 40, mac, 4);
    }
    return rc;
}

/* Decryption comes first because the MAC covers the plaintext key; the blob itself is passed as
   the UKM, since its first 8 bytes hold it. The plaintext copy is wiped whether or not the MAC
   matched. */
uint32_t gost28147_key_unwrap(const uint8_t* sbox, const uint8_t kek[32],
                              const uint8_t blob[KEY_WRAP_BLOB_LEN], uint8_t key[32])
{
    uint8_t plain[32], mac[4];
    uint32_t rc = ecb32(sbox, 1, kek, blob + 8, plain);
    if (rc == VESTRA_OK) {
        rc = wrap_mac(sbox, kek, plain, blob, mac);
    }
    if (rc == VESTRA_OK) {
        if (same_bytes(mac, blob + 40, 4)) {
            memcpy(key, plain, 32);
        } else {
            rc = VESTRA_E_WRAP_MAC;
        }
    }
    secure_set(plain, 0, sizeof(plain));
    return rc;
}

/* The KEK of a wrap kind: the key itself, or a temporary key derived from it with the UKM, which
 * is read and removed again. Its type goes to *type. */
static uint32_t prepare_kek(int32_t kind, int32_t param, key_handle kek, const uint8_t ukm[8], uint8_t* type,
                            uint8_t value[32])
{
    int32_t kdf_type;
    /* WRAP_GOST28147 reads the KEK value as stored; the two other kinds derive a one-off GOST
       28147-89 key through ka_session_key, with the 8-byte UKM as seed and param as the S-box set. */
    switch (kind) {
    case WRAP_GOST28147:
        return klist_get_node(kek, type, value, 32, NULL, NULL, 0, NULL, NULL, NULL, NULL);
    case WRAP_CRYPTOPRO:
        kdf_type = KDF_CRYPTOPRO_KEK;
        break;
    case WRAP_KDF_2012:
        kdf_type = KDF_GOSTR3411_2012_256;
        break;
    default:
        return VESTRA_E_ALG;
    }
    key_handle temporary = 0;
    uint32_t rc = ka_session_key(kek, kdf_type, param, ukm, 8, SESSION_KEY_GOST28147, &temporary);
    if (rc != VESTRA_OK) {
        return rc;
    }
    /* The temporary key is removed even when reading it failed, and a read error is returned in
       preference to a remove error. */
    rc = klist_get_node(temporary, type, value, 32, NULL, NULL, 0, NULL, NULL, NULL, NULL);
    uint32_t removed = klist_remove_node(temporary);
    return rc != VESTRA_OK ? rc : removed;
}

uint32_t key_wrap(int32_t kind, int32_t param, key_handle kek, key_handle key, const uint8_t* ukm,
                  int32_t ukm_len, uint8_t* blob, int32_t* blob_len)
{
    /* The length check comes before the blob pointer check, so a call with *blob_len of 0 and a
       NULL blob gets *blob_len set to 44 with VESTRA_E_BUFFER. */
    if (ukm == NULL || ukm_len != 8 || blob_len == NULL) {
        return VESTRA_E_PARAM;
    }
    if (*blob_len != KEY_WRAP_BLOB_LEN) {
        *blob_len = KEY_WRAP_BLOB_LEN;
        return VESTRA_E_BUFFER;
    }
    /* A parameter for which sbox_of_param yields NULL is reported as VESTRA_E_PARAM before the key
       list is touched. */
    const uint8_t* sbox = sbox_of_param(param);
    if (sbox == NULL || blob == NULL) {
        return VESTRA_E_PARAM;
    }
    uint8_t kek_value[32], key_value[32], kek_type = 0, key_type = 0;
    uint32_t rc = prepare_kek(kind, param, kek, ukm, &kek_type, kek_value);
    /* The KEK, read directly or derived, must end up as a GOST 28147-89 key. */
    if (rc == VESTRA_OK && kek_type != LIB_KEY_GOST28147) {
        rc = VESTRA_E_KEY_TYPE;
    }
    if (rc == VESTRA_OK) {
        rc = klist_get_node(key, &key_type, key_value, 32, NULL, NULL, 0, NULL, NULL, NULL, NULL);
    }
    if (rc == VESTRA_OK && !wrappable_type(key_type)) {
        rc = VESTRA_E_KEY_TYPE;
    }
    if (rc == VESTRA_OK) {
        rc = gost28147_key_wrap(sbox, kek_value, key_value, ukm, blob);
    }
    /* Both value copies are wiped on every path, including the error paths. */
    secure_set(kek_value, 0, sizeof(kek_value));
    secure_set(key_value, 0, sizeof(key_value));
    return rc;
}

uint32_t key_unwrap(int32_t kind, int32_t param, key_handle kek, const uint8_t* blob, int32_t blob_len,
                    int32_t type, key_handle* out)
{
    /* All arguments are checked before prepare_kek, so no temporary key is created for a call that
       is refused. */
    const uint8_t* sbox = sbox_of_param(param);
    if (blob == NULL || blob_len != KEY_WRAP_BLOB_LEN || sbox == NULL || out == NULL) {
        return VESTRA_E_PARAM;
    }
    /* Only types a cipher can use with the unwrapped bytes. */
    if (type < 0 || type > 255 || !wrappable_type((uint8_t)type)) {
        return VESTRA_E_KEY_TYPE;
    }
    uint8_t kek_value[32], key_value[32], kek_type = 0;
    /* The blob's first 8 bytes, the UKM written by key_wrap, seed the KEK derivation, so
       unwrapping repeats the derivation used for wrapping. */
    uint32_t rc = prepare_kek(kind, param, kek, blob, &kek_type, kek_value);
    if (rc == VESTRA_OK && kek_type != LIB_KEY_GOST28147) {
        rc = VESTRA_E_KEY_TYPE;
    }
    if (rc == VESTRA_OK) {
        rc = gost28147_key_unwrap(sbox, kek_value, blob, key_value);
    }
    if (rc == VESTRA_OK) {
        /* The unwrapped 32 bytes are always produced, but a triple-DES key stores only the first
           24 of them. */
        rc = klist_add_node(out, (uint8_t)type, key_value, type == LIB_KEY_DES3 ? 24 : 32, NULL, 0, 0, 0);
    }
    secure_set(kek_value, 0, sizeof(kek_value));
    secure_set(key_value, 0, sizeof(key_value));
    return rc;
}

/* GOST R 34.11-94 (S-box set 3, zero start vector) of pad || salt || password repeated to a
 * multiple of 32 bytes. */
static uint32_t password_key(uint8_t pad_byte, const uint8_t* password, int32_t password_len,
                             const uint8_t salt[32], uint8_t out[32])
{
    static const uint8_t ZERO_START[32] = {0};
    gost3411_ctx* ctx = gost3411_alloc();
    if (ctx == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    uint8_t pad[32];
    memset(pad, pad_byte, sizeof(pad));
    uint32_t rc = gost3411_init(ctx, sbox_of_param(LIB_PARAM_SBOX_CRYPTOPRO_A), ZERO_START);
    if (rc == VESTRA_OK) {
        rc = gost3411_update(ctx, pad, 32);
    }
    if (rc == VESTRA_OK) {
        rc = gost3411_update(ctx, salt, 32);
    }
    /* Rounds the length up to a multiple of 32 and feeds the password repeatedly, the last copy
       cut short. Example: password_len 40 gives repeated 64, pieces of 40 and then 24 bytes. An
       empty password adds nothing, so the hash covers only pad and salt. */
    const int32_t repeated = password_len > 0 ? (password_len + 31) / 32 * 32 : 0;
    for (int32_t done = 0; done < repeated && rc == VESTRA_OK;) {
        const int32_t piece = repeated - done < password_len ? repeated - done : password_len;
        rc = gost3411_update(ctx, password, piece);
        done += piece;
    }
    if (rc == VESTRA_OK) {
        rc = gost3411_dofinal(ctx, out);
    }
    gost3411_free(ctx);
    return rc;
}

uint32_t secret_generate_keys(const uint8_t* password, int32_t password_len, const uint8_t salt[32],
                              uint8_t enc_key[32], uint8_t mac_key[32])
{
    /* A NULL password is accepted only with length 0; a negative length is refused. */
    if (password_len < 0 || (password_len > 0 && password == NULL) || salt == NULL) {
        return VESTRA_E_PARAM;
    }
    /* The two keys come from the same password and salt and differ only in the pad byte,
       SECRET_PAD_A_BYTE for encryption and SECRET_PAD_B_BYTE for the MAC. */
    uint32_t rc = password_key(SECRET_PAD_A_BYTE, password, password_len, salt, enc_key);
    return rc != VESTRA_OK ? rc : password_key(SECRET_PAD_B_BYTE, password, password_len, salt, mac_key);
}

/* MAC (S-box set 3, no meshing) of the plain record, and its counter-mode encryption or decryption
 * with the header as IV. */
static uint32_t seal_record(const uint8_t enc_key[32], const uint8_t mac_key[32], const uint8_t* header,
                            const uint8_t* plain_or_null, const uint8_t* in, uint8_t* out, int32_t len,
                            uint8_t mac[4])
{
    const uint8_t* sbox = sbox_of_param(LIB_PARAM_SBOX_CRYPTOPRO_A);
    gost28147_ctr_state* ctr = gost28147_ctr_alloc();
    gost28147_mac_state* m = gost28147_mac_alloc();
    /* Either allocation failing gives VESTRA_E_NO_MEMORY; the two frees below run on every path. */
    uint32_t rc = ctr != NULL && m != NULL ? VESTRA_OK : VESTRA_E_NO_MEMORY;
    if (rc == VESTRA_OK) {
        /* The blob's first 8 bytes serve as the counter-mode IV. */
        rc = gost28147_ctr_init(ctr, sbox, header, enc_key, 0);
    }
    if (rc == VESTRA_OK) {
        rc = gost28147_ctr_crypt(ctr, in, out, (uint32_t)len);
    }
    if (rc == VESTRA_OK) {
        rc = gost28147_mac_init(m, sbox, mac_key, 0);
    }
    if (rc == VESTRA_OK) {
        /* The MAC always covers the plaintext: export passes the record as plain_or_null, while
           import passes NULL and so MACs out, which holds the record just decrypted. */
        rc = gost28147_mac_update(m, plain_or_null ? plain_or_null : out, (uint32_t)len);
    }
    if (rc == VESTRA_OK) {
        rc = gost28147_mac_dofinal(m, mac);
    }
    gost28147_ctr_free(ctr);
    gost28147_mac_free(m);
    return rc;
}

uint32_t export_secret(key_handle key, const uint8_t* password, int32_t password_len, uint8_t* blob,
                       int32_t* blob_len)
{
    /* Blob layout: 8-byte header, 32-byte salt, the encrypted record of n + 5 bytes at offset 40,
       then the 4-byte MAC at 45 + n; 8 + 32 + 5 + 4 = 49 = SECRET_BLOB_OVERHEAD. Example: a
       32-byte key gives an 81-byte blob with its MAC in bytes 77..80. */
    uint8_t record[SECRET_RECORD_HEAD + KEY_VALUE_MAX];
    uint8_t type = 0, param = 0;
    int32_t n = 0;
    uint64_t counter = 0;
    if (blob_len == NULL) {
        return VESTRA_E_PARAM;
    }
    /* The key value is read in after the 5-byte record head, and n receives its length. */
    uint32_t rc = klist_get_node(key, &type, record + SECRET_RECORD_HEAD, KEY_VALUE_MAX, &n, NULL, 0, NULL,
                                 &counter, &param, NULL);
    if (rc != VESTRA_OK) {
        secure_set(record, 0, sizeof(record));
        return rc;
    }
    const int32_t needed = n + SECRET_BLOB_OVERHEAD;
    /* A NULL blob is a size query that returns VESTRA_OK with *blob_len set to n + 49. A buffer
       that is too small gets VESTRA_E_BUFFER, and *blob_len is left as it was. */
    if (blob == NULL) {
        *blob_len = needed;
    } else if (*blob_len < needed) {
        rc = VESTRA_E_BUFFER;
    } else if (type == LIB_KEY_GOST2001_SECRET) {
        rc = VESTRA_E_KEY_TYPE;
    } else {
        record[0] = type;
        record[1] = param;
        /* Example: a counter of 0x01020304 is stored as 02 03 04. */
        record[2] = (uint8_t)(counter >> 16); /* only the low 24 bits of the counter are kept */
        record[3] = (uint8_t)(counter >> 8);
        record[4] = (uint8_t)counter;
        /* Header and salt are constant bytes, so the derived keys depend only on the password. */
        memset(blob, SECRET_HEADER_BYTE, 8);
        memset(blob + 8, SECRET_SALT_BYTE, 32);
        uint8_t enc_key[32], mac_key[32];
        rc = secret_generate_keys(password, password_len, blob + 8, enc_key, mac_key);
        if (rc == VESTRA_OK) {
            /* The record is encrypted into blob + 40, and the MAC written at 45 + n lands directly
               after the n + 5 encrypted bytes. */
            rc = seal_record(enc_key, mac_key, blob, record, record, blob + 40, n + SECRET_RECORD_HEAD,
                             blob + 45 + n);
        }
        if (rc == VESTRA_OK) {
            *blob_len = needed;
        }
        secure_set(enc_key, 0, sizeof(enc_key));
        secure_set(mac_key, 0, sizeof(mac_key));
    }
    secure_set(record, 0, sizeof(record));
    return rc;
}

uint32_t import_secret(const uint8_t* blob, int32_t blob_len, const uint8_t* password, int32_t password_len,
                       key_handle* out)
{
    /* The record must hold a key the key list can store. */
    if (blob == NULL || out == NULL || blob_len < SECRET_BLOB_OVERHEAD ||
        blob_len > SECRET_BLOB_OVERHEAD + KEY_VALUE_MAX) {
        return VESTRA_E_PARAM;
    }
    /* n is the stored key's value length; a 49-byte blob gives n of 0. */
    const int32_t n = blob_len - SECRET_BLOB_OVERHEAD;
    uint8_t record[SECRET_RECORD_HEAD + KEY_VALUE_MAX], enc_key[32], mac_key[32], mac[4];
    /* The salt is read from bytes 8..39 of the blob, not from the constant export writes. */
    uint32_t rc = secret_generate_keys(password, password_len, blob + 8, enc_key, mac_key);
    if (rc == VESTRA_OK) {
        /* Decrypts the n + 5 record bytes into record and MACs the result, the same plaintext that
           export authenticated. */
        rc = seal_record(enc_key, mac_key, blob, NULL, blob + 40, record, n + SECRET_RECORD_HEAD, mac);
    }
    /* The expected MAC is the last 4 bytes, offset blob_len - 4, which equals 45 + n. */
    if (rc == VESTRA_OK && !same_bytes(mac, blob + blob_len - 4, 4)) {
        rc = VESTRA_E_BLOB_MAC;
    }
    if (rc == VESTRA_OK) {
        /* Rebuilds the 24-bit usage counter from bytes 2..4; the type comes from byte 0 and the
           parameter from byte 1. */
        const uint32_t counter = (uint32_t)record[2] << 16 | (uint32_t)record[3] << 8 | record[4];
        rc = klist_add_node(out, record[0], record + SECRET_RECORD_HEAD, n, NULL, 0, counter, record[1]);
    }
    secure_set(record, 0, sizeof(record));
    secure_set(enc_key, 0, sizeof(enc_key));
    secure_set(mac_key, 0, sizeof(mac_key));
    return rc;
}
