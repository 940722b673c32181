#pragma once
// Every C_Initialize runs the known-answer self-tests, whose elliptic-curve verifications take far
// longer than what a module fuzzer feeds and do not depend on the input: they run once, and later
// starts take their result. A fuzzer that includes this links with --wrap=selftest_run.
#include <cstddef>
#include <cstdint>

extern "C" uint32_t __real_selftest_run(size_t* failed);
extern "C" uint32_t __wrap_selftest_run(size_t* failed)
{
    static size_t first_failed = 0;
    static const uint32_t result = __real_selftest_run(&first_failed);
    *failed = first_failed;
    return result;
}
