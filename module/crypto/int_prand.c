/* Non-cryptographic random integer below a bound, from the runtime library's rand(). */
#include <stdlib.h>
#include <string.h>

#include "module/crypto/int.h"

void int_prand(const uword_t* bound, int n, uword_t* z)
{
    const int bits = int_bit_len(bound, n);
    do {
        for (int j = 0; j < 2 * n; ++j) {
            uint32_t half = (uint32_t)(((unsigned)rand() << 16) | (unsigned)rand());
            memcpy((unsigned char*)z + 4 * j, &half, sizeof half);
        }
        int_truncate(z, n, bits);
    } while (int_is_zero(z, n) || int_compare(z, bound, n) >= 0);
}
