/* The on-card application: discovery, flags, PIN and PUK, whole files, the device cache. */
#include "module/app.h"

#include <stdlib.h>
#include <string.h>

#include "module/native.h"

#define FCP_MAX 256
#define PIECE_MAX 255
#define FILE_SIZE_MAX 0x7FFF         /* READ BINARY addresses 15 bits */
#define SW_NOT_ENOUGH_MEMORY 0x6A84u /* the card's own answer to a CREATE that does not fit */

static const uint8_t FID_MF[2] = {0x3F, 0x00};
static const uint8_t FID_CERT_DF[2] = {0x05, 0x1F};
static const uint8_t FID_VESTRA11_DF[2] = {0xBF, 0x11};
static const uint8_t FID_KF_PIN_TOKEN[2] = {0x00, 0x05};
static const uint8_t FID_KF_PUK_TOKEN[2] = {0x00, 0x07};
static const uint8_t VESTRA11_NAME[8] = {'V', 'E', 'S', 'T', 'R', 'A', '1', '1'};
static const uint16_t FID_FLAGS = 0xC007;

/* ---- device cache ---- */

static void cache_clear_entries(app_cache* cache)
{
    for (size_t i = 0; i < APP_KEY_ENTRIES; ++i) {
        free(cache->keys[i].key_info);
    }
    for (size_t i = 0; i < APP_DATA_ENTRIES; ++i) {
        free(cache->data[i].content);
    }
}

void cache_free(void* cache)
{
    if (cache != NULL) {
        cache_clear_entries(cache);
        free(cache);
    }
}

app_cache* app_cache_of(sc_ctx* ctx)
{
    if (ctx->cache == NULL || ctx->cache_release == NULL) {
        app_cache* fresh = calloc(1, sizeof(app_cache));
        if (fresh == NULL) {
            return NULL;
        }
        if (ctx->cache != NULL && ctx->cache_release == NULL) {
            free(ctx->cache);
        }
        ctx->cache = fresh;
        ctx->cache_release = cache_free;
    }
    return ctx->cache;
}

/* Replaces the cache with an empty one (a failed allocation leaves none: caching is then off). */
static void cache_drop(sc_ctx* ctx)
{
    if (ctx->cache != NULL && ctx->cache_release != NULL) {
        ctx->cache_release(ctx->cache);
    }
    ctx->cache = NULL;
    ctx->cache_release = NULL;
    (void)app_cache_of(ctx);
}

/* ---- TLV ---- */

err_code get_tlv_data(const uint8_t* data, size_t length, uint8_t tag, const uint8_t** value,
                      size_t* value_length)
{
    if ((data == NULL && length > 0) || value == NULL || value_length == NULL) {
        return ERR_APP_BAD_ARGUMENT;
    }
    int found = 0;
    size_t at = 0;
    while (at < length) {
        /* A header takes two bytes. */
        if (length - at < 2) {
            return ERR_TLV_OVERRUN;
        }
        const uint8_t t = data[at];
        const size_t l = data[at + 1];
        if (t == tag) {
            if (found) {
                return ERR_TLV_DUPLICATE;
            }
            found = 1;
            *value = data + at + 2;
            *value_length = l;
        }
        if (l > length - at - 2) {
            return ERR_TLV_OVERRUN;
        }
        at += 2 + l;
    }
    return found ? ERR_OK : ERR_TLV_NOT_FOUND;
}

/* A value inside template 62, or inside 62 / A5 when inner is A5. */
static err_code fcp_value(const uint8_t* fcp, size_t length, uint8_t inner, uint8_t tag,
                          const uint8_t** value, size_t* value_length)
{
    const uint8_t* t = NULL;
    size_t tl = 0;
    err_code rc = get_tlv_data(fcp, length, 0x62, &t, &tl);
    if (rc == 0 && inner != 0) {
        const uint8_t* a = NULL;
        size_t al = 0;
        rc = get_tlv_data(t, tl, inner, &a, &al);
        t = a;
        tl = al;
    }
    return rc != 0 ? rc : get_tlv_data(t, tl, tag, value, value_length);
}

/* An expected value of the control parameters. */
typedef struct fcp_expect
{
    uint8_t inner; /* 0: directly in 62; A5: in 62 / A5 */
    uint8_t tag;
    uint8_t length;
    uint8_t value[10];
} fcp_expect;

/* 0 when every expectation holds; a TLV error as it stands; a mismatch 0x92000007. */
static err_code fcp_check(const uint8_t* fcp, size_t length, const fcp_expect* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* v = NULL;
        size_t vl = 0;
        const err_code rc = fcp_value(fcp, length, rows[i].inner, rows[i].tag, &v, &vl);
        if (rc != 0) {
            return rc;
        }
        if (vl != rows[i].length || memcmp(v, rows[i].value, vl) != 0) {
            return ERR_APP_STRUCTURE;
        }
    }
    return ERR_OK;
}

/* The size in tag 80 of the control parameters: 1 or 2 bytes, at most 0x7FFF. */
static err_code fcp_size(const uint8_t* fcp, size_t length, size_t* size)
{
    const uint8_t* v;
    size_t vl;
    const err_code rc = fcp_value(fcp, length, 0, 0x80, &v, &vl);
    if (rc != 0) {
        return rc;
    }
    if (vl == 1) {
        *size = v[0];
    } else if (vl == 2) {
        *size = (size_t)v[0] << 8 | v[1];
    } else {
        return ERR_APP_STRUCTURE;
    }
    return *size <= FILE_SIZE_MAX ? ERR_OK : ERR_APP_STRUCTURE;
}

/* ---- transactions ---- */

/* Ends the transaction; the step's failure wins over the end's. */
static err_code finish(sc_ctx* ctx, err_code rc)
{
    const err_code end = sc_end(ctx);
    return rc != 0 ? rc : end;
}

#define BEGIN(ctx)                                                                                           \
    do {                                                                                                     \
        const err_code begin_rc_ = sc_begin(ctx);                                                            \
        if (begin_rc_ != 0) {                                                                                \
            return begin_rc_;                                                                                \
        }                                                                                                    \
    } while (0)

/* A null connection 0x92000001, a missing or bad argument 0x92000002. */
#define CHECK_CALL(ctx, bad)                                                                                 \
    do {                                                                                                     \
        if ((ctx) == NULL) {                                                                                 \
            return ERR_APP_NO_CONNECTION;                                                                    \
        }                                                                                                    \
        if (bad) {                                                                                           \
            return ERR_APP_BAD_ARGUMENT;                                                                     \
        }                                                                                                    \
    } while (0)

/* ---- selections ---- */

err_code app_select_vestra11_df(sc_ctx* ctx, const vestra11_config* config)
{
    CHECK_CALL(ctx, config == NULL || config->path_length < 2 || config->path_length > APP_PATH_MAX);
    return ang_select_from_mf(ctx, config->path + APP_PATH_MAX - config->path_length,
                              (size_t)config->path_length, NULL, NULL);
}

err_code app_select_cert_df(sc_ctx* ctx)
{
    if (ctx == NULL) {
        return ERR_APP_NO_CONNECTION;
    }
    return ang_select_from_mf(ctx, FID_CERT_DF, sizeof(FID_CERT_DF), NULL, NULL);
}

/* ---- structure and configuration ---- */

