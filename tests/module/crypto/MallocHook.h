#pragma once
// The crypto test binary is linked with --wrap=malloc: malloc fails once mallocFailAfter more
// calls have succeeded (0: the next call fails; -1: never).

#include <atomic>
#include <cstddef>

namespace vardo_test {

extern std::atomic<long> mallocFailAfter;
// Called with every block the hook hands out, when set.
extern std::atomic<void (*)(void* block, size_t size)> mallocObserver;

// Fails every malloc after `successes` more calls while in scope.
class MallocFailure
{
public:
    explicit MallocFailure(long successes = 0) { mallocFailAfter = successes; }
    ~MallocFailure() { mallocFailAfter = -1; }
    MallocFailure(const MallocFailure&) = delete;
    MallocFailure& operator=(const MallocFailure&) = delete;
};

} // namespace vardo_test
