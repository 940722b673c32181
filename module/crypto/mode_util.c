#include "module/crypto/mode_util.h"

#include <stdlib.h>
#include <string.h>

#include "module/crypto/vestra_api.h"

uint32_t mode_check_buffers(const uint8_t* in, const uint8_t* out, int32_t length)
{
    if (in == NULL || out == NULL || length < 0) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (buffers_overlap(in, out, (uint32_t)length)) {
        return VESTRA_E_OVERLAP;
    }
    return VESTRA_OK;
}

uint32_t mode_check_call(int ready_object, const uint8_t* in, const uint8_t* out, int32_t length,
                         int32_t block, int whole_blocks, int* done)
{
    *done = 1;
    if (!ready_object) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (length == 0) {
        return VESTRA_OK;
    }
    if (in == NULL || out == NULL || length < 0) {
        return VESTRA_E_WRONG_CONTEXT;
    }
    if (whole_blocks && length % block != 0) {
        return VESTRA_E_BLOCK_LENGTH;
    }
    const uint32_t rc = mode_check_buffers(in, out, length);
    *done = rc != VESTRA_OK;
    return rc;
}

void mode_release_register(uint8_t** reg, uint32_t m)
{
    if (*reg != NULL) {
        secure_set(*reg, 0, m);
        free(*reg);
        *reg = NULL;
    }
}

uint32_t mode_replace_register(uint8_t** reg, uint32_t* m, const uint8_t* iv, int32_t length)
{
    uint8_t* copy = malloc((size_t)length);
    if (copy == NULL) {
        return VESTRA_E_NO_MEMORY;
    }
    memcpy(copy, iv, (size_t)length);
    mode_release_register(reg, *m);
    *reg = copy;
    *m = (uint32_t)length;
    return VESTRA_OK;
}
