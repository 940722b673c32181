/* Test access to the session-object handle counter, which the module keeps as a C11 atomic. */
#include <stdatomic.h>
#include <stdint.h>

#include "tests/module/p11/handle_counter_hook.h"

extern _Atomic uint32_t handle_counter;

void test_set_handle_counter(uint32_t value)
{
    atomic_store(&handle_counter, value);
}
