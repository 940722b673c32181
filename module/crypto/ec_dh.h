#ifndef VARDO_CRYPTO_EC_DH_H
#define VARDO_CRYPTO_EC_DH_H
/*
 * Library-internal: the shared point of the Diffie-Hellman and VKO cores on an n-limb GOST curve.
 * The peer point (x, y) and the private key d are big-endian n * 8 bytes.
 */

#include <stdint.h>

#include "module/crypto/ec_opt_data.h"

#ifdef __cplusplus
extern "C" {
#endif

/* h = floor((p + 1 + 2 floor(sqrt(p))) / q), n limbs. */
void ec_dh_cofactor(const uword_t* p, const uword_t* q, int n, uword_t* h);

/* K = d' Q with d' = d, or ukm * d mod q when ukm (n limbs) is given; without ukm the peer point
 * is first checked for small order (h Q at infinity). opt_magic names the family of obj. kx, ky
 * receive K (n limbs). K at infinity gives VESTRA_E_KA_INFINITY. */
uint32_t ec_dh_shared_point(const ec_curve_view* curve, const ec_opt_data* obj, uint64_t opt_magic,
                            const uint8_t* d, const uint8_t* x, const uint8_t* y, const uword_t* ukm,
                            uword_t* kx, uword_t* ky);

/* n-limb number to big-endian bytes (8n). */
void ec_int_to_bytes(const uword_t* v, int n, uint8_t* out);

#ifdef __cplusplus
}
#endif

#endif
