#ifndef MORVANE_GOSTCORE_GOST28147_CORE_H
#define MORVANE_GOSTCORE_GOST28147_CORE_H
/* GOST 28147-89 S-box expansion and round cycles (plain C). */

#include <stddef.h>
#include <stdint.h>

#include "pki/gostcore/gost_sboxes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Round functions: pure, no checks, no allocation. */

/* Expands a 128-byte S-box set into four round tables of 256 words (rotation by 11 folded in). */
void sbox_expand(const uint8_t* sbox, uint32_t* tables);
/* One block (N1, N2); 4 rounds per 16 key bytes. keyBytes 128: 32 rounds, output (N2, N1);
 * otherwise the output is (N1, N2). out may be in. The last argument is not used. */
void base_cycle8(const uint32_t* in, uint32_t* out, const uint32_t* keys, int keyBytes,
                 const uint32_t* tables, int unused);
/* Three blocks with the 32-round cycle, each output (N2, N1). out may be in. The last argument is not used.
 */
void base_cycle24(const uint32_t* in, uint32_t* out, const uint32_t* keys, const uint32_t* tables,
                  int unused);

/* Overwrites memory with zeros through stores the compiler may not drop. */
void gost_wipe(void* data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
