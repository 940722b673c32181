#ifndef VARDO_APP_H
#define VARDO_APP_H
/*
 * The on-card application: the token's file system (MF 3F 00; key DF 05 1F "ZOVedDF" with the
 * user PIN key file 00 05, the PUK key file 00 07 and key containers 00 08-00 75; application DF
 * BF 11 "VESTRA11" with the flags file C0 07, key-information files C0 xx and data files D1 xx),
 * its discovery, the application flags, PIN and PUK, whole-file reads and writes, and the
 * per-connection card-content cache. Every operation brackets its card dialogue in one
 * transaction (sc_begin / sc_end) and returns an err_code: a null connection 0x92000001, a missing
 * argument 0x92000002.
 */

#include <stddef.h>
#include <stdint.h>

#include "module/errors.h"
#include "module/scard.h"

#ifdef __cplusplus
extern "C" {
#endif

#define APP_KEY_ENTRIES 110
#define APP_DATA_ENTRIES 255
#define APP_PATH_MAX 32
#define APP_FLAGS_MAX 256

struct vestra11_config;
typedef err_code (*app_normaliser_fn)(const uint8_t* pin, size_t length, uint8_t out[8]);
/* Reads the flags into a buffer of APP_FLAGS_MAX bytes; *length returns the bytes read. */
typedef err_code (*app_flags_reader_fn)(sc_ctx* ctx, struct vestra11_config* config, uint8_t* buffer,
                                        size_t* length);
typedef err_code (*app_flags_writer_fn)(sc_ctx* ctx, struct vestra11_config* config, const uint8_t* bytes,
                                        size_t length);

typedef struct vestra11_config
{
    app_normaliser_fn normaliser;
    app_flags_reader_fn flags_reader;
    app_flags_writer_fn flags_writer;
    uint8_t path[APP_PATH_MAX]; /* right-aligned: the path ends at the last byte */
    int path_length;
    int structure_ok;
} vestra11_config;

typedef struct app_key_entry
{
    int valid;
    uint8_t param_set;
    int usage;
    uint8_t* key_info;
    int key_info_length;
    int size;
} app_key_entry;

typedef struct app_data_entry
{
    int valid;
    uint8_t* content;
    int length;
} app_data_entry;

typedef struct app_cache
{
    app_key_entry keys[APP_KEY_ENTRIES];
    app_data_entry data[APP_DATA_ENTRIES];
} app_cache;

/* Releases every copy and the cache (the release function attached to sc_ctx). */
void cache_free(void* cache);
/* The connection's cache, attached empty when missing; null when it cannot be allocated. */
app_cache* app_cache_of(sc_ctx* ctx);

/* A simple TLV (one-byte tag and length) at the top level of data. */
err_code get_tlv_data(const uint8_t* data, size_t length, uint8_t tag, const uint8_t** value,
                      size_t* value_length);

err_code app_get_vestra11_config(sc_ctx* ctx, vestra11_config* config, int* version);
err_code app_select_vestra11_df(sc_ctx* ctx, const vestra11_config* config);
err_code app_select_cert_df(sc_ctx* ctx);
err_code app_check_structure(sc_ctx* ctx);

err_code app_get_flags_version_0(sc_ctx* ctx, vestra11_config* config, uint8_t* buffer, size_t* length);
err_code app_set_flags_version_0(sc_ctx* ctx, vestra11_config* config, const uint8_t* bytes, size_t length);
err_code app_get_flags_version_1(sc_ctx* ctx, vestra11_config* config, uint8_t* buffer, size_t* length);
err_code app_set_flags_version_1(sc_ctx* ctx, vestra11_config* config, const uint8_t* bytes, size_t length);

err_code get_is_user_pin(sc_ctx* ctx, vestra11_config* config, int* set);
err_code set_is_user_pin(sc_ctx* ctx, vestra11_config* config, uint8_t value);
err_code app_is_user_pin(sc_ctx* ctx, vestra11_config* config, int* set);

err_code app_verify_pin(sc_ctx* ctx, const uint8_t* secret, size_t n);
err_code app_verify_puk(sc_ctx* ctx, const uint8_t* secret, size_t n);
err_code app_change_pin(sc_ctx* ctx, vestra11_config* config, int reset, const uint8_t* old,
                        size_t old_length, const uint8_t* new_pin, size_t new_length);
err_code app_change_puk(sc_ctx* ctx, const uint8_t* old, size_t old_length, const uint8_t* new_puk,
                        size_t new_length);
err_code app_get_retry_counters(sc_ctx* ctx, int* pin_tries, int* puk_tries);
err_code app_logout(sc_ctx* ctx);
err_code app_forget_pin_only(sc_ctx* ctx);
err_code app_forget_puk(sc_ctx* ctx);

/*
 * Whole-file read and write of an EF of the current DF (write: of the application DF), inside a
 * transaction the caller began; both end it. read: *buffer is a new heap buffer (released with
 * free), also for an empty file.
 */
err_code read_binary_file(sc_ctx* ctx, uint16_t fid, uint8_t** buffer, size_t* size);
err_code write_binary_file(sc_ctx* ctx, vestra11_config* config, uint16_t fid, const uint8_t* data,
                           size_t size, int is_private);
err_code app_remove_all_data(sc_ctx* ctx, vestra11_config* config);
err_code app_deactivate_all_keypairs(sc_ctx* ctx);


/* ---- key containers and data files ---- */

#define APP_CONTAINER_FIRST 0x08 /* container index i has file identifier 00 (i + 8) */

/* Records handed to the object layer: packed, host byte order, unused records all bytes FF. */
#pragma pack(push, 1)
typedef struct app_container_record
{
    uint8_t index;
    uint16_t fid;
    uint16_t reserved;
    uint16_t is_protected;
} app_container_record;

typedef struct app_data_record
{
    uint8_t number;
    uint16_t fid;
    uint16_t size;
} app_data_record;
#pragma pack(pop)

/* Data files D1 n, n from 1 to 255 (another number: 0x92000003). *count: room in records on entry,
 * records copied on return. */
err_code app_enum_data_files(sc_ctx* ctx, vestra11_config* config, app_data_record* records, size_t* count);
/* *content: a new heap buffer the caller frees. */
err_code app_read_data_file(sc_ctx* ctx, vestra11_config* config, int n, uint8_t** content, size_t* length);
err_code app_write_data_file(sc_ctx* ctx, vestra11_config* config, int n, const uint8_t* data, size_t length,
                             int is_private);
err_code app_create_data_file(sc_ctx* ctx, vestra11_config* config, const uint8_t* data, size_t length, int* n,
                              int is_private);
/* Only 6A 82 to the SELECT means the file is absent already; another refusal is returned. */
err_code app_remove_data_file(sc_ctx* ctx, vestra11_config* config, int n);

/* Key containers, index 0 to 109 (another: 0x92000003). records: room for APP_KEY_ENTRIES. */
err_code app_enum_keypairs(sc_ctx* ctx, app_container_record* records, size_t* count);
/* 0 when slot i is free, 0x92000004 when taken. */
err_code check_for_new_key_slot(sc_ctx* ctx, vestra11_config* config, int i);
err_code app_generate_keypair(sc_ctx* ctx, vestra11_config* config, int* index, int is_private, int sign,
                              int derive, uint8_t param_set);
err_code app_deactivate_keypair(sc_ctx* ctx, vestra11_config* config, int index);
/* length 1-255 */
err_code app_set_key_info(sc_ctx* ctx, vestra11_config* config, int index, const uint8_t* data, size_t length,
                          int is_private);
/* 0 when exactly length bytes were copied; 0x92000007 when the information is longer or shorter. */
err_code app_get_key_info(sc_ctx* ctx, vestra11_config* config, int index, uint8_t* buffer, size_t length);
err_code app_update_key_info(sc_ctx* ctx, vestra11_config* config, int index, const uint8_t* data,
                             size_t length);
/* X || Y as the card gives them (each big-endian). *length: room on entry (256), bytes on return. */
err_code app_get_public_key(sc_ctx* ctx, int index, uint8_t* buffer, size_t* length);
/* Each output may be null. */
err_code app_get_key_params(sc_ctx* ctx, int index, uint8_t* param_set, int* usage, int* size);
/* hash: 32 or 64 bytes as the card takes them; the answer r || s. */
err_code app_sign_hash(sc_ctx* ctx, int index, const uint8_t* hash, size_t n, uint8_t* signature,
                       size_t* length);
/* 0 for a valid signature, the card's status word otherwise. */
err_code app_verify_sign(sc_ctx* ctx, int index, const uint8_t* hash, size_t hash_length,
                         const uint8_t* signature, size_t signature_length);
err_code app_get_shared_secret(sc_ctx* ctx, int index, const uint8_t* data, size_t n, uint8_t* out,
                               size_t* length);

/* ---- card queries ---- */

err_code app_get_challenge(sc_ctx* ctx, uint8_t* buffer, size_t* length);
/* Each value 0 when the card does not give it. */
err_code app_get_mf_memory(sc_ctx* ctx, int* total, int* free_memory);
err_code app_get_dev_sn(sc_ctx* ctx, uint8_t* buffer, size_t* length);
err_code app_get_dev_info(sc_ctx* ctx, uint8_t* buffer, size_t* length);

#ifdef __cplusplus
}
#endif

#endif
