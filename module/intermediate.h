#ifndef VARDO_INTERMEDIATE_H
#define VARDO_INTERMEDIATE_H
/*
 * Between the Cryptoki layer and the on-card application: PINs and PUKs turned into the 8-byte
 * secrets the card stores (the normaliser follows the application's flags version), the token
 * facts behind CK_TOKEN_INFO, and public keys brought into the module's byte order.
 */

#include <stddef.h>
#include <stdint.h>

#include "module/app.h"
#include "module/errors.h"
#include "module/scard.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INTER_SECRET_LENGTH 8
#define INTER_TEXT_LENGTH 16

/* Token facts; text fields are the card's bytes, not terminated when they fill the field. */
typedef struct inter_token_data
{
    uint8_t serial[INTER_TEXT_LENGTH];
    uint8_t manufacturer[INTER_TEXT_LENGTH];
    uint8_t model[INTER_TEXT_LENGTH];
    uint8_t label[INTER_TEXT_LENGTH];
    uint8_t text[INTER_TEXT_LENGTH];
    int firmware;
    int user_pin_set;
    int pin_tries;
    int puk_tries;
    int total_memory;
    int free_memory;
} inter_token_data;

/* Streebog-256 of the PIN: the last 8 bytes of the front end's value, reversed. */
err_code normalize_pwd_version_0(const uint8_t* pin, size_t length, uint8_t out[INTER_SECRET_LENGTH]);
/* An 8-byte PIN as it stands; any other length as version 0. */
err_code normalize_pwd_version_1(const uint8_t* pin, size_t length, uint8_t out[INTER_SECRET_LENGTH]);

/* app_get_vestra11_config and the normaliser of the flags version (another version: 0x92000007). */
err_code inter_get_vestra11_config(sc_ctx* ctx, vestra11_config* config);
/* Verifies the normalised PIN (the PUK when puk is non-zero). */
err_code inter_login(sc_ctx* ctx, vestra11_config* config, int puk, const uint8_t* pin, size_t length);
/* old may be null with length 0. */
err_code inter_change_pin(sc_ctx* ctx, vestra11_config* config, int reset, const uint8_t* old,
                          size_t old_length, const uint8_t* new_pin, size_t new_length);
err_code inter_change_puk(sc_ctx* ctx, vestra11_config* config, const uint8_t* old, size_t old_length,
                          const uint8_t* new_puk, size_t new_length);
/* Never fails: what the card refuses stays zero. */
void inter_get_token_info(sc_ctx* ctx, inter_token_data* data, vestra11_config* config);
/* app_get_public_key with each half reversed (X and Y little-endian). */
err_code inter_get_pub_key(sc_ctx* ctx, int index, uint8_t* buffer, size_t* length);

#ifdef __cplusplus
}
#endif

#endif
