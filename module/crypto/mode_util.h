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

/* The checks of a crypt call, in order: the object (valid and ready, else VESTRA_E_WRONG_CONTEXT),
 * length 0 (nothing to do), null buffers or a negative length (VESTRA_E_WRONG_CONTEXT), with
 * whole_blocks a length of whole blocks (VESTRA_E_BLOCK_LENGTH), overlap (VESTRA_E_OVERLAP).
 * *done is set when the call has nothing left to do; its status is then returned. */
uint32_t mode_check_call(int ready_object, const uint8_t* in, const uint8_t* out, int32_t length,
                         int32_t block, int whole_blocks, int* done);

/* Returns from the calling crypt function (parameters in, out, length) when mode_check_call says so. */
#define MODE_CHECK_CALL(ready_object, block, whole_blocks)                                                   \
    int done;                                                                                                \
    uint32_t rc = mode_check_call(ready_object, in, out, length, block, whole_blocks, &done);                \
    if (done) {                                                                                              \
        return rc;                                                                                           \
    }

/* Zeroises and releases a register of m bytes; *reg becomes null. */
void mode_release_register(uint8_t** reg, uint32_t m);

/* Replaces the register by a fresh copy of the IV (length > 0). The old register is released only
 * once the copy exists: on VESTRA_E_NO_MEMORY nothing has changed. */
uint32_t mode_replace_register(uint8_t** reg, uint32_t* m, const uint8_t* iv, int32_t length);

#endif
