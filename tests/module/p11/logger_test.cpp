// The diagnostic formatters, read back from standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "module/logger.h"

namespace p11_logger_test {

namespace {

// stderr is flushed before the capture ends, so nothing the formatter buffered is lost.
std::string captured(const std::function<void()>& write)
{
    ::testing::internal::CaptureStderr();
    write();
    std::fflush(stderr);
    return ::testing::internal::GetCapturedStderr();
}

// The text between the angle brackets of a log_arr record.
std::string shown(const std::string& record)
{
    // The text runs from the first '<' to the last '>'. An empty record between them yields an
    // empty string.
    const auto open = record.find('<');
    const auto close = record.rfind('>');
    return record.substr(open + 1, close - open - 1);
}

TEST(Logger, ArrayShowsTenThenTheLastThree)
{
    uint8_t bytes[13];
    for (int i = 0; i < 13; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    // With 13 bytes the first ten are shown, then "...", then the last three. With 11 or 12 bytes
    // only the ten and "..." appear, with no tail. A count of zero or below shows nothing.
    EXPECT_EQ(shown(captured([&] { log_arr("t", "n", bytes, 13); })), "00 01 02 03 04 05 06 07 08 09 ... 0a 0b 0c");
    EXPECT_EQ(shown(captured([&] { log_arr("t", "n", bytes, 11); })), "00 01 02 03 04 05 06 07 08 09 ...");
    EXPECT_EQ(shown(captured([&] { log_arr("t", "n", bytes, 12); })), "00 01 02 03 04 05 06 07 08 09 ...");
    EXPECT_EQ(shown(captured([&] { log_arr("t", "n", bytes, 10); })), "00 01 02 03 04 05 06 07 08 09");
    EXPECT_EQ(shown(captured([&] { log_arr("t", "n", bytes, 0); })), "");
    EXPECT_EQ(shown(captured([&] { log_arr("t", "n", bytes, -4); })), "");
    const uint8_t three[] = {0x01, 0x02, 0x0A};
    const std::string record = captured([&] { log_arr("tag", "name", three, 3); });
    EXPECT_EQ(shown(record), "01 02 0a");
    char pointer[32];
    std::snprintf(pointer, sizeof(pointer), "%p", static_cast<const void*>(three));
    EXPECT_EQ(record, std::string("tag: name # ") + pointer + "[3] <01 02 0a>\n");
    // A null array prints NULL in place of the address and still gives the count.
    EXPECT_EQ(captured([] { log_arr("tag", "name", nullptr, 5); }), "tag: name # NULL[5] <>\n");
}

TEST(Logger, StringCutAt255)
{
    const std::string long_text(300, 'x');
    // A 300-character string is cut to its first 255. A null pointer prints (null) with no quotes.
    EXPECT_EQ(captured([&] { log_str("t", "s", long_text.c_str()); }), "t: s \"" + std::string(255, 'x') + "\"\n");
    EXPECT_EQ(captured([] { log_str("t", "s", "abc"); }), "t: s \"abc\"\n");
    EXPECT_EQ(captured([] { log_str("t", "s", nullptr); }), "t: s (null)\n");
}

TEST(Logger, Records)
{
    // A nonzero flag prints TRUE, followed by its value in eight hex digits.
    EXPECT_EQ(captured([] { log_flg("t", "f", 2); }), "t: f # TRUE | 00000002\n");
    EXPECT_EQ(captured([] { log_flg("t", "f", 0); }), "t: f # FALSE | 00000000\n");
    // -1 shows as ffffffff, its 32-bit two's-complement form.
    EXPECT_EQ(captured([] { log_num("t", "n", -1); }), "t: n # -1 | ffffffff\n");
    EXPECT_EQ(captured([] { log_fun("a.c", 7, "f", "x", 0x10, 0xABCDEF01); }), "a.c:7: f => x [00000010 => abcdef01]\n");
    EXPECT_EQ(captured([] { log_err("a.c", 9, "g", "bad", 0x6A82); }), "a.c:9: g [bad] [00006a82]\n");
    EXPECT_EQ(captured([] { log_msg("t", "hello"); }), "t: hello\n");
    // log_asn formats like printf and adds neither a tag nor a newline.
    EXPECT_EQ(captured([] { log_asn("%d-%s", 5, "x"); }), "5-x");
    const uint8_t bytes[] = {0x00, 0xFF};
    // The title is followed directly by a newline-free run of bytes, each byte followed by a
    // space.
    EXPECT_EQ(captured([&] { log_xxd("title", bytes, 2); }), "\ntitle00 ff \n");
    EXPECT_EQ(captured([] { log_ptr("t", "p", nullptr); }), "t: p # (nil)\n");
}

} // namespace

} // namespace p11_logger_test
