#include "common/Messages.h"
#include "common/Random.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace common_random_test {

namespace {

TEST(GetRandomBytes, GivesExactlyTheLengthAsked)
{
    EXPECT_TRUE(zs::getRandomBytes(0).empty());
    for (const unsigned n : {1u, 16u, 40u, 128u, 4097u, 1u << 20}) {
        EXPECT_EQ(zs::getRandomBytes(n).size(), n);
    }
}

TEST(GetRandomBytes, CallsGiveFreshBytes)
{
    std::set<zs::Bytes> seen;
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(seen.insert(zs::getRandomBytes(16)).second);
    }
    // A megabyte of random data holds every byte value.
    const zs::Bytes big = zs::getRandomBytes(1u << 20);
    EXPECT_EQ(std::set<uint8_t>(big.begin(), big.end()).size(), 256u);
}

TEST(GetRandomBytes, UnusableSourceThrows)
{
    const std::string shortFile = testing::TempDir() + "morvane_random_short";
    FILE* file = std::fopen(shortFile.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("0123456789", file);
    std::fclose(file);

    EXPECT_EQ(zs::detail::readRandomBytes(shortFile.c_str(), 10).size(), 10u);
    EXPECT_EQ(zs::detail::readRandomBytes("/dev/zero", 64), zs::Bytes(64, 0));

    // A short read, a missing device (even for no bytes), a device that cannot be read.
    EXPECT_THROW(zs::detail::readRandomBytes(shortFile.c_str(), 11), zs::GetRandomError);
    EXPECT_THROW(zs::detail::readRandomBytes("/nonexistent/urandom", 0), zs::GetRandomError);
    EXPECT_THROW(zs::detail::readRandomBytes("/nonexistent/urandom", 16), zs::GetRandomError);
    EXPECT_THROW(zs::detail::readRandomBytes("/", 16), zs::GetRandomError);
    EXPECT_THROW(zs::detail::readRandomBytes("/dev/null", 1), zs::GetRandomError);
    std::remove(shortFile.c_str());
}

TEST(GetRandomBytes, ErrorTextFollowsTheLanguage)
{
    const zs::GetRandomError error;
    zs::localization.setLanguage(Language::ENGLISH);
    EXPECT_STREQ(error.what(), "Error getting random data");
    zs::localization.setLanguage(Language::RUSSIAN);
    EXPECT_STREQ(error.what(), "Ошибка получения случайных данных");
}

} // namespace

} // namespace common_random_test
