// The main of the GoogleTest binaries: GoogleTest's own, but a run in which every test skipped
// itself exits with 77, which ctest reports as a skip. A run of a whole suite whose tests partly
// skipped passes; scripts/check_skips.py reads those skips from the test log.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (result == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0) {
        return 77;
    }
    return result;
}
