#include "tokens/QuorraStatus.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tokens_quorrastatus_test {

namespace {

using zs::Bytes;

TEST(QuorraStatus, ReadsSerialPinStateAndTries)
{
    struct Row
    {
        Bytes records;
        Bytes serial;
        bool userPinSet;
        uint8_t tries;
    };
    const Row rows[] = {
        {{0x95, 0x04, 0xC3, 0xB2, 0xA1, 0x00, 0x96, 0x01, 0x00, 0x97, 0x01, 0x0A},
         {0xC3, 0xB2, 0xA1, 0x00},
         true,
         10},
        // Default PIN in force; other tags ignored; a longer serial keeps its first 4 bytes.
        {{0x11, 0x02, 0x95, 0x04, 0x95, 0x05, 1, 2, 3, 4, 5, 0x96, 0x01, 0x01, 0x97, 0x01, 0x00},
         {1, 2, 3, 4},
         false,
         0},
        // No 96 and no 97: a set PIN and 16 tries.
        {{0x95, 0x04, 1, 2, 3, 4}, {1, 2, 3, 4}, true, 16},
        // Empty 96 and 97 count as absent.
        {{0x95, 0x04, 1, 2, 3, 4, 0x96, 0x00, 0x97, 0x00}, {1, 2, 3, 4}, true, 16},
        // A short serial is no serial.
        {{0x95, 0x03, 1, 2, 3, 0x97, 0x01, 0x05}, {}, true, 5},
        // A record running past the end hides what follows it and itself.
        {{0x97, 0x01, 0x07, 0x95, 0x09, 1, 2, 3, 4}, {}, true, 7},
        {{}, {}, true, 16},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const quorra::Status status = quorra::parseStatus(rows[i].records);
        EXPECT_EQ(status.serial, rows[i].serial) << i;
        EXPECT_EQ(status.userPinSet, rows[i].userPinSet) << i;
        EXPECT_EQ(status.pinTries, rows[i].tries) << i;
    }
}

TEST(QuorraStatus, SerialTextIsLittleEndianInFourPairs)
{
    EXPECT_EQ(quorra::serialText({0xC3, 0xB2, 0xA1, 0x00}), "10-59-70-59");
    EXPECT_EQ(quorra::serialText({0x00, 0x00, 0x00, 0x00}), "00-00-00-00");
    EXPECT_EQ(quorra::serialText({0x07, 0x00, 0x00, 0x00}), "00-00-00-07");
    EXPECT_EQ(quorra::serialText({0xFF, 0xE0, 0xF5, 0x05}), "99-99-99-99");
    EXPECT_EQ(quorra::serialText({0x00, 0xE1, 0xF5, 0x05}), "--------");
    EXPECT_EQ(quorra::serialText({0xFF, 0xFF, 0xFF, 0xFF}), "--------");
    EXPECT_THROW(quorra::serialText({1, 2, 3}), std::invalid_argument);
}

} // namespace

} // namespace tokens_quorrastatus_test
