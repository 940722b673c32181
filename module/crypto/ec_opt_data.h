#ifndef VARDO_CRYPTO_EC_OPT_DATA_H
#define VARDO_CRYPTO_EC_OPT_DATA_H
/*
 * Precomputation objects: a fixed point's comb table, shared read-only by any number of
 * verifications. One layout for the three curve families, told apart by the magic.
 */

#include <stdint.h>

#include "module/crypto/ecp.h"
#include "module/crypto/int.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GOST3410EC_OPT_DATA_MAGIC 0x53535353u
#define GOST3410EC_2012_OPT_DATA_MAGIC 0x73737373u
#define ECDSA_OPT_DATA_MAGIC 0xb3b3b3b3u

typedef struct ec_opt_data
{
    uint64_t magic;
    int32_t width;   /* comb width w; 0: no table */
    uword_t table[]; /* 2^w affine entries, x then y, n limbs each, field working form */
} ec_opt_data;

/* Curve values of one record, n limbs each, normal form. */
typedef struct ec_curve_view
{
    int n;
    const uword_t* p;
    const uword_t* a;
    const uword_t* b;
    const uword_t* q;
    const uword_t* x;
    const uword_t* y;
} ec_curve_view;

/* Object of width a + 1 (a = 0: header only) for the point (x, y) of the curve. */
uint32_t ec_opt_data_build(ec_opt_data** out, uint64_t magic, const ec_curve_view* curve, const uword_t* x,
                           const uword_t* y, int32_t a);
/* Big-endian bytes to an n-limb number; bytes beyond 8n at the front are not read. */
void ec_bytes_to_int(const uint8_t* bytes, int length, uword_t* x, int n);
/* Public-key checks of the opt-data builders: x < p, 0 < y < p, then the curve equation. */
uint32_t ec_check_public_point(const ec_curve_view* curve, const uword_t* x, const uword_t* y,
                               uint32_t range_error, uint32_t curve_error);

#ifdef __cplusplus
}
#endif

#endif
