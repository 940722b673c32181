#ifndef VARDO_NATIVE_H
#define VARDO_NATIVE_H
/*
 * The Vizizo token's APDU commands: one function per command. Each builds the command, sends it
 * with sc_transmit and turns the status word into an err_code (9000 and 6200 are success, any
 * other SW is the result). Functions that receive data take the buffer's capacity in *len and
 * return the number of bytes received there; an answer that does not fit gives 0x90000001 and
 * writes nothing. Command data is at most 255 bytes: longer arguments are refused before anything
 * is sent.
 */

#include <stddef.h>
#include <stdint.h>

#include "module/errors.h"
#include "module/scard.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Key references of the secrets. */
#define ANG_REF_USER_PIN 0x05
#define ANG_REF_PUK 0x07

/* Exchanges one APDU. out/out_length may be null when no data is wanted. */
err_code transmit(sc_ctx* ctx, const uint8_t* apdu, size_t length, uint8_t* out, size_t* out_length);

err_code ang_get_dev_info(sc_ctx* ctx, uint8_t* out, size_t* len);
err_code ang_get_df_data(sc_ctx* ctx, uint8_t p2, uint8_t le, uint8_t* out, size_t* len);
err_code ang_put_df_data(sc_ctx* ctx, uint8_t p2, const uint8_t* data, size_t n);
err_code ang_create_bf(sc_ctx* ctx, uint16_t fid, uint16_t size, const uint8_t* sa, size_t sa_length);
err_code ang_create(sc_ctx* ctx, uint8_t descriptor, uint16_t fid, uint8_t b1, uint8_t b2, const uint8_t* sa,
                    size_t sa_length);
err_code ang_create_and_gen_keypair(sc_ctx* ctx, uint8_t fid, int is_private, int sign, int derive,
                                    uint8_t param);
err_code ang_delete(sc_ctx* ctx);
err_code ang_activate(sc_ctx* ctx);
err_code ang_deactivate(sc_ctx* ctx);
err_code ang_change_reference_data(sc_ctx* ctx, uint8_t p2, const uint8_t* data, long n);
err_code ang_verify_secret(sc_ctx* ctx, uint8_t p2, const uint8_t* data, size_t n);
err_code ang_get_retry_counter(sc_ctx* ctx, uint8_t p2);
err_code ang_forget_secret(sc_ctx* ctx, uint8_t p2);
err_code ang_forget_all_secrets(sc_ctx* ctx);
err_code ang_reset_retry_counter(sc_ctx* ctx, uint8_t p2);
err_code ang_mse_set(sc_ctx* ctx, uint8_t p1, uint8_t p2, const uint8_t* data, size_t n);
err_code ang_mse_restore(sc_ctx* ctx, uint8_t p2);
err_code ang_gen_keypair(sc_ctx* ctx, uint8_t p2, uint8_t p1, const uint8_t* data, size_t n, uint8_t* out,
                         size_t* len);
err_code ang_select_by_aid(sc_ctx* ctx, const uint8_t* name, size_t n, uint8_t* out, size_t* len);
err_code ang_select_parent(sc_ctx* ctx, uint8_t* out, size_t* len);
err_code ang_select_from_cur_dir(sc_ctx* ctx, const uint8_t* path, size_t n, uint8_t* out, size_t* len);
err_code ang_select_from_mf(sc_ctx* ctx, const uint8_t* path, size_t n, uint8_t* out, size_t* len);
err_code ang_select_mf(sc_ctx* ctx, uint8_t* out, size_t* len);
err_code ang_select_first(sc_ctx* ctx, uint8_t* out, size_t* len);
err_code ang_select_next(sc_ctx* ctx, uint8_t* out, size_t* len);
/* Le is the low byte of *len on entry (0 asks for 256). */
err_code ang_read_binary(sc_ctx* ctx, uint16_t offset, uint8_t* out, size_t* len);
err_code ang_update_binary(sc_ctx* ctx, uint16_t offset, const uint8_t* data, size_t n);
err_code ang_pso_sign(sc_ctx* ctx, const uint8_t* hash, size_t n, uint8_t* out, size_t* len);
err_code ang_pso_verify(sc_ctx* ctx, const uint8_t* hash, size_t hl, const uint8_t* sig, size_t sl);
err_code ang_gen_dh_key(sc_ctx* ctx, uint8_t p2, const uint8_t* data, size_t n, uint8_t* out, size_t* len);
err_code ang_get_challenge(sc_ctx* ctx, uint8_t* out, size_t* len);

#ifdef __cplusplus
}
#endif

#endif
