/* PIN normalisation, token facts and public-key byte order. */
#include "module/intermediate.h"

#include <string.h>

#include "module/crypto/digest.h"
#include "module/crypto/vestra_api.h"

#define DEV_INFO_MAX 256

static const char MANUFACTURER[] = "ZodudUvur";

/* ---- normalisation ---- */

/* Unsalted and only 8 bytes: the card's protocol, and the PINs already stored on cards, depend on it. */
err_code normalize_pwd_version_0(const uint8_t* pin, size_t length, uint8_t out[INTER_SECRET_LENGTH])
{
    if ((pin == NULL && length > 0) || out == NULL || length > INT32_MAX) {
        return ERR_APP_BAD_ARGUMENT;
    }
    ctx_handle* digest = digest_alloc();
    if (digest == NULL) {
        return ERR_NO_MEMORY;
    }
    uint8_t value[DIGEST_MAX_LENGTH];
    int32_t value_length = 0;
    uint32_t rc = digest_init(digest, LIB_ALG_GOST3411_2012, LIB_PARAM_STREEBOG_256, NULL, 0);
    if (rc == 0 && length > 0) {
        rc = digest_update(digest, pin, (int32_t)length);
    }
    if (rc == 0) {
        rc = digest_dofinal(digest, value, &value_length);
    }
    digest_free(digest);
    if (rc == 0 && value_length != 32) {
        rc = ERR_APP_STRUCTURE;
    }
    if (rc == 0) {
        /* The last 8 bytes of the value, last byte first. */
        for (size_t i = 0; i < INTER_SECRET_LENGTH; ++i) {
            out[i] = value[31 - i];
        }
    }
    secure_set(value, 0, sizeof(value));
    return rc;
}

err_code normalize_pwd_version_1(const uint8_t* pin, size_t length, uint8_t out[INTER_SECRET_LENGTH])
{
    if (length != INTER_SECRET_LENGTH) {
        return normalize_pwd_version_0(pin, length, out);
    }
    if (pin == NULL || out == NULL) {
        return ERR_APP_BAD_ARGUMENT;
    }
    memcpy(out, pin, INTER_SECRET_LENGTH);
    return ERR_OK;
}

err_code inter_get_vestra11_config(sc_ctx* ctx, vestra11_config* config)
{
    int version = -1;
    const err_code rc = app_get_vestra11_config(ctx, config, &version);
    if (rc != 0) {
        return rc;
    }
    switch (version) {
    case 0:
        config->normaliser = normalize_pwd_version_0;
        return ERR_OK;
    case 1:
        config->normaliser = normalize_pwd_version_1;
        return ERR_OK;
    default:
        return ERR_APP_STRUCTURE;
    }
}

/* ---- login and changes: every secret is wiped before its buffer goes ---- */

static int has_normaliser(const vestra11_config* config)
{
    return config != NULL && config->normaliser != NULL;
}

err_code inter_login(sc_ctx* ctx, vestra11_config* config, int puk, const uint8_t* pin, size_t length)
{
    if (!has_normaliser(config)) {
        return ERR_APP_BAD_ARGUMENT;
    }
    uint8_t secret[INTER_SECRET_LENGTH];
    err_code rc = config->normaliser(pin, length, secret);
    if (rc == 0) {
        rc = puk ? app_verify_puk(ctx, secret, sizeof(secret)) : app_verify_pin(ctx, secret, sizeof(secret));
    }
    secure_set(secret, 0, sizeof(secret));
    return rc;
}

