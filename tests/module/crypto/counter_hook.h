#pragma once
// Reads and moves the library's handle counter, to reach the wrap-around in tests.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint64_t test_unique_id(void);
void test_set_unique_id(uint64_t next);

#ifdef __cplusplus
}
#endif
