/* The Vizizo APDU commands. */
#include "module/native.h"

#include <string.h>

#include "module/crypto/vestra_api.h"

#define APDU_MAX (256 + 5)
#define RESPONSE_MAX 258
#define DATA_MAX 255

/* A command under construction. */
typedef struct apdu
{
    uint8_t b[APDU_MAX];
    size_t n;
} apdu;

static void apdu_header(apdu* a, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2)
{
    memset(a->b, 0, sizeof(a->b));
    a->b[0] = cla;
    a->b[1] = ins;
    a->b[2] = p1;
    a->b[3] = p2;
    a->n = 4;
}

static void apdu_byte(apdu* a, uint8_t v)
{
    a->b[a->n++] = v;
}

static void apdu_bytes(apdu* a, const uint8_t* data, size_t n)
{
    if (n > 0) {
        memcpy(a->b + a->n, data, n);
        a->n += n;
    }
}

/* Header, Lc and data; the caller checked n <= DATA_MAX. */
static void apdu_with_data(apdu* a, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const uint8_t* data,
                           size_t n)
{
    apdu_header(a, cla, ins, p1, p2);
    apdu_byte(a, (uint8_t)n);
    apdu_bytes(a, data, n);
}

err_code transmit(sc_ctx* ctx, const uint8_t* cmd, size_t length, uint8_t* out, size_t* out_length)
{
    uint8_t response[RESPONSE_MAX];
    size_t received = sizeof(response);
    const err_code rc = sc_transmit(ctx, cmd, length, response, &received);
    if (rc != 0) {
        return rc;
    }
    if (received < 2) {
        return ERR_SC_TRANSMIT;
    }
    const uint32_t sw = (uint32_t)response[received - 2] << 8 | response[received - 1];
    /* Any other status word is the result; 00 00 reads as status 0 and counts as success. */
    if (sw != 0x9000 && sw != 0x6200 && sw != 0x0000) {
        return sw;
    }
    const size_t data = received - 2;
    if (out != NULL && out_length != NULL) {
        if (data > *out_length) {
            return ERR_MISSING;
        }
        if (data > 0) {
            memcpy(out, response, data);
        }
        *out_length = data;
    }
    return ERR_OK;
}

static err_code apdu_send(sc_ctx* ctx, const apdu* a, uint8_t* out, size_t* len)
{
    return transmit(ctx, a->b, a->n, out, len);
}

/* A command with data and no response data; data longer than Lc can say is refused unsent. The
 * command is wiped after it went: VERIFY carries secrets. */
static err_code data_command(sc_ctx* ctx, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2,
                             const uint8_t* data, size_t n)
{
    if (n > DATA_MAX || (data == NULL && n > 0)) {
        return ERR_SW_WRONG_DATA;
    }
    apdu a;
    apdu_with_data(&a, cla, ins, p1, p2, data, n);
    const err_code rc = apdu_send(ctx, &a, NULL, NULL);
    secure_set(&a, 0, sizeof(a));
    return rc;
}

/* P2 of the SELECT forms: 04 returns the FCP, 0C nothing. */
static uint8_t select_p2(const uint8_t* out)
{
    return out != NULL ? 0x04 : 0x0C;
}

err_code ang_get_dev_info(sc_ctx* ctx, uint8_t* out, size_t* len)
{
    apdu a;
    apdu_header(&a, 0x80, 0xFE, 0x00, 0x00);
    apdu_byte(&a, 0x00);
    apdu_byte(&a, 0x01);
    return apdu_send(ctx, &a, out, len);
}

err_code ang_get_df_data(sc_ctx* ctx, uint8_t p2, uint8_t le, uint8_t* out, size_t* len)
{
    apdu a;
    apdu_header(&a, 0x00, 0xCA, 0x00, p2);
    apdu_byte(&a, le);
    return apdu_send(ctx, &a, out, len);
}

err_code ang_put_df_data(sc_ctx* ctx, uint8_t p2, const uint8_t* data, size_t n)
{
    return data_command(ctx, 0x00, 0xDA, 0x00, p2, data, n);
}

