#ifndef VARDO_TEST_HANDLE_COUNTER_HOOK_H
#define VARDO_TEST_HANDLE_COUNTER_HOOK_H
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
/* Sets the counter behind ht_next_handle; the next handle is value + 1 (low 30 bits). */
void test_set_handle_counter(uint32_t value);
#ifdef __cplusplus
}
#endif
#endif
