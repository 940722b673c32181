#include <cstddef>

#include "tests/module/crypto/MallocHook.h"

std::atomic<long> vardo_test::mallocFailAfter{-1};

extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size)
{
    long left = vardo_test::mallocFailAfter.load();
    while (left > 0) {
        if (vardo_test::mallocFailAfter.compare_exchange_weak(left, left - 1)) {
            return __real_malloc(size);
        }
    }
    return left == 0 ? nullptr : __real_malloc(size);
}
