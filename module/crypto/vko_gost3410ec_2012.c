/* VKO GOST R 34.10-2012 over the 512-bit curves. */
#include "module/crypto/vko_gost3410ec_2012.h"

#include <stddef.h>

#include "module/crypto/ec_dh.h"
#include "module/crypto/gost3411_2012.h"
#include "module/crypto/vestra_api.h"
#include "module/crypto/wrap_util.h"

#define N 8

/* 8-limb value (most significant limb first) as 64 bytes, least significant byte first. */
static void to_little_endian(const uword_t* v, uint8_t* out)
{
    for (int i = 0; i < 64; ++i) {
        out[i] = (uint8_t)(v[N - 1 - i / 8] >> (8 * (i % 8)));
    }
}

uint32_t gost3410ec_shared_secret_core(const gost3410ec_2012_params* record,
                                       const gost3410ec_2012_opt_data* obj, const uint8_t* d,
                                       const uint8_t* x, const uint8_t* y, const uint8_t* ukm,
                                       int32_t ukm_len, int32_t wide, uint8_t* out)
{
    if (record == NULL || record->magic != GOST3410EC_2012_PARAMS_MAGIC || record->valid != 1) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (ukm == NULL || ukm_len != 8 || (wide != 0 && wide != 1) || out == NULL) {
        return VESTRA_E_PARAM;
    }
    uword_t u[N] = {0};
    for (int i = 0; i < 8; ++i) {
        u[N - 1] = (u[N - 1] << 8) | ukm[i];
    }
    if (u[N - 1] == 0) {
        u[N - 1] = 1; /* a zero UKM would make the key independent of d */
    }
    const ec_curve_view view = {N, record->p, record->a, record->b, record->q, record->x, record->y};
    uword_t kx[N], ky[N];
    uint32_t rc = ec_dh_shared_point(&view, obj, GOST3410EC_2012_OPT_DATA_MAGIC, d, x, y, u, kx, ky);
    if (rc == VESTRA_OK) {
        uint8_t coordinates[128], digest[64];
        to_little_endian(kx, coordinates);
        to_little_endian(ky, coordinates + 64);
        gost3411_2012_ctx* hash = gost3411_2012_alloc();
        rc = hash == NULL ? VESTRA_E_NO_MEMORY : gost3411_2012_init(hash, wide);
        if (rc == VESTRA_OK) {
            rc = gost3411_2012_update(hash, coordinates, 64);
        }
        if (rc == VESTRA_OK) {
            rc = gost3411_2012_update(hash, coordinates + 64, 64);
        }
        if (rc == VESTRA_OK) {
            rc = gost3411_2012_dofinal(hash, digest);
        }
        gost3411_2012_free(hash);
        const int length = wide ? 64 : 32;
        for (int i = 0; rc == VESTRA_OK && i < length; ++i) {
            out[i] = digest[length - 1 - i];
        }
        secure_set(coordinates, 0, sizeof(coordinates));
        secure_set(digest, 0, sizeof(digest));
    }
    secure_set(kx, 0, sizeof(kx));
    secure_set(ky, 0, sizeof(ky));
    return rc;
}

uint32_t vko_gostr3410_2012_256_opt(const gost3410ec_2012_params* record, const gost3410ec_2012_opt_data* obj,
                                    const uint8_t* d, const uint8_t* x, const uint8_t* y, const uint8_t* ukm,
                                    int32_t ukm_len, uint8_t out[32])
{
    return gost3410ec_shared_secret_core(record, obj, d, x, y, ukm, ukm_len, 0, out);
}

uint32_t vko_gostr3410_2012_512_opt(const gost3410ec_2012_params* record, const gost3410ec_2012_opt_data* obj,
                                    const uint8_t* d, const uint8_t* x, const uint8_t* y, const uint8_t* ukm,
                                    int32_t ukm_len, uint8_t out[64])
{
    return gost3410ec_shared_secret_core(record, obj, d, x, y, ukm, ukm_len, 1, out);
}

uint32_t vko_gostr3410_2012_256(const gost3410ec_2012_params* record, const uint8_t* d, const uint8_t* x,
                                const uint8_t* y, const uint8_t* ukm, int32_t ukm_len, uint8_t out[32])
{
    return vko_gostr3410_2012_256_opt(record, NULL, d, x, y, ukm, ukm_len, out);
}

uint32_t vko_gostr3410_2012_512(const gost3410ec_2012_params* record, const uint8_t* d, const uint8_t* x,
                                const uint8_t* y, const uint8_t* ukm, int32_t ukm_len, uint8_t out[64])
{
    return vko_gostr3410_2012_512_opt(record, NULL, d, x, y, ukm, ukm_len, out);
}