err_code ang_create_bf(sc_ctx* ctx, uint16_t fid, uint16_t size, const uint8_t* sa, size_t sa_length)
{
    if (sa == NULL || sa_length != 6) {
        return ERR_SW_WRONG_DATA;
    }
    const uint8_t fcp[] = {0x62, 0x13, 0x80, 0x02, (uint8_t)(size >> 8), (uint8_t)size, 0x82,
                           0x01, 0x01, 0x83, 0x02, (uint8_t)(fid >> 8),  (uint8_t)fid,  0x86,
                           0x06};
    apdu a;
    apdu_header(&a, 0x00, 0xE0, 0x00, 0x00);
    apdu_byte(&a, 0x15);
    apdu_bytes(&a, fcp, sizeof(fcp));
    apdu_bytes(&a, sa, 6);
    return apdu_send(ctx, &a, NULL, NULL);
}

/* The security-attribute length each file descriptor takes (0: descriptor not allowed). */
static size_t create_sa_length(uint8_t descriptor)
{
    switch (descriptor) {
    case 0x06:
    case 0x12:
    case 0x13:
    case 0x38:
    case 0x39:
        return 5;
    case 0x01:
    case 0x02:
    case 0x04:
        return 6;
    case 0x11:
        return 10;
    default:
        return 0;
    }
}

err_code ang_create(sc_ctx* ctx, uint8_t descriptor, uint16_t fid, uint8_t b1, uint8_t b2, const uint8_t* sa,
                    size_t sa_length)
{
    const size_t wanted = create_sa_length(descriptor);
    if (sa == NULL || wanted == 0 || sa_length != wanted) {
        return ERR_SW_WRONG_DATA;
    }
    const uint8_t fcp[] = {0x62,
                           (uint8_t)(sa_length + 14),
                           0x82,
                           0x06,
                           descriptor,
                           0xE1,
                           0x00,
                           b1,
                           0x00,
                           b2,
                           0x83,
                           0x02,
                           (uint8_t)(fid >> 8),
                           (uint8_t)fid,
                           0x86,
                           (uint8_t)sa_length};
    apdu a;
    apdu_header(&a, 0x00, 0xE0, 0x00, 0x00);
    apdu_byte(&a, (uint8_t)(sa_length + 16));
    apdu_bytes(&a, fcp, sizeof(fcp));
    apdu_bytes(&a, sa, sa_length);
    return apdu_send(ctx, &a, NULL, NULL);
}

err_code ang_create_and_gen_keypair(sc_ctx* ctx, uint8_t fid, int is_private, int sign, int derive,
                                    uint8_t param)
{
    const uint8_t p1 =
        (uint8_t)(0x80 | (is_private ? 0x40 : 0) | (derive ? 0x20 : 0) | (sign ? 0x10 : 0) | (param & 0x0F));
    apdu a;
    apdu_header(&a, 0x80, 0x76, p1, fid);
    if (derive) {
        const uint8_t data[] = {0x00, fid, 0x05, 0x00, 0x05, 0x48, 0x00, 0x00, 0x00, 0x01};
        apdu_byte(&a, sizeof(data));
        apdu_bytes(&a, data, sizeof(data));
    } else {
        const uint8_t data[] = {0x00, fid, 0x05, 0x00};
        apdu_byte(&a, sizeof(data));
        apdu_bytes(&a, data, sizeof(data));
    }
    return apdu_send(ctx, &a, NULL, NULL);
}

/* A command on the current file without data: CLA INS 00 00 00. */
static err_code simple_command(sc_ctx* ctx, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, int with_p3)
{
    apdu a;
    apdu_header(&a, cla, ins, p1, p2);
    if (with_p3) {
        apdu_byte(&a, 0x00);
    }
    return apdu_send(ctx, &a, NULL, NULL);
}

err_code ang_delete(sc_ctx* ctx)
{
    return simple_command(ctx, 0x00, 0xE4, 0x00, 0x00, 1);
}

err_code ang_activate(sc_ctx* ctx)
{
    return simple_command(ctx, 0x00, 0x44, 0x00, 0x00, 1);
}

err_code ang_deactivate(sc_ctx* ctx)
{
    return simple_command(ctx, 0x00, 0x04, 0x00, 0x00, 1);
}

