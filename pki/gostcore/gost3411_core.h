#ifndef MORVANE_GOSTCORE_GOST3411_CORE_H
#define MORVANE_GOSTCORE_GOST3411_CORE_H
/* GOST R 34.11-94 step functions over the GOST 28147-89 rounds (plain C). 256-bit values are
 * 32-byte arrays, byte 0 least significant. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Step functions: pure, no allocation. */

/* The four 256-bit keys K1..K4 of a step, eight words each, one after the other. */
void generate_keys(const uint8_t* h, const uint8_t* m, uint32_t* keys);
/* Encrypts quarter i of H (bytes 8i..8i+7) with key K(i+1), 32 rounds, into the same quarter of S. */
void base_cycle32_hash(const uint8_t* h, uint8_t* s, const uint32_t* keys, const uint32_t* tables);
/* out = psi^61(H ^ psi(M ^ psi^12(S))). */
void mix(const uint16_t* h, const uint16_t* m, const uint16_t* s, uint16_t* out);
/* H = chi(M, H). */
void do_hash_step(const uint32_t* tables, const uint8_t* m, uint8_t* h);
/* a = a + b modulo 2^256. */
void add(uint32_t* a, const uint32_t* b);

#ifdef __cplusplus
}
#endif

#endif
