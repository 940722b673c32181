/*
 * Wraps malloc through the linker's --wrap mechanism so tests can make allocations fail.
 * mallocFailAfter lets that many calls succeed and then fails every later one; -1 never fails.
 * With mallocFailOnce set, only one call fails and the counter goes back to -1. mallocObserver is
 * shown every block that was obtained.
 */
#include <cstddef>

#include "tests/module/crypto/MallocHook.h"

std::atomic<long> vardo_test::mallocFailAfter{-1};
std::atomic<bool> vardo_test::mallocFailOnce{false};
std::atomic<void (*)(void*, size_t)> vardo_test::mallocObserver{nullptr};

namespace {

void* observed(void* block, size_t size)
{
    if (auto* observer = vardo_test::mallocObserver.load(); observer != nullptr && block != nullptr) {
        observer(block, size);
    }
    return block;
}

} // namespace

extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size)
{
    long left = vardo_test::mallocFailAfter.load();
    while (left > 0) {
        // The compare-exchange loop lets each concurrent caller consume exactly one permitted
        // allocation.
        if (vardo_test::mallocFailAfter.compare_exchange_weak(left, left - 1)) {
            return observed(__real_malloc(size), size);
        }
    }
    if (left == 0 && vardo_test::mallocFailOnce.load()) {
        long zero = 0;
        // Only the caller that swaps 0 for -1 gets the single failure; any racing caller allocates
        // normally.
        return vardo_test::mallocFailAfter.compare_exchange_strong(zero, -1)
                   ? nullptr
                   : observed(__real_malloc(size), size);
    }
    return left == 0 ? nullptr : observed(__real_malloc(size), size);
}