err_code ang_change_reference_data(sc_ctx* ctx, uint8_t p2, const uint8_t* data, long n)
{
    if (n <= 0) {
        return ERR_OK;
    }
    if (data == NULL) {
        return ERR_SW_WRONG_DATA;
    }
    size_t at = 0;
    const size_t total = (size_t)n;
    while (at < total) {
        const size_t piece = total - at > DATA_MAX ? DATA_MAX : total - at;
        apdu a;
        apdu_with_data(&a, 0x00, 0x24, 0x01, p2, data + at, piece);
        /* A status word 00 00 is accepted as well: it comes back as 0. */
        const err_code rc = apdu_send(ctx, &a, NULL, NULL);
        secure_set(&a, 0, sizeof(a));
        if (rc != 0) {
            return rc;
        }
        at += piece;
    }
    return ERR_OK;
}

err_code ang_verify_secret(sc_ctx* ctx, uint8_t p2, const uint8_t* data, size_t n)
{
    return data_command(ctx, 0x00, 0x20, 0x00, p2, data, n);
}

err_code ang_get_retry_counter(sc_ctx* ctx, uint8_t p2)
{
    return simple_command(ctx, 0x00, 0x20, 0x00, p2, 0);
}

err_code ang_forget_secret(sc_ctx* ctx, uint8_t p2)
{
    return simple_command(ctx, 0x80, 0x52, 0x00, p2, 0);
}

err_code ang_forget_all_secrets(sc_ctx* ctx)
{
    return simple_command(ctx, 0x80, 0x52, 0x00, 0x00, 0);
}

err_code ang_reset_retry_counter(sc_ctx* ctx, uint8_t p2)
{
    return simple_command(ctx, 0x00, 0x2C, 0x03, p2, 0);
}

err_code ang_mse_set(sc_ctx* ctx, uint8_t p1, uint8_t p2, const uint8_t* data, size_t n)
{
    return data_command(ctx, 0x00, 0x22, (uint8_t)(p1 | 0x01), p2, data, n);
}

err_code ang_mse_restore(sc_ctx* ctx, uint8_t p2)
{
    return simple_command(ctx, 0x00, 0x22, 0xF3, p2, 1);
}

err_code ang_gen_keypair(sc_ctx* ctx, uint8_t p2, uint8_t p1, const uint8_t* data, size_t n, uint8_t* out,
                         size_t* len)
{
    if (data == NULL) {
        n = 0;
    }
    if (n > DATA_MAX) {
        return ERR_SW_WRONG_DATA;
    }
    apdu a;
    apdu_with_data(&a, 0x00, 0x46, p1, p2, data, n);
    apdu_byte(&a, 0x01);
    return apdu_send(ctx, &a, out, len);
}

err_code ang_select_by_aid(sc_ctx* ctx, const uint8_t* name, size_t n, uint8_t* out, size_t* len)
{
    if (n > DATA_MAX || (name == NULL && n > 0)) {
        return ERR_SW_WRONG_DATA;
    }
    apdu a;
    apdu_with_data(&a, 0x00, 0xA4, 0x04, select_p2(out), name, n);
    apdu_byte(&a, 0x01);
    return apdu_send(ctx, &a, out, len);
}

err_code ang_select_parent(sc_ctx* ctx, uint8_t* out, size_t* len)
{
    apdu a;
    apdu_header(&a, 0x00, 0xA4, 0x03, select_p2(out));
    apdu_byte(&a, 0x00);
    apdu_byte(&a, 0x01);
    return apdu_send(ctx, &a, out, len);
}

/* SELECT by path (P1 08 from the MF, 09 from the current DF); Le 01 only when the FCP is wanted. */
static err_code select_path(sc_ctx* ctx, uint8_t p1, const uint8_t* path, size_t n, uint8_t* out, size_t* len)
{
    if (n > DATA_MAX || (path == NULL && n > 0)) {
        return ERR_SW_WRONG_DATA;
    }
    apdu a;
    apdu_with_data(&a, 0x00, 0xA4, p1, select_p2(out), path, n);
    if (out != NULL) {
        apdu_byte(&a, 0x01);
    }
    return apdu_send(ctx, &a, out, len);
}

err_code ang_select_from_cur_dir(sc_ctx* ctx, const uint8_t* path, size_t n, uint8_t* out, size_t* len)
{
    return select_path(ctx, 0x09, path, n, out, len);
}

err_code ang_select_from_mf(sc_ctx* ctx, const uint8_t* path, size_t n, uint8_t* out, size_t* len)
{
    return select_path(ctx, 0x08, path, n, out, len);
}

