#ifndef VARDO_CRYPTO_MODE_UTIL_H
#define VARDO_CRYPTO_MODE_UTIL_H
/* Helpers shared by the block-cipher mode objects (internal to the library). */

#include <stdint.h>

/* 1 when the buffers share bytes without starting at the same address. */
static inline int buffers_overlap(const void* in, const void* out, uint32_t length)
{
    uintptr_t a = (uintptr_t)in;
    uintptr_t b = (uintptr_t)out;
    return (a < b && b < a + length) || (b < a && a < b + length);
}

/* The checks of a crypt call after the object check: a null buffer or a negative length gives
 * VESTRA_E_WRONG_CONTEXT, then overlap VESTRA_E_OVERLAP. */
uint32_t mode_check_buffers(const uint8_t* in, const uint8_t* out, int32_t length);

/* Zeroises and releases a register of m bytes; *reg becomes null. */
void mode_release_register(uint8_t** reg, uint32_t m);

/* Replaces the register by a fresh copy of the IV (length > 0). The old register is released only
 * once the copy exists: on VESTRA_E_NO_MEMORY nothing has changed. */
uint32_t mode_replace_register(uint8_t** reg, uint32_t* m, const uint8_t* iv, int32_t length);

#endif
