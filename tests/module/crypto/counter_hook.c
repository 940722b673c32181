/* Test access to the handle counter, which the library keeps as a C11 atomic. */
#include <stdatomic.h>

#include "module/crypto/atomic.h"
#include "tests/module/crypto/counter_hook.h"

uint64_t test_unique_id(void)
{
    return atomic_load(&unique_id);
}

void test_set_unique_id(uint64_t next)
{
    atomic_store(&unique_id, next);
}