err_code ang_select_mf(sc_ctx* ctx, uint8_t* out, size_t* len)
{
    static const uint8_t MF[] = {0x3F, 0x00};
    apdu a;
    apdu_with_data(&a, 0x00, 0xA4, 0x00, select_p2(out), MF, sizeof(MF));
    if (out != NULL) {
        apdu_byte(&a, 0x01);
    }
    return apdu_send(ctx, &a, out, len);
}

/* SELECT FIRST (P2 04/0C) and NEXT (06/0E). */
static err_code select_walk(sc_ctx* ctx, uint8_t p2_fcp, uint8_t p2_none, uint8_t* out, size_t* len)
{
    apdu a;
    apdu_header(&a, 0x00, 0xA4, 0x00, out != NULL ? p2_fcp : p2_none);
    apdu_byte(&a, 0x00);
    apdu_byte(&a, out != NULL ? 0x00 : 0x01);
    return apdu_send(ctx, &a, out, len);
}

err_code ang_select_first(sc_ctx* ctx, uint8_t* out, size_t* len)
{
    return select_walk(ctx, 0x04, 0x0C, out, len);
}

err_code ang_select_next(sc_ctx* ctx, uint8_t* out, size_t* len)
{
    return select_walk(ctx, 0x06, 0x0E, out, len);
}

err_code ang_read_binary(sc_ctx* ctx, uint16_t offset, uint8_t* out, size_t* len)
{
    if (out == NULL || len == NULL) {
        return ERR_MISSING;
    }
    apdu a;
    apdu_header(&a, 0x00, 0xB0, (uint8_t)((offset >> 8) & 0x7F), (uint8_t)offset);
    apdu_byte(&a, (uint8_t)*len);
    return apdu_send(ctx, &a, out, len);
}

err_code ang_update_binary(sc_ctx* ctx, uint16_t offset, const uint8_t* data, size_t n)
{
    return data_command(ctx, 0x00, 0xD6, (uint8_t)((offset >> 8) & 0x7F), (uint8_t)offset, data, n);
}

err_code ang_pso_sign(sc_ctx* ctx, const uint8_t* hash, size_t n, uint8_t* out, size_t* len)
{
    if (hash == NULL || (n != 32 && n != 64)) {
        return ERR_APP_BAD_ARGUMENT;
    }
    apdu a;
    apdu_with_data(&a, 0x00, 0x2A, 0x9E, 0x9A, hash, n);
    apdu_byte(&a, 0x01);
    return apdu_send(ctx, &a, out, len);
}

err_code ang_pso_verify(sc_ctx* ctx, const uint8_t* hash, size_t hl, const uint8_t* sig, size_t sl)
{
    /* Lc is one byte: 9A hl hash 9E [81] sl sig must fit in 255. */
    if (hash == NULL || sig == NULL || hl + sl + 5 > DATA_MAX) {
        return ERR_APP_BAD_ARGUMENT;
    }
    const int long_sl = sl >= 128;
    apdu a;
    apdu_header(&a, 0x00, 0x2A, 0x00, 0xA8);
    apdu_byte(&a, (uint8_t)(hl + sl + 4 + (long_sl ? 1 : 0)));
    apdu_byte(&a, 0x9A);
    apdu_byte(&a, (uint8_t)hl);
    apdu_bytes(&a, hash, hl);
    apdu_byte(&a, 0x9E);
    if (long_sl) {
        apdu_byte(&a, 0x81);
    }
    apdu_byte(&a, (uint8_t)sl);
    apdu_bytes(&a, sig, sl);
    return apdu_send(ctx, &a, NULL, NULL);
}

err_code ang_gen_dh_key(sc_ctx* ctx, uint8_t p2, const uint8_t* data, size_t n, uint8_t* out, size_t* len)
{
    if (n > DATA_MAX || (data == NULL && n > 0)) {
        return ERR_SW_WRONG_DATA;
    }
    apdu a;
    apdu_with_data(&a, 0x80, 0x50, 0x01, p2, data, n);
    apdu_byte(&a, 0x01);
    return apdu_send(ctx, &a, out, len);
}

err_code ang_get_challenge(sc_ctx* ctx, uint8_t* out, size_t* len)
{
    if (out == NULL || len == NULL) {
        return ERR_MISSING;
    }
    apdu a;
    apdu_header(&a, 0x00, 0x84, 0x00, 0x00);
    apdu_byte(&a, (uint8_t)*len);
    return apdu_send(ctx, &a, out, len);
}
