#include "platform/windows/PcscErrorText.h"

#include "tests/platform/windows/FakeWindowsTest.h"

namespace {

using PcscErrorTextTest = FakeWindowsTest;

TEST_F(PcscErrorTextTest, SystemTextInUtf8WithItsLineBreak)
{
    constexpr uint32_t SCARD_E_NO_SMARTCARD = 0x8010000C;
    // "Смарт-карта отсутствует." in Windows-1251, as the system writes it.
    fake().messages[SCARD_E_NO_SMARTCARD] =
        "\xD1\xEC\xE0\xF0\xF2-\xEA\xE0\xF0\xF2\xE0 \xEE\xF2\xF1\xF3\xF2\xF1\xF2\xE2\xF3\xE5\xF2.\r\n";
    EXPECT_EQ(pcsc_stringify_error(SCARD_E_NO_SMARTCARD), "Смарт-карта отсутствует.\r\n");
    EXPECT_EQ(fake().formatFlags, 0x1B00U);
    EXPECT_EQ(fake().formatLanguage, 0x400U);
    EXPECT_TRUE(fake().formatFromWinscard);
    EXPECT_EQ(fake().buffersAlive, 0);
}

TEST_F(PcscErrorTextTest, UnknownCodeGivesEmptyText)
{
    EXPECT_EQ(pcsc_stringify_error(0x8010FFFF), "");
    EXPECT_EQ(fake().buffersAlive, 0);
}

} // namespace
