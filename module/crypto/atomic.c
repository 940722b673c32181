#include "module/crypto/atomic.h"

_Atomic uint64_t unique_id = 1;

uint64_t cas(_Atomic uint64_t* word, uint64_t expected, uint64_t desired)
{
    atomic_compare_exchange_strong(word, &expected, desired);
    return expected;
}

void lock(spin_lock* word)
{
    while (cas(word, 0, 1) != 0) {
    }
}

void unlock(spin_lock* word)
{
    atomic_store(word, 0);
}

int32_t get_unique_id(void)
{
    for (;;) {
        const uint64_t current = atomic_load(&unique_id);
        uint64_t taken = current;
        /* Handles are the low 32 bits: past 2^31 they would turn negative, and at 2^32 the value 0
         * ("no key") would come back, so the counter skips ahead to the next low half of 1. */
        if ((uint32_t)taken == 0 || (uint32_t)taken > (uint32_t)INT32_MAX) {
            taken = ((taken + UINT32_MAX) & ~(uint64_t)UINT32_MAX) | 1u;
        }
        if (cas(&unique_id, current, taken + 1) == current) {
            return (int32_t)(uint32_t)taken;
        }
    }
}

int unique_id_wrapped(void)
{
    return atomic_load(&unique_id) > (uint64_t)INT32_MAX;
}
