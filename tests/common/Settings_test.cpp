#include "common/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace common_settings_test {

// The token protocols take these values only in their fixed shapes.
TEST(Settings, ConstantsHaveTheShapesTheTokensExpect)
{
    const std::string_view code = QUORRA_ACTIVATION_CODE;
    EXPECT_EQ(code.size(), 8u);
    EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

} // namespace common_settings_test
