#pragma once
// The crypto test binary is linked with --wrap=malloc: malloc fails once mallocFailAfter more
// calls have succeeded (0: the next call fails; -1: never).

#include <atomic>

namespace vardo_test {

extern std::atomic<long> mallocFailAfter;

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
