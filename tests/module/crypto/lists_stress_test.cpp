#include <gtest/gtest.h>

#include "tests/module/crypto/lists_stress.h"

TEST(ListStress, ConcurrentKeysAndContextsStayConsistent)
{
    for (int threads : {2, 4}) {
        EXPECT_EQ(vardo_test::runListStress(threads, 3000), std::vector<std::string>{})
            << threads << " threads";
    }
}