static const fcp_expect CERT_DF_FCP[] = {
    {0, 0x84, 7, {'Z', 'O', 'V', 'e', 'd', 'D', 'F'}},
    {0, 0x83, 2, {0x05, 0x1F}},
    {0, 0x82, 1, {0x38}},
    {0, 0x8A, 1, {0x05}},
    {0, 0x86, 5, {0xFF, 0xFF, 0x02, 0xFF, 0xD1}},
    {0xA5, 0x8A, 1, {0x01}},
};
static const fcp_expect PIN_FILE_FCP[] = {
    {0, 0x82, 1, {0x11}},
    {0, 0x8A, 1, {0x05}},
    {0, 0x86, 10, {0xFF, 0xFF, 0xFF, 0x00, 0x02, 0x06, 0x06, 0xFF, 0xFF, 0xFF}},
    {0xA5, 0x87, 1, {0x05}},
    {0xA5, 0x89, 1, {0x0A}},
};
static const fcp_expect PUK_FILE_FCP[] = {
    {0, 0x82, 1, {0x11}},
    {0, 0x8A, 1, {0x05}},
    {0, 0x86, 10, {0xFF, 0xFF, 0xFF, 0x00, 0x02, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0xA5, 0x87, 1, {0x07}},
};
static const fcp_expect VESTRA11_DF_FCP[] = {
    {0, 0x84, 8, {'V', 'E', 'S', 'T', 'R', 'A', '1', '1'}},
    {0, 0x82, 1, {0x38}},
    {0, 0x8A, 1, {0x05}},
    {0xA5, 0x8A, 1, {0x01}},
};

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

static err_code check_structure(sc_ctx* ctx)
{
    uint8_t fcp[FCP_MAX];
    size_t fl = sizeof(fcp);
    err_code rc = ang_select_mf(ctx, NULL, NULL);
    if (rc == 0) {
        rc = ang_select_from_mf(ctx, FID_CERT_DF, sizeof(FID_CERT_DF), fcp, &fl);
    }
    if (rc == 0) {
        rc = fcp_check(fcp, fl, CERT_DF_FCP, COUNT(CERT_DF_FCP));
    }
    if (rc == 0) {
        fl = sizeof(fcp);
        rc = ang_select_from_cur_dir(ctx, FID_KF_PIN_TOKEN, 2, fcp, &fl);
    }
    if (rc == 0) {
        rc = fcp_check(fcp, fl, PIN_FILE_FCP, COUNT(PIN_FILE_FCP));
    }
    if (rc == 0) {
        fl = sizeof(fcp);
        rc = ang_select_from_cur_dir(ctx, FID_KF_PUK_TOKEN, 2, fcp, &fl);
    }
    if (rc == 0) {
        rc = fcp_check(fcp, fl, PUK_FILE_FCP, COUNT(PUK_FILE_FCP));
    }
    return rc;
}

err_code app_check_structure(sc_ctx* ctx)
{
    if (ctx == NULL) {
        return ERR_APP_NO_CONNECTION;
    }
    (void)app_cache_of(ctx);
    BEGIN(ctx);
    return finish(ctx, check_structure(ctx));
}

/* Puts the parents of the application DF, found by name, in front of its path. */
static err_code compose_path(sc_ctx* ctx, vestra11_config* config)
{
    for (;;) {
        uint8_t fcp[FCP_MAX];
        size_t fl = sizeof(fcp);
        const uint8_t* id;
        size_t il;
        if (ang_select_parent(ctx, fcp, &fl) != 0 || fcp_value(fcp, fl, 0, 0x83, &id, &il) != 0) {
            break;
        }
        /* An empty identifier would never end the walk. */
        if (il == 0 || (il == 2 && memcmp(id, FID_MF, 2) == 0) ||
            (size_t)config->path_length + il > APP_PATH_MAX) {
            break;
        }
        config->path_length += (int)il;
        memcpy(config->path + APP_PATH_MAX - config->path_length, id, il);
    }
    return app_select_vestra11_df(ctx, config);
}

/* Steps 2-6 of the discovery, inside the transaction. */
static err_code discover(sc_ctx* ctx, vestra11_config* config, int* version)
{
    uint8_t fcp[FCP_MAX];
    size_t fl = sizeof(fcp);
    int by_name = 0;
    err_code rc = ang_select_from_mf(ctx, FID_VESTRA11_DF, sizeof(FID_VESTRA11_DF), fcp, &fl);
    if (rc != 0) {
        fl = sizeof(fcp);
        rc = ang_select_by_aid(ctx, VESTRA11_NAME, sizeof(VESTRA11_NAME), fcp, &fl);
        if (rc != 0) {
            return rc;
        }
        by_name = 1;
    }
    const uint8_t* v;
    size_t vl;
    rc = fcp_value(fcp, fl, 0, 0x83, &v, &vl);
    if (rc != 0) {
        return rc;
    }
    if (vl != 2 || memcmp(v, FID_VESTRA11_DF, 2) != 0) {
        return ERR_APP_STRUCTURE;
    }
    memcpy(config->path + APP_PATH_MAX - 2, FID_VESTRA11_DF, 2);
    config->path_length = 2;
    if (by_name) {
        rc = compose_path(ctx, config);
        if (rc != 0) {
            return rc;
        }
    }
    rc = fcp_check(fcp, fl, VESTRA11_DF_FCP, COUNT(VESTRA11_DF_FCP));
    if (rc != 0) {
        return rc;
    }
    static const uint8_t SA_V0[5] = {0xFF, 0xFF, 0x02, 0x05, 0x05};
    static const uint8_t SA_V1[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0x05};
    rc = fcp_value(fcp, fl, 0, 0x86, &v, &vl);
    if (rc != 0) {
        return rc;
    }
    if (vl != 5 || (memcmp(v, SA_V0, 5) != 0 && memcmp(v, SA_V1, 5) != 0)) {
        return ERR_APP_STRUCTURE;
    }
    if (v[3] == 0x05) {
        *version = 0;
        config->flags_reader = app_get_flags_version_0;
        config->flags_writer = app_set_flags_version_0;
        return ERR_OK;
    }
    uint8_t answer[FCP_MAX];
    size_t al = sizeof(answer);
    rc = ang_get_df_data(ctx, 0x01, 0x01, answer, &al);
    if (rc != 0) {
        return rc;
    }
    if (al != 1 || answer[0] != 0x01) {
        return ERR_APP_STRUCTURE;
    }
    *version = 1;
    config->flags_reader = app_get_flags_version_1;
    config->flags_writer = app_set_flags_version_1;
    return ERR_OK;
}

err_code app_get_vestra11_config(sc_ctx* ctx, vestra11_config* config, int* version)
{
    CHECK_CALL(ctx, config == NULL || version == NULL);
    memset(config, 0, sizeof(*config));
    BEGIN(ctx);
    int found = 0;
    err_code rc = finish(ctx, discover(ctx, config, &found));
    if (rc != 0) {
        /* A token without a configuration keeps none of the half-filled one. */
        memset(config, 0, sizeof(*config));
        return rc;
    }
    config->structure_ok = app_check_structure(ctx) == 0;
    *version = found;
    return ERR_OK;
}

/* ---- flags ---- */

err_code app_get_flags_version_0(sc_ctx* ctx, vestra11_config* config, uint8_t* buffer, size_t* length)
{
    CHECK_CALL(ctx, config == NULL || buffer == NULL || length == NULL);
    err_code rc = app_select_vestra11_df(ctx, config);
    if (rc != 0) {
        return rc;
    }
    uint8_t answer[APP_FLAGS_MAX];
    size_t al = sizeof(answer);
    rc = ang_get_df_data(ctx, 0x01, 0x01, answer, &al);
    if (rc != 0) {
        return rc;
    }
    if (al != 1) {
        return ERR_APP_STRUCTURE;
    }
    buffer[0] = answer[0];
    *length = 1;
    return ERR_OK;
}

err_code app_set_flags_version_0(sc_ctx* ctx, vestra11_config* config, const uint8_t* bytes, size_t length)
{
    CHECK_CALL(ctx, config == NULL || bytes == NULL || length != 1);
    const err_code rc = app_select_vestra11_df(ctx, config);
    return rc != 0 ? rc : ang_put_df_data(ctx, 0x01, bytes, 1);
}

err_code app_get_flags_version_1(sc_ctx* ctx, vestra11_config* config, uint8_t* buffer, size_t* length)
{
    CHECK_CALL(ctx, config == NULL || buffer == NULL || length == NULL);
    BEGIN(ctx);
    err_code rc = app_select_vestra11_df(ctx, config);
    if (rc != 0) {
        return finish(ctx, rc);
    }
    uint8_t* content = NULL;
    size_t size = 0;
    rc = read_binary_file(ctx, FID_FLAGS, &content, &size);
    if (rc == 0) {
        *length = size < APP_FLAGS_MAX ? size : APP_FLAGS_MAX;
        if (*length > 0) {
            memcpy(buffer, content, *length);
        }
    }
    free(content);
    return rc;
}

err_code app_set_flags_version_1(sc_ctx* ctx, vestra11_config* config, const uint8_t* bytes, size_t length)
{
    CHECK_CALL(ctx, config == NULL || bytes == NULL);
    BEGIN(ctx);
    return write_binary_file(ctx, config, FID_FLAGS, bytes, length, 1);
}

/* A PIN reset removes every file of the application DF, the version-1 flags file among them: its
 * absence reads as a flag never set. */
static int flags_file_missing(const vestra11_config* config, err_code rc)
{
    return rc == ERR_SW_FILE_NOT_FOUND && config->flags_reader == app_get_flags_version_1;
}

static err_code recreate_flags_file(sc_ctx* ctx, vestra11_config* config, uint8_t value);

err_code get_is_user_pin(sc_ctx* ctx, vestra11_config* config, int* set)
{
    CHECK_CALL(ctx, config == NULL || config->flags_reader == NULL || set == NULL);
    uint8_t flags[APP_FLAGS_MAX] = {0};
    size_t length = 0;
    const err_code rc = config->flags_reader(ctx, config, flags, &length);
    if (rc == 0 || flags_file_missing(config, rc)) {
        *set = rc == 0 && (flags[0] & 0x0F) != 0;
        return ERR_OK;
    }
    return rc;
}

err_code set_is_user_pin(sc_ctx* ctx, vestra11_config* config, uint8_t value)
{
    CHECK_CALL(ctx, config == NULL || config->flags_reader == NULL || config->flags_writer == NULL);
    uint8_t flags[APP_FLAGS_MAX] = {0};
    size_t length = 0;
    const err_code rc = config->flags_reader(ctx, config, flags, &length);
    if (flags_file_missing(config, rc)) {
        return value == 0 ? ERR_OK : recreate_flags_file(ctx, config, value);
    }
    if (rc != 0 || length == 0) {
        return rc;
    }
    if (flags[0] == value) {
        return ERR_OK;
    }
    flags[0] = value;
    return config->flags_writer(ctx, config, flags, length);
}

err_code app_is_user_pin(sc_ctx* ctx, vestra11_config* config, int* set)
{
    if (ctx == NULL) {
        return ERR_APP_NO_CONNECTION;
    }
    BEGIN(ctx);
    return finish(ctx, get_is_user_pin(ctx, config, set));
}

/* ---- PIN and PUK ---- */

static err_code verify_secret(sc_ctx* ctx, uint8_t ref, const uint8_t* secret, size_t n)
{
    CHECK_CALL(ctx, secret == NULL);
    BEGIN(ctx);
    err_code rc = app_select_cert_df(ctx);
    if (rc == 0) {
        rc = ang_verify_secret(ctx, ref, secret, n);
    }
    return finish(ctx, rc);
}

err_code app_verify_pin(sc_ctx* ctx, const uint8_t* secret, size_t n)
{
    return verify_secret(ctx, ANG_REF_USER_PIN, secret, n);
}

err_code app_verify_puk(sc_ctx* ctx, const uint8_t* secret, size_t n)
{
    return verify_secret(ctx, ANG_REF_PUK, secret, n);
}

/* Tries left: 10 when verified; 63 Cx (the ISO form) gives x, any other 63 xx gives xx; 69 83,
 * the card's answer for a blocked secret, gives 0. */
static err_code retry_counter(sc_ctx* ctx, uint8_t ref, int* tries)
{
    const err_code rc = ang_get_retry_counter(ctx, ref);
    if (rc == 0) {
        *tries = 10;
        return ERR_OK;
    }
    if (rc == ERR_SW_BLOCKED) {
        *tries = 0;
        return ERR_OK;
    }
    if ((rc & 0xFF00u) != 0x6300u) {
        return rc;
    }
    *tries = (rc & 0xF0u) == 0xC0u ? (int)(rc & 0x0Fu) : (int)(rc & 0xFFu);
    return ERR_OK;
}

err_code app_get_retry_counters(sc_ctx* ctx, int* pin_tries, int* puk_tries)
{
    CHECK_CALL(ctx, pin_tries == NULL || puk_tries == NULL);
    BEGIN(ctx);
    err_code rc = app_select_cert_df(ctx);
    if (rc == 0) {
        rc = retry_counter(ctx, ANG_REF_USER_PIN, pin_tries);
    }
    if (rc == 0) {
        rc = retry_counter(ctx, ANG_REF_PUK, puk_tries);
    }
    return finish(ctx, rc);
}

static err_code user_change(sc_ctx* ctx, vestra11_config* config, const uint8_t* old, size_t old_length,
                            const uint8_t* new_pin, size_t new_length)
{
    const int with_old = old != NULL && old_length != 0;
    err_code rc = app_select_cert_df(ctx);
    if (rc == 0 && with_old) {
        rc = ang_verify_secret(ctx, ANG_REF_USER_PIN, old, old_length);
    }
    if (rc == 0) {
        rc = ang_change_reference_data(ctx, ANG_REF_USER_PIN, new_pin, (long)new_length);
    }
    int set = 0;
    if (rc == 0) {
        rc = get_is_user_pin(ctx, config, &set);
    }
    if (rc == 0 && with_old) {
        if (!set) {
            rc = set_is_user_pin(ctx, config, 1);
        }
        if (rc == 0) {
            rc = ang_forget_secret(ctx, ANG_REF_USER_PIN);
        }
    }
    return rc;
}

static err_code officer_reset(sc_ctx* ctx, vestra11_config* config, const uint8_t* puk, size_t puk_length,
                              const uint8_t* new_pin, size_t new_length)
{
    const int with_puk = puk != NULL && puk_length != 0;
    err_code rc = app_select_cert_df(ctx);
    if (rc == 0 && with_puk) {
        rc = ang_verify_secret(ctx, ANG_REF_PUK, puk, puk_length);
    }
    if (rc == 0) {
        rc = app_deactivate_all_keypairs(ctx);
    }
    if (rc == 0) {
        rc = ang_reset_retry_counter(ctx, ANG_REF_USER_PIN);
    }
    if (rc == 0) {
        rc = ang_change_reference_data(ctx, ANG_REF_USER_PIN, new_pin, (long)new_length);
    }
    int set = 0;
    if (rc == 0) {
        rc = get_is_user_pin(ctx, config, &set);
    }
    if (rc == 0 && with_puk && !set) {
        rc = set_is_user_pin(ctx, config, 1);
    }
    if (rc == 0) {
        rc = app_select_cert_df(ctx);
    }
    if (rc == 0) {
        rc = ang_verify_secret(ctx, ANG_REF_USER_PIN, new_pin, new_length);
    }
    if (rc == 0) {
        rc = app_remove_all_data(ctx, config);
    }
    if (rc == 0) {
        rc = set_is_user_pin(ctx, config, 0);
    }
    if (rc == 0) {
        rc = ang_forget_secret(ctx, ANG_REF_USER_PIN);
    }
    if (rc == 0 && with_puk) {
        rc = ang_forget_secret(ctx, ANG_REF_PUK);
    }
    return rc;
}

err_code app_change_pin(sc_ctx* ctx, vestra11_config* config, int reset, const uint8_t* old,
                        size_t old_length, const uint8_t* new_pin, size_t new_length)
{
    CHECK_CALL(ctx, config == NULL || new_pin == NULL || new_length == 0);
    BEGIN(ctx);
    const err_code rc = reset ? officer_reset(ctx, config, old, old_length, new_pin, new_length)
                              : user_change(ctx, config, old, old_length, new_pin, new_length);
    return finish(ctx, rc);
}

err_code app_change_puk(sc_ctx* ctx, const uint8_t* old, size_t old_length, const uint8_t* new_puk,
                        size_t new_length)
{
    CHECK_CALL(ctx, new_puk == NULL || new_length == 0);
    BEGIN(ctx);
    const int with_old = old != NULL && old_length != 0;
    err_code rc = app_select_cert_df(ctx);
    if (rc == 0 && with_old) {
        rc = ang_verify_secret(ctx, ANG_REF_PUK, old, old_length);
    }
    if (rc == 0) {
        rc = ang_change_reference_data(ctx, ANG_REF_PUK, new_puk, (long)new_length);
    }
    if (rc == 0 && with_old) {
        rc = ang_forget_secret(ctx, ANG_REF_PUK);
    }
    return finish(ctx, rc);
}

/* FORGET of one secret (0: all) and a fresh, empty cache. */
static err_code forget(sc_ctx* ctx, uint8_t ref)
{
    if (ctx == NULL) {
        return ERR_APP_NO_CONNECTION;
    }
    BEGIN(ctx);
    const err_code rc = ref == 0 ? ang_forget_all_secrets(ctx) : ang_forget_secret(ctx, ref);
    if (rc == 0) {
        cache_drop(ctx);
    }
    return finish(ctx, rc);
}

err_code app_logout(sc_ctx* ctx)
{
    return forget(ctx, 0x00);
}

err_code app_forget_pin_only(sc_ctx* ctx)
{
    return forget(ctx, ANG_REF_USER_PIN);
}

err_code app_forget_puk(sc_ctx* ctx)
{
    return forget(ctx, ANG_REF_PUK);
}

/* ---- whole files ---- */

/* SELECT fid from the current DF with its control parameters; its size. */
static err_code select_with_size(sc_ctx* ctx, uint16_t fid, size_t* size)
{
    const uint8_t id[2] = {(uint8_t)(fid >> 8), (uint8_t)fid};
    uint8_t fcp[FCP_MAX];
    size_t fl = sizeof(fcp);
    const err_code rc = ang_select_from_cur_dir(ctx, id, sizeof(id), fcp, &fl);
    return rc != 0 ? rc : fcp_size(fcp, fl, size);
}

/* READ BINARY of the selected EF in pieces; each piece must bring 1 to the asked bytes. */
static err_code read_pieces(sc_ctx* ctx, uint8_t* buffer, size_t size)
{
    size_t at = 0;
    while (at < size) {
        const size_t ask = size - at < PIECE_MAX ? size - at : PIECE_MAX;
        size_t got = ask;
        const err_code rc = ang_read_binary(ctx, (uint16_t)at, buffer + at, &got);
        if (rc == ERR_MISSING) {
            return ERR_APP_STRUCTURE; /* more than asked */
        }
        if (rc != 0) {
            return rc;
        }
        if (got == 0 || got > ask) {
            return ERR_APP_STRUCTURE;
        }
        at += got;
    }
    return ERR_OK;
}

static err_code read_file(sc_ctx* ctx, uint16_t fid, uint8_t** buffer, size_t* size)
{
    size_t n = 0;
    err_code rc = select_with_size(ctx, fid, &n);
    if (rc != 0) {
        return rc;
    }
    uint8_t* content = malloc(n > 0 ? n : 1);
    if (content == NULL) {
        return ERR_NO_MEMORY;
    }
    rc = read_pieces(ctx, content, n);
    if (rc != 0) {
        free(content);
        return rc;
    }
    *buffer = content;
    *size = n;
    return ERR_OK;
}

err_code read_binary_file(sc_ctx* ctx, uint16_t fid, uint8_t** buffer, size_t* size)
{
    if (ctx == NULL) {
        return ERR_APP_NO_CONNECTION;
    }
    if (buffer == NULL || size == NULL) {
        return finish(ctx, ERR_APP_BAD_ARGUMENT);
    }
    *buffer = NULL;
    *size = 0;
    return finish(ctx, read_file(ctx, fid, buffer, size));
}

static err_code update_pieces(sc_ctx* ctx, const uint8_t* data, size_t size)
{
    for (size_t at = 0; at < size;) {
        const size_t piece = size - at < PIECE_MAX ? size - at : PIECE_MAX;
        const err_code rc = ang_update_binary(ctx, (uint16_t)at, data + at, piece);
        if (rc != 0) {
            return rc;
        }
        at += piece;
    }
    return ERR_OK;
}

/* Which of the MF's memory values the card gives: bit 0 total, bit 1 free (defined below). */
static int mf_memory(sc_ctx* ctx, int* total, int* free_memory);

/* CREATE and ACTIVATE a data file of the application DF with attributes 05 FF 05 P 05 FF. */
static err_code create_file(sc_ctx* ctx, uint16_t fid, size_t size, int is_private)
{
    const uint8_t sa[6] = {0x05, 0xFF, 0x05, (uint8_t)(is_private ? 0x05 : 0x00), 0x05, 0xFF};
    const err_code rc = ang_create_bf(ctx, fid, (uint16_t)size, sa, sizeof(sa));
    return rc != 0 ? rc : ang_activate(ctx);
}

/* The version-1 flags file anew with one byte, readable without a login like the issued one. */
static err_code recreate_flags_file(sc_ctx* ctx, vestra11_config* config, uint8_t value)
{
    BEGIN(ctx);
    err_code rc = app_select_vestra11_df(ctx, config);
    if (rc == 0) {
        rc = create_file(ctx, FID_FLAGS, 1, 0);
    }
    if (rc == 0) {
        rc = update_pieces(ctx, &value, 1);
    }
    return finish(ctx, rc);
}

/* A data file of another size: DELETE and CREATE, refused beforehand when the card lacks room. */
static err_code resize_file(sc_ctx* ctx, vestra11_config* config, uint16_t fid, size_t old_size, size_t size,
                            int is_private)
{
    int total = 0;
    int free_bytes = 0;
    if (size > old_size && (mf_memory(ctx, &total, &free_bytes) & 2) != 0 &&
        size - old_size > (size_t)free_bytes) {
        return SW_NOT_ENOUGH_MEMORY; /* nothing deleted */
    }
    uint8_t* old = NULL;
    size_t old_length = 0;
    err_code rc = app_select_vestra11_df(ctx, config);
    if (rc == 0) {
        rc = read_file(ctx, fid, &old, &old_length);
    }
    if (rc == 0) {
        rc = ang_delete(ctx);
    }
    if (rc == 0) {
        rc = create_file(ctx, fid, size, is_private);
        if (rc != 0) {
            /* Best effort: put the old content back. */
            if (create_file(ctx, fid, old_length, is_private) == 0) {
                (void)update_pieces(ctx, old, old_length);
            }
        }
    }
    free(old);
    return rc;
}

static err_code write_file(sc_ctx* ctx, vestra11_config* config, uint16_t fid, const uint8_t* data,
                           size_t size, int is_private)
{
    if (size > FILE_SIZE_MAX || (data == NULL && size > 0)) {
        return ERR_APP_BAD_ARGUMENT;
    }
    err_code rc = app_select_vestra11_df(ctx, config);
    size_t current = 0;
    if (rc == 0) {
        rc = select_with_size(ctx, fid, &current);
    }
    if (rc != 0) {
        return rc;
    }
    switch (fid >> 8) {
    case 0xC0:
        if (size != current) {
            return ERR_APP_BAD_ARGUMENT;
        }
        break;
    case 0xD1:
        if (size != current) {
            rc = resize_file(ctx, config, fid, current, size, is_private);
        }
        break;
    default:
        return ERR_APP_BAD_ARGUMENT;
    }
    return rc != 0 ? rc : update_pieces(ctx, data, size);
}

err_code write_binary_file(sc_ctx* ctx, vestra11_config* config, uint16_t fid, const uint8_t* data,
                           size_t size, int is_private)
{
    if (ctx == NULL) {
        return ERR_APP_NO_CONNECTION;
    }
    if (config == NULL) {
        return finish(ctx, ERR_APP_BAD_ARGUMENT);
    }
    return finish(ctx, write_file(ctx, config, fid, data, size, is_private));
}

/* The application DF holds at most C0 07-C0 75 and D1 01-D1 FF: a card that keeps answering
 * success to DELETE or SELECT NEXT beyond that is not believed. */
#define REMOVE_STEPS_MAX (2 * (0x75 - 0x07 + 1 + 0xFF))

static err_code remove_all(sc_ctx* ctx, vestra11_config* config)
{
    int steps = 0;
    for (;;) {
        err_code rc = app_select_vestra11_df(ctx, config);
        if (rc != 0) {
            return rc;
        }
        if (ang_select_first(ctx, NULL, NULL) != 0) {
            return ERR_OK; /* empty */
        }
        do {
            if (++steps > REMOVE_STEPS_MAX) {
                return ERR_APP_STRUCTURE;
            }
            if (ang_delete(ctx) == 0) {
                break;
            }
            if (ang_select_next(ctx, NULL, NULL) != 0) {
                return ERR_OK; /* what is left cannot be deleted */
            }
        } while (1);
    }
}

err_code app_remove_all_data(sc_ctx* ctx, vestra11_config* config)
{
    CHECK_CALL(ctx, config == NULL);
    BEGIN(ctx);
    return finish(ctx, remove_all(ctx, config));
}

static err_code deactivate_all(sc_ctx* ctx)
{
    err_code rc = app_select_cert_df(ctx);
    if (rc != 0) {
        return rc;
    }
    uint8_t fcp[FCP_MAX];
    size_t fl = sizeof(fcp);
    if (ang_select_first(ctx, fcp, &fl) != 0) {
        return ERR_OK;
    }
    for (int files = 0; files < APP_KEY_ENTRIES; ++files) {
        const uint8_t* id;
        size_t il;
        rc = fcp_value(fcp, fl, 0, 0x83, &id, &il);
        if (rc != 0) {
            return rc;
        }
        if (il == 2 && id[0] == 0x00 && id[1] >= 0x08 && id[1] <= 0x75) {
            /* A key left active would survive a PIN reset. */
            rc = ang_deactivate(ctx);
            if (rc != 0) {
                return rc;
            }
        }
        fl = sizeof(fcp);
        if (ang_select_next(ctx, fcp, &fl) != 0) {
            break;
        }
    }
    return ERR_OK;
}

err_code app_deactivate_all_keypairs(sc_ctx* ctx)
{
    if (ctx == NULL) {
        return ERR_APP_NO_CONNECTION;
    }
    BEGIN(ctx);
    return finish(ctx, deactivate_all(ctx));
}

/* ---- key containers and data files ---- */


#define KEY_INFO_SIZE 255
#define DATA_NUMBER_LAST 255
#define DATA_CACHED_LAST 254 /* number 255 is never cached */

static const uint8_t CONTAINER_SA_PROTECTED[10] = {0xFF, 0x06, 0xFF, 0x05, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0xFF};
static const uint8_t CONTAINER_SA_OPEN[10] = {0xFF, 0x06, 0xFF, 0x05, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF};

static int key_index_ok(int i)
{
    return i >= 0 && i < APP_KEY_ENTRIES;
}

static uint8_t key_ref(int i)
{
    return (uint8_t)(i + APP_CONTAINER_FIRST);
}

static uint16_t key_info_fid(int i)
{
    return (uint16_t)(0xC000u | key_ref(i));
}

static uint16_t data_fid(int n)
{
    return (uint16_t)(0xD100u | (unsigned)n);
}

static err_code select_fid(sc_ctx* ctx, uint16_t fid, uint8_t* fcp, size_t* fl)
{
    const uint8_t id[2] = {(uint8_t)(fid >> 8), (uint8_t)fid};
    return ang_select_from_cur_dir(ctx, id, sizeof(id), fcp, fl);
}

/* A big-endian number of 1 to max bytes. */
static int be_number(const uint8_t* v, size_t vl, size_t max, int* out)
{
    if (vl < 1 || vl > max) {
        return 0;
    }
    int n = 0;
    for (size_t i = 0; i < vl; ++i) {
        n = n << 8 | v[i];
    }
    *out = n;
    return 1;
}

/* A one-byte value inside 62 / A5. */
static int fcp_byte(const uint8_t* fcp, size_t fl, uint8_t tag, uint8_t* out)
{
    const uint8_t* v;
    size_t vl;
    if (fcp_value(fcp, fl, 0xA5, tag, &v, &vl) != 0 || vl != 1) {
        return 0;
    }
    *out = v[0];
    return 1;
}

/* A heap copy, or null (a failed copy leaves the cache as it was). */
static uint8_t* copy_of(const uint8_t* data, size_t length)
{
    uint8_t* copy = malloc(length > 0 ? length : 1);
    if (copy != NULL && length > 0) {
        memcpy(copy, data, length);
    }
    return copy;
}

static void cache_data(sc_ctx* ctx, int n, const uint8_t* data, size_t length)
{
    app_cache* cache = n <= DATA_CACHED_LAST ? app_cache_of(ctx) : NULL;
    uint8_t* copy = cache != NULL ? copy_of(data, length) : NULL;
    if (copy == NULL) {
        return;
    }
    app_data_entry* e = &cache->data[n];
    free(e->content);
    e->content = copy;
    e->length = (int)length;
    e->valid = 1;
}

static void uncache_data(sc_ctx* ctx, int n)
{
    app_cache* cache = n <= DATA_CACHED_LAST ? app_cache_of(ctx) : NULL;
    if (cache != NULL) {
        app_data_entry* e = &cache->data[n];
        free(e->content);
        e->content = NULL;
        e->length = 0;
        e->valid = 0;
    }
}

static const app_data_entry* cached_data(sc_ctx* ctx, int n)
{
    const app_cache* cache = n <= DATA_CACHED_LAST ? app_cache_of(ctx) : NULL;
    return cache != NULL && cache->data[n].valid ? &cache->data[n] : NULL;
}

static void cache_key_info(sc_ctx* ctx, int i, const uint8_t* data, size_t length)
{
    app_cache* cache = app_cache_of(ctx);
    uint8_t* copy = cache != NULL ? copy_of(data, length) : NULL;
    if (copy == NULL) {
        return;
    }
    app_key_entry* e = &cache->keys[i];
    free(e->key_info);
    e->key_info = copy;
    e->key_info_length = (int)length;
}

static void cache_key_params(sc_ctx* ctx, int i, uint8_t param_set, int usage, int size)
{
    app_cache* cache = app_cache_of(ctx);
    if (cache != NULL) {
        app_key_entry* e = &cache->keys[i];
        e->valid = 1;
        e->param_set = param_set;
        e->usage = usage;
        e->size = size;
    }
}

/* ---- data files ---- */

/* One file of the enumeration, selected with its control parameters: 1 when it was read and
 * recorded, 0 when skipped, or a TLV error of tag 62 or 83. */
static err_code enum_one_data_file(sc_ctx* ctx, const uint8_t* fcp, size_t fl, app_data_record* record)
{
    const uint8_t* id;
    size_t il;
    const err_code rc = fcp_value(fcp, fl, 0, 0x83, &id, &il);
    if (rc != 0) {
        return rc;
    }
    size_t size = 0;
    if (il < 2 || id[0] != 0xD1 || id[1] == 0 || fcp_size(fcp, fl, &size) != 0) {
        return 0;
    }
    uint8_t* content = malloc(size > 0 ? size : 1);
    if (content == NULL) {
        return 0;
    }
    if (read_pieces(ctx, content, size) != 0) {
        free(content);
        return 0;
    }
    const int n = id[1];
    if (n <= DATA_CACHED_LAST) {
        app_cache* cache = app_cache_of(ctx);
        if (cache != NULL) {
            free(cache->data[n].content);
            cache->data[n].content = content;
            cache->data[n].length = (int)size;
            cache->data[n].valid = 1;
            content = NULL;
        }
    }
    free(content);
    record->number = (uint8_t)n;
    record->fid = data_fid(n);
    record->size = (uint16_t)size;
    return 1;
}

static err_code enum_data_files(sc_ctx* ctx, vestra11_config* config, app_data_record* records, size_t* count)
{
    *count = 0;
    err_code rc = app_select_vestra11_df(ctx, config);
    if (rc != 0) {
        return rc;
    }
    uint8_t fcp[FCP_MAX];
    size_t fl = sizeof(fcp);
    rc = ang_select_first(ctx, fcp, &fl);
    while (rc == 0 && *count < APP_DATA_ENTRIES) {
        rc = enum_one_data_file(ctx, fcp, fl, &records[*count]);
        if (rc > 1) {
            return rc;
        }
        *count += rc;
        fl = sizeof(fcp);
        rc = ang_select_next(ctx, fcp, &fl);
    }
    return ERR_OK;
}

err_code app_enum_data_files(sc_ctx* ctx, vestra11_config* config, app_data_record* records, size_t* count)
{
    CHECK_CALL(ctx, config == NULL || records == NULL || count == NULL);
    app_data_record* found = malloc(APP_DATA_ENTRIES * sizeof(*found));
    if (found == NULL) {
        return ERR_NO_MEMORY;
    }
    const err_code begin = sc_begin(ctx);
    if (begin != 0) {
        free(found);
        return begin;
    }
    size_t n = 0;
    const err_code rc = finish(ctx, enum_data_files(ctx, config, found, &n));
    if (rc == 0) {
        const size_t copied = n < *count ? n : *count;
        memcpy(records, found, copied * sizeof(*found));
        memset(records + copied, 0xFF, (*count - copied) * sizeof(*found));
        *count = copied;
    }
    free(found);
    return rc;
}

err_code app_read_data_file(sc_ctx* ctx, vestra11_config* config, int n, uint8_t** content, size_t* length)
{
    CHECK_CALL(ctx, config == NULL || content == NULL || length == NULL);
    if (n < 1 || n > DATA_NUMBER_LAST) {
        return ERR_APP_RANGE;
    }
    const app_data_entry* cached = cached_data(ctx, n);
    if (cached != NULL) {
        uint8_t* copy = copy_of(cached->content, (size_t)cached->length);
        if (copy == NULL) {
            return ERR_NO_MEMORY;
        }
        *content = copy;
        *length = (size_t)cached->length;
        return ERR_OK;
    }
    BEGIN(ctx);
    const err_code rc = app_select_vestra11_df(ctx, config);
    if (rc != 0) {
        return finish(ctx, rc);
    }
    uint8_t* buffer = NULL;
    size_t size = 0;
    const err_code read = read_binary_file(ctx, data_fid(n), &buffer, &size);
    if (read != 0) {
        free(buffer);
        return read;
    }
    cache_data(ctx, n, buffer, size);
    *content = buffer;
    *length = size;
    return ERR_OK;
}

err_code app_write_data_file(sc_ctx* ctx, vestra11_config* config, int n, const uint8_t* data, size_t length,
                             int is_private)
{
    CHECK_CALL(ctx, config == NULL || (data == NULL && length > 0));
    if (n < 1 || n > DATA_NUMBER_LAST) {
        return ERR_APP_RANGE;
    }
    BEGIN(ctx);
    const err_code rc = write_binary_file(ctx, config, data_fid(n), data, length, is_private);
    if (rc == 0) {
        cache_data(ctx, n, data, length);
    }
    return rc;
}

static err_code create_data_file(sc_ctx* ctx, vestra11_config* config, const uint8_t* data, size_t length,
                                 int* n, int is_private)
{
    err_code rc = app_select_vestra11_df(ctx, config);
    if (rc != 0) {
        return rc;
    }
    for (int i = 1; i <= DATA_NUMBER_LAST; ++i) {
        if (cached_data(ctx, i) != NULL) {
            continue;
        }
        rc = select_fid(ctx, data_fid(i), NULL, NULL);
        if (rc == 0) {
            continue;
        }
        if (rc != ERR_SW_FILE_NOT_FOUND) {
            return rc;
        }
        *n = i;
        const uint8_t sa[6] = {0x05, 0xFF, 0x05, (uint8_t)(is_private ? 0x05 : 0x00), 0x05, 0xFF};
        rc = ang_create_bf(ctx, data_fid(i), (uint16_t)length, sa, sizeof(sa));
        if (rc == 0) {
            rc = ang_activate(ctx);
        }
        return rc != 0 ? rc : update_pieces(ctx, data, length);
    }
    return ERR_APP_RANGE;
}

err_code app_create_data_file(sc_ctx* ctx, vestra11_config* config, const uint8_t* data, size_t length, int* n,
                              int is_private)
{
    CHECK_CALL(ctx, config == NULL || n == NULL || (data == NULL && length > 0) || length > FILE_SIZE_MAX);
    BEGIN(ctx);
    int number = 0;
    const err_code rc = finish(ctx, create_data_file(ctx, config, data, length, &number, is_private));
    if (number != 0) {
        *n = number;
    }
    if (rc == 0) {
        cache_data(ctx, number, data, length);
    }
    return rc;
}

err_code app_remove_data_file(sc_ctx* ctx, vestra11_config* config, int n)
{
    CHECK_CALL(ctx, config == NULL || n < 1 || n > DATA_NUMBER_LAST);
    BEGIN(ctx);
    err_code rc = app_select_vestra11_df(ctx, config);
    if (rc == 0) {
        rc = select_fid(ctx, data_fid(n), NULL, NULL);
        /* Only "file not found" means the file is gone already: a refusal is no deletion. */
        if (rc == 0) {
            rc = ang_delete(ctx);
        } else if (rc == ERR_SW_FILE_NOT_FOUND) {
            rc = ERR_OK;
        }
    }
    rc = finish(ctx, rc);
    if (rc == 0) {
        uncache_data(ctx, n);
    }
    return rc;
}

/* ---- key containers ---- */

/* Whether the control parameters are those of a usable key container; fills its record and entry.
 * 1 when counted, 0 when skipped, or a TLV error of tag 62 or 83. */
static err_code parse_container(const uint8_t* fcp, size_t fl, app_container_record* record,
                                app_key_entry* entry)
{
    const uint8_t* v;
    size_t vl;
    const err_code rc = fcp_value(fcp, fl, 0, 0x83, &v, &vl);
    if (rc != 0) {
        return rc;
    }
    if (vl != 2 || v[0] != 0x00 || v[1] < APP_CONTAINER_FIRST ||
        v[1] >= APP_CONTAINER_FIRST + APP_KEY_ENTRIES) {
        return 0;
    }
    const uint8_t ref = v[1];
    int is_protected = 0;
    if (fcp_value(fcp, fl, 0, 0x86, &v, &vl) != 0 || vl != 10) {
        return 0;
    }
    if (memcmp(v, CONTAINER_SA_PROTECTED, 10) == 0) {
        is_protected = 1;
    } else if (memcmp(v, CONTAINER_SA_OPEN, 10) != 0) {
        return 0;
    }
    int size = 0;
    if (fcp_value(fcp, fl, 0, 0x8A, &v, &vl) != 0 || vl != 1 || v[0] != 0x05 ||
        fcp_value(fcp, fl, 0, 0x81, &v, &vl) != 0 || !be_number(v, vl, 2, &size)) {
        return 0;
    }
    uint8_t present, kind, param_set, usage, ref1, ref2, b89;
    if (!fcp_byte(fcp, fl, 0x8B, &present) || present != 0x01 || !fcp_byte(fcp, fl, 0x85, &kind) ||
        (kind != 0x21 && kind != 0x23) || !fcp_byte(fcp, fl, 0x8E, &param_set) ||
        !fcp_byte(fcp, fl, 0x86, &usage) || !fcp_byte(fcp, fl, 0x87, &ref1) || ref1 != ref ||
        !fcp_byte(fcp, fl, 0x88, &ref2) || ref2 != ref || !fcp_byte(fcp, fl, 0x89, &b89) || b89 != 0x03) {
        return 0;
    }
    record->index = (uint8_t)(ref - APP_CONTAINER_FIRST);
    record->fid = ref;
    record->reserved = 0;
    record->is_protected = (uint16_t)is_protected;
    entry->valid = 1;
    entry->param_set = param_set;
    entry->usage = usage;
    entry->size = size;
    return 1;
}

static err_code enum_containers(sc_ctx* ctx, app_container_record* records, size_t* count)
{
    *count = 0;
    err_code rc = app_select_cert_df(ctx);
    if (rc != 0) {
        return rc;
    }
    app_cache* cache = app_cache_of(ctx);
    uint8_t fcp[FCP_MAX];
    size_t fl = sizeof(fcp);
    rc = ang_select_first(ctx, fcp, &fl);
    while (rc == 0 && *count < APP_KEY_ENTRIES) {
        app_key_entry entry = {0};
        rc = parse_container(fcp, fl, &records[*count], &entry);
        if (rc > 1) {
            return rc;
        }
        if (rc == 1) {
            if (cache != NULL) {
                app_key_entry* e = &cache->keys[records[*count].index];
                e->valid = 1;
                e->param_set = entry.param_set;
                e->usage = entry.usage;
                e->size = entry.size;
            }
            ++*count;
        }
        fl = sizeof(fcp);
        rc = ang_select_next(ctx, fcp, &fl);
    }
    return ERR_OK;
}

err_code app_enum_keypairs(sc_ctx* ctx, app_container_record* records, size_t* count)
{
    CHECK_CALL(ctx, records == NULL || count == NULL);
    memset(records, 0xFF, APP_KEY_ENTRIES * sizeof(*records));
    BEGIN(ctx);
    return finish(ctx, enum_containers(ctx, records, count));
}

static err_code key_slot_taken(sc_ctx* ctx, vestra11_config* config, int i)
{
    err_code rc = app_select_cert_df(ctx);
    if (rc != 0) {
        return rc;
    }
    uint8_t fcp[FCP_MAX];
    size_t fl = sizeof(fcp);
    rc = select_fid(ctx, key_ref(i), fcp, &fl);
    uint8_t present = 0;
    if (rc == 0 && fcp_byte(fcp, fl, 0x8B, &present) && present != 0) {
        return ERR_APP_EXISTS;
    }
    if (rc != 0 && rc != ERR_SW_FILE_NOT_FOUND) {
        return rc;
    }
    rc = app_select_vestra11_df(ctx, config);
    if (rc != 0) {
        return rc;
    }
    /* A key-information file left over from an earlier key keeps the slot. */
    rc = select_fid(ctx, key_info_fid(i), NULL, NULL);
    if (rc == 0) {
        return ERR_APP_EXISTS;
    }
    return rc == ERR_SW_FILE_NOT_FOUND ? ERR_OK : rc;
}

err_code check_for_new_key_slot(sc_ctx* ctx, vestra11_config* config, int i)
{
    CHECK_CALL(ctx, config == NULL);
    if (!key_index_ok(i)) {
        return ERR_APP_RANGE;
    }
    BEGIN(ctx);
    return finish(ctx, key_slot_taken(ctx, config, i));
}

static err_code generate_keypair(sc_ctx* ctx, vestra11_config* config, int* index, int is_private, int sign,
                                 int derive, uint8_t param_set)
{
    for (int i = 0; i < APP_KEY_ENTRIES; ++i) {
        const err_code rc = check_for_new_key_slot(ctx, config, i);
        if (rc == ERR_APP_EXISTS) {
            continue;
        }
        if (rc != 0) {
            return rc;
        }
        *index = i;
        return ang_create_and_gen_keypair(ctx, key_ref(i), is_private, sign, derive, param_set);
    }
    return ERR_NO_MEMORY; /* every container taken */
}

err_code app_generate_keypair(sc_ctx* ctx, vestra11_config* config, int* index, int is_private, int sign,
                              int derive, uint8_t param_set)
{
    CHECK_CALL(ctx, config == NULL || index == NULL || (!sign && !derive));
    BEGIN(ctx);
    int i = -1;
    const err_code rc = finish(ctx, generate_keypair(ctx, config, &i, is_private, sign, derive, param_set));
    if (rc == 0) {
        *index = i;
        cache_key_params(ctx, i, param_set, (derive ? 0x20 : 0) | (sign ? 0x08 : 0), -1);
    }
    return rc;
}

/* SELECT fid from the current DF: found → run step; not found → nothing to do. */
static err_code on_file(sc_ctx* ctx, uint16_t fid, err_code (*step)(sc_ctx*))
{
    const err_code rc = select_fid(ctx, fid, NULL, NULL);
    if (rc == ERR_SW_FILE_NOT_FOUND) {
        return ERR_OK;
    }
    return rc != 0 ? rc : step(ctx);
}

static err_code deactivate_keypair(sc_ctx* ctx, vestra11_config* config, int i)
{
    err_code rc = app_select_cert_df(ctx);
    if (rc == 0) {
        rc = on_file(ctx, key_ref(i), ang_deactivate);
    }
    if (rc == 0) {
        rc = app_select_vestra11_df(ctx, config);
    }
    if (rc == 0) {
        rc = on_file(ctx, key_info_fid(i), ang_delete);
    }
    return rc;
}

err_code app_deactivate_keypair(sc_ctx* ctx, vestra11_config* config, int index)
{
    CHECK_CALL(ctx, config == NULL);
    if (!key_index_ok(index)) {
        return ERR_APP_RANGE;
    }
    BEGIN(ctx);
    const err_code rc = finish(ctx, deactivate_keypair(ctx, config, index));
    app_cache* cache = rc == 0 ? app_cache_of(ctx) : NULL;
    if (cache != NULL) {
        free(cache->keys[index].key_info);
        memset(&cache->keys[index], 0, sizeof(cache->keys[index]));
    }
    return rc;
}

static err_code set_key_info(sc_ctx* ctx, vestra11_config* config, int i, const uint8_t* data, size_t length,
                             int is_private)
{
    err_code rc = app_select_vestra11_df(ctx, config);
    if (rc != 0) {
        return rc;
    }
    rc = select_fid(ctx, key_info_fid(i), NULL, NULL);
    if (rc == 0) {
        return ERR_APP_EXISTS;
    }
    if (rc != ERR_SW_FILE_NOT_FOUND) {
        return rc;
    }
    const uint8_t sa[6] = {0x05, 0xFF, 0x05, (uint8_t)(is_private ? 0x05 : 0x00), 0x05, 0xFF};
    rc = ang_create_bf(ctx, key_info_fid(i), KEY_INFO_SIZE, sa, sizeof(sa));
    if (rc == 0) {
        rc = ang_update_binary(ctx, 0, data, length);
    }
    return rc != 0 ? rc : ang_activate(ctx);
}

err_code app_set_key_info(sc_ctx* ctx, vestra11_config* config, int index, const uint8_t* data, size_t length,
                          int is_private)
{
    CHECK_CALL(ctx, config == NULL || data == NULL || length < 1 || length > KEY_INFO_SIZE);
    if (!key_index_ok(index)) {
        return ERR_APP_RANGE;
    }
    BEGIN(ctx);
    const err_code rc = finish(ctx, set_key_info(ctx, config, index, data, length, is_private));
    if (rc == 0) {
        cache_key_info(ctx, index, data, length);
    }
    return rc;
}

static err_code read_key_info(sc_ctx* ctx, vestra11_config* config, int i, uint8_t* buffer, size_t* length)
{
    err_code rc = app_select_vestra11_df(ctx, config);
    if (rc != 0) {
        return rc;
    }
    if (select_fid(ctx, key_info_fid(i), NULL, NULL) != 0) {
        return ERR_APP_NO_KEY_INFO;
    }
    rc = ang_read_binary(ctx, 0, buffer, length);
    return rc == ERR_MISSING ? ERR_APP_STRUCTURE : rc;
}

err_code app_get_key_info(sc_ctx* ctx, vestra11_config* config, int index, uint8_t* buffer, size_t length)
{
    CHECK_CALL(ctx, config == NULL || buffer == NULL || length == 0);
    if (!key_index_ok(index)) {
        return ERR_APP_RANGE;
    }
    const app_cache* cache = app_cache_of(ctx);
    if (cache != NULL && cache->keys[index].valid && cache->keys[index].key_info != NULL) {
        const size_t have = (size_t)cache->keys[index].key_info_length;
        memcpy(buffer, cache->keys[index].key_info, have < length ? have : length);
        return have > length ? ERR_APP_STRUCTURE : ERR_OK;
    }
    BEGIN(ctx);
    size_t got = length < KEY_INFO_SIZE ? length : KEY_INFO_SIZE;
    const err_code rc = finish(ctx, read_key_info(ctx, config, index, buffer, &got));
    if (rc != 0) {
        return rc;
    }
    cache_key_info(ctx, index, buffer, got);
    return got == length ? ERR_OK : ERR_APP_STRUCTURE;
}

static err_code update_key_info(sc_ctx* ctx, vestra11_config* config, int i, const uint8_t* data, size_t length)
{
    const err_code rc = app_select_vestra11_df(ctx, config);
    if (rc != 0) {
        return rc;
    }
    if (select_fid(ctx, key_info_fid(i), NULL, NULL) != 0) {
        return ERR_APP_NO_KEY_INFO;
    }
    return ang_update_binary(ctx, 0, data, length);
}

err_code app_update_key_info(sc_ctx* ctx, vestra11_config* config, int index, const uint8_t* data,
                             size_t length)
{
    CHECK_CALL(ctx, config == NULL || data == NULL || length < 1 || length > KEY_INFO_SIZE);
    if (!key_index_ok(index)) {
        return ERR_APP_RANGE;
    }
    BEGIN(ctx);
    const err_code rc = finish(ctx, update_key_info(ctx, config, index, data, length));
    if (rc == 0) {
        cache_key_info(ctx, index, data, length);
    }
    return rc;
}

/* The checks every key operation on the card makes. */
static err_code key_call_ok(sc_ctx* ctx, int index, const void* out, const size_t* length)
{
    CHECK_CALL(ctx, out == NULL || length == NULL);
    return key_index_ok(index) ? ERR_OK : ERR_APP_RANGE;
}

err_code app_get_public_key(sc_ctx* ctx, int index, uint8_t* buffer, size_t* length)
{
    err_code rc = key_call_ok(ctx, index, buffer, length);
    if (rc != 0) {
        return rc;
    }
    static const uint8_t PUBLIC_KEY_TEMPLATE[4] = {0xA6, 0x02, 0x94, 0x00};
    BEGIN(ctx);
    rc = app_select_cert_df(ctx);
    if (rc == 0) {
        rc = ang_gen_keypair(ctx, key_ref(index), 0x01, PUBLIC_KEY_TEMPLATE, sizeof(PUBLIC_KEY_TEMPLATE), buffer,
                             length);
    }
    return finish(ctx, rc);
}

static err_code read_key_params(sc_ctx* ctx, int i, uint8_t* param_set, int* usage, int* size)
{
    err_code rc = app_select_cert_df(ctx);
    if (rc != 0) {
        return rc;
    }
    uint8_t fcp[FCP_MAX];
    size_t fl = sizeof(fcp);
    rc = select_fid(ctx, key_ref(i), fcp, &fl);
    const uint8_t* v;
    size_t vl;
    if (rc == 0) {
        rc = fcp_value(fcp, fl, 0, 0x80, &v, &vl);
    }
    if (rc == 0 && !be_number(v, vl, 2, size)) {
        rc = ERR_APP_STRUCTURE;
    }
    uint8_t usage_bits = 0;
    if (rc == 0) {
        rc = fcp_value(fcp, fl, 0xA5, 0x86, &v, &vl);
    }
    if (rc == 0 && vl != 1) {
        rc = ERR_APP_STRUCTURE;
    }
    if (rc == 0) {
        usage_bits = v[0];
        rc = fcp_value(fcp, fl, 0xA5, 0x8E, &v, &vl);
    }
    if (rc == 0 && vl != 1) {
        rc = ERR_APP_STRUCTURE;
    }
    if (rc == 0) {
        *param_set = v[0];
        *usage = usage_bits;
    }
    return rc;
}

err_code app_get_key_params(sc_ctx* ctx, int index, uint8_t* param_set, int* usage, int* size)
{
    if (ctx == NULL) {
        return ERR_APP_NO_CONNECTION;
    }
    if (!key_index_ok(index)) {
        return ERR_APP_RANGE;
    }
    app_key_entry e = {0};
    const app_cache* cache = app_cache_of(ctx);
    if (cache != NULL && cache->keys[index].valid) {
        e = cache->keys[index];
    } else {
        BEGIN(ctx);
        const err_code rc = finish(ctx, read_key_params(ctx, index, &e.param_set, &e.usage, &e.size));
        if (rc != 0) {
            return rc;
        }
        cache_key_params(ctx, index, e.param_set, e.usage, e.size);
    }
    if (param_set != NULL) {
        *param_set = e.param_set;
    }
    if (usage != NULL) {
        *usage = e.usage;
    }
    if (size != NULL) {
        *size = e.size;
    }
    return ERR_OK;
}

/* Selects the key DF and sets the security environment: 0x40 signing (tag 84), 0x80 verification
 * (tag 83), in a transaction of its own. */
static err_code set_environment(sc_ctx* ctx, int i, uint8_t usage)
{
    BEGIN(ctx);
    err_code rc = app_select_cert_df(ctx);
    if (rc == 0) {
        rc = ang_mse_restore(ctx, 0x00);
    }
    if (rc == 0) {
        const uint8_t crt[3] = {(uint8_t)(usage == 0x40 ? 0x84 : 0x83), 0x01, key_ref(i)};
        rc = ang_mse_set(ctx, usage, 0xB6, crt, sizeof(crt));
    }
    return finish(ctx, rc);
}

err_code app_sign_hash(sc_ctx* ctx, int index, const uint8_t* hash, size_t n, uint8_t* signature,
                       size_t* length)
{
    err_code rc = key_call_ok(ctx, index, signature, length);
    if (rc != 0) {
        return rc;
    }
    if (hash == NULL || (n != 32 && n != 64)) {
        return ERR_APP_BAD_ARGUMENT;
    }
    BEGIN(ctx);
    rc = set_environment(ctx, index, 0x40);
    if (rc == 0) {
        rc = ang_pso_sign(ctx, hash, n, signature, length);
    }
    return finish(ctx, rc);
}

err_code app_verify_sign(sc_ctx* ctx, int index, const uint8_t* hash, size_t hash_length,
                         const uint8_t* signature, size_t signature_length)
{
    err_code rc = key_call_ok(ctx, index, hash, &hash_length);
    if (rc != 0) {
        return rc;
    }
    if (signature == NULL) {
        return ERR_APP_BAD_ARGUMENT;
    }
    BEGIN(ctx);
    rc = set_environment(ctx, index, 0x80);
    if (rc == 0) {
        rc = ang_pso_verify(ctx, hash, hash_length, signature, signature_length);
    }
    return finish(ctx, rc);
}

err_code app_get_shared_secret(sc_ctx* ctx, int index, const uint8_t* data, size_t n, uint8_t* out,
                               size_t* length)
{
    err_code rc = key_call_ok(ctx, index, out, length);
    if (rc != 0) {
        return rc;
    }
    if (data == NULL && n > 0) {
        return ERR_APP_BAD_ARGUMENT;
    }
    BEGIN(ctx);
    rc = app_select_cert_df(ctx);
    if (rc == 0) {
        rc = ang_gen_dh_key(ctx, key_ref(index), data, n, out, length);
    }
    return finish(ctx, rc);
}

/* ---- card queries ---- */

/* One command answering into buffer, in a transaction of its own. */
static err_code query(sc_ctx* ctx, uint8_t* buffer, size_t* length,
                      err_code (*command)(sc_ctx* ctx, uint8_t* out, size_t* len))
{
    CHECK_CALL(ctx, buffer == NULL || length == NULL);
    BEGIN(ctx);
    return finish(ctx, command(ctx, buffer, length));
}

err_code app_get_challenge(sc_ctx* ctx, uint8_t* buffer, size_t* length)
{
    return query(ctx, buffer, length, ang_get_challenge);
}

/* Total and free memory from 62 / A5 / 80 and 81 of the MF, 1 to 3 bytes each; a value the card
 * does not give is 0. */
static int mf_memory(sc_ctx* ctx, int* total, int* free_memory)
{
    uint8_t fcp[FCP_MAX];
    size_t fl = sizeof(fcp);
    const uint8_t* v;
    size_t vl;
    int found = 0;
    *total = 0;
    *free_memory = 0;
    if (ang_select_mf(ctx, fcp, &fl) != 0) {
        return 0;
    }
    if (fcp_value(fcp, fl, 0xA5, 0x80, &v, &vl) == 0 && be_number(v, vl, 3, total)) {
        found |= 1;
    }
    if (fcp_value(fcp, fl, 0xA5, 0x81, &v, &vl) == 0 && be_number(v, vl, 3, free_memory)) {
        found |= 2;
    }
    return found;
}

err_code app_get_mf_memory(sc_ctx* ctx, int* total, int* free_memory)
{
    CHECK_CALL(ctx, total == NULL || free_memory == NULL);
    BEGIN(ctx);
    (void)mf_memory(ctx, total, free_memory);
    return sc_end(ctx);
}

err_code app_get_dev_sn(sc_ctx* ctx, uint8_t* buffer, size_t* length)
{
    CHECK_CALL(ctx, buffer == NULL || length == NULL);
    BEGIN(ctx);
    const size_t room = *length;
    err_code rc = ang_select_mf(ctx, NULL, NULL);
    if (rc == 0) {
        rc = ang_get_df_data(ctx, 0xD1, 0x10, buffer, length);
        /* 6C xx: the card holds xx bytes; ask again with that Le. */
        if ((rc & 0xFF00u) == 0x6C00u) {
            *length = room;
            rc = ang_get_df_data(ctx, 0xD1, (uint8_t)rc, buffer, length);
        }
    }
    return finish(ctx, rc);
}

err_code app_get_dev_info(sc_ctx* ctx, uint8_t* buffer, size_t* length)
{
    return query(ctx, buffer, length, ang_get_dev_info);
}
