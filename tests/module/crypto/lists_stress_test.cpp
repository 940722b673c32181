/*
 * Runs the list stress with 2 and then 4 threads of 3000 rounds each; comparing against an empty
 * vector prints every failure message.
 */
#include <gtest/gtest.h>

#include "tests/module/crypto/lists_stress.h"

namespace crypto_lists_stress_test {

TEST(ListStress, ConcurrentKeysAndContextsStayConsistent)
{
    for (int threads : {2, 4}) {
        EXPECT_EQ(vardo_test::runListStress(threads, 3000), std::vector<std::string>{})
            << threads << " threads";
    }
}

} // namespace crypto_lists_stress_test
