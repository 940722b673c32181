// The list stress test as a plain program, built and run with -fsanitize=thread.
#include <cstdio>

#include "tests/module/crypto/lists_stress.h"

int main()
{
    const auto failures = vardo_test::runListStress(4, 3000);
    for (const auto& f : failures) {
        std::fprintf(stderr, "FAILED: %s\n", f.c_str());
    }
    return failures.empty() ? 0 : 1;
}