/* Normalises new and, when given, old, and changes the PUK (puk set) or the user PIN. */
static err_code change_secret(sc_ctx* ctx, vestra11_config* config, int puk, int reset, const uint8_t* old,
                              size_t old_length, const uint8_t* new_secret, size_t new_length)
{
    if (!has_normaliser(config)) {
        return ERR_APP_BAD_ARGUMENT;
    }
    uint8_t old_out[INTER_SECRET_LENGTH];
    uint8_t new_out[INTER_SECRET_LENGTH];
    const int with_old = old != NULL && old_length != 0;
    err_code rc = config->normaliser(new_secret, new_length, new_out);
    if (rc == 0 && with_old) {
        rc = config->normaliser(old, old_length, old_out);
    }
    if (rc == 0) {
        const uint8_t* o = with_old ? old_out : NULL;
        const size_t ol = with_old ? sizeof(old_out) : 0;
        rc = puk ? app_change_puk(ctx, o, ol, new_out, sizeof(new_out))
                 : app_change_pin(ctx, config, reset, o, ol, new_out, sizeof(new_out));
    }
    secure_set(old_out, 0, sizeof(old_out));
    secure_set(new_out, 0, sizeof(new_out));
    return rc;
}

err_code inter_change_pin(sc_ctx* ctx, vestra11_config* config, int reset, const uint8_t* old,
                          size_t old_length, const uint8_t* new_pin, size_t new_length)
{
    return change_secret(ctx, config, 0, reset, old, old_length, new_pin, new_length);
}

err_code inter_change_puk(sc_ctx* ctx, vestra11_config* config, const uint8_t* old, size_t old_length,
                          const uint8_t* new_puk, size_t new_length)
{
    return change_secret(ctx, config, 1, 0, old, old_length, new_puk, new_length);
}

/* ---- token facts ---- */

/* A device-information text: up to 16 bytes whole, a longer one cut to 15. */
static void dev_info_text(const uint8_t* info, size_t length, uint8_t tag, uint8_t field[INTER_TEXT_LENGTH])
{
    const uint8_t* v;
    size_t vl;
    if (get_tlv_data(info, length, tag, &v, &vl) != 0) {
        return;
    }
    const size_t n = vl <= INTER_TEXT_LENGTH ? vl : INTER_TEXT_LENGTH - 1;
    if (n > 0) {
        memcpy(field, v, n);
    }
}

void inter_get_token_info(sc_ctx* ctx, inter_token_data* data, vestra11_config* config)
{
    if (data == NULL) {
        return;
    }
    memset(data, 0, sizeof(*data));
    uint8_t info[DEV_INFO_MAX];
    size_t length = sizeof(info);
    if (app_get_dev_info(ctx, info, &length) == 0) {
        dev_info_text(info, length, 0x80, data->model);
        dev_info_text(info, length, 0x81, data->label);
        dev_info_text(info, length, 0x82, data->text);
        const uint8_t* v;
        size_t vl;
        if (get_tlv_data(info, length, 0x83, &v, &vl) == 0 && vl == 2) {
            data->firmware = v[0] << 8 | v[1];
        }
    }
    uint8_t serial[DEV_INFO_MAX];
    length = sizeof(serial);
    if (app_get_dev_sn(ctx, serial, &length) == 0 && length <= INTER_TEXT_LENGTH) {
        memcpy(data->serial, serial, length);
    }
    if (app_get_mf_memory(ctx, &data->total_memory, &data->free_memory) != 0) {
        data->total_memory = 0;
        data->free_memory = 0;
    }
    int set = 0;
    if (app_is_user_pin(ctx, config, &set) == 0) {
        data->user_pin_set = set;
    }
    int pin_tries = 0;
    int puk_tries = 0;
    if (app_get_retry_counters(ctx, &pin_tries, &puk_tries) == 0) {
        data->pin_tries = pin_tries;
        data->puk_tries = puk_tries;
    }
    memcpy(data->manufacturer, MANUFACTURER, sizeof(MANUFACTURER) - 1);
}

static void reverse(uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n / 2; ++i) {
        const uint8_t t = bytes[i];
        bytes[i] = bytes[n - 1 - i];
        bytes[n - 1 - i] = t;
    }
}

err_code inter_get_pub_key(sc_ctx* ctx, int index, uint8_t* buffer, size_t* length)
{
    const err_code rc = app_get_public_key(ctx, index, buffer, length);
    if (rc == 0) {
        const size_t half = *length / 2;
        reverse(buffer, half);
        reverse(buffer + half, half);
    }
    return rc;
}
