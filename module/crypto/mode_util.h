#ifndef VARDO_CRYPTO_MODE_UTIL_H
#define VARDO_CRYPTO_MODE_UTIL_H
/* Helpers shared by the block-cipher modes (internal to the library). */

#include <stdint.h>

/* 1 when the buffers share bytes without starting at the same address. */
static inline int buffers_overlap(const void* in, const void* out, uint32_t length)
{
    uintptr_t a = (uintptr_t)in;
    uintptr_t b = (uintptr_t)out;
    return (a < b && b < a + length) || (b < a && a < b + length);
}

#endif
