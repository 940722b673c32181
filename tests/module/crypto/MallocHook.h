#pragma once
// The crypto test binary is linked with --wrap=malloc: malloc fails once mallocFailAfter more
// calls have succeeded (0: the next call fails; -1: never).

#include <atomic>
#include <cstddef>

namespace vardo_test {

extern std::atomic<long> mallocFailAfter;
// With mallocFailAfter: only the one call fails, the later ones succeed again.
extern std::atomic<bool> mallocFailOnce;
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

// Fails the one malloc after `successes` more calls; the calls after it succeed (clean-up paths
// run as they would after a passing shortage).
class MallocFailureOnce
{
public:
    explicit MallocFailureOnce(long successes)
    {
        mallocFailOnce = true;
        mallocFailAfter = successes;
    }
    ~MallocFailureOnce()
    {
        mallocFailAfter = -1;
        mallocFailOnce = false;
    }
    MallocFailureOnce(const MallocFailureOnce&) = delete;
    MallocFailureOnce& operator=(const MallocFailureOnce&) = delete;
    // Whether the failure has happened.
    static bool happened() { return mallocFailAfter.load() < 0; }
};

} // namespace vardo_test
