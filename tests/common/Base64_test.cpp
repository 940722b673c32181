#include "common/Base64.h"
#include "common/Messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "tests/RunCommand.h"

namespace common_base64_test {

namespace {

zs::Bytes bytesOf(std::string_view text)
{
    return zs::Bytes(text.begin(), text.end());
}

TEST(Base64, EncodesRfc4648Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(conv::binary_to_base64(bytesOf(plain)), encoded) << plain;
        EXPECT_EQ(conv::string_to_base64(plain), encoded) << plain;
        EXPECT_EQ(conv::binary_to_base64UrlSafe(bytesOf(plain)), encoded) << plain;
        EXPECT_EQ(conv::base64_to_binary(encoded), bytesOf(plain)) << encoded;
        EXPECT_EQ(conv::base64_to_string(encoded), plain) << encoded;
        EXPECT_EQ(conv::base64UrlSafe_to_binary(encoded), bytesOf(plain)) << encoded;
    }
}

TEST(Base64, AlphabetsDifferInTheirLastTwoCharacters)
{
    const zs::Bytes bytes{0xFB, 0xFF};
    EXPECT_EQ(conv::binary_to_base64(bytes), "+/8=");
    EXPECT_EQ(conv::binary_to_base64UrlSafe(bytes), "-_8=");
    EXPECT_EQ(conv::base64_to_binary("+/8="), bytes);
    EXPECT_EQ(conv::base64UrlSafe_to_binary("-_8="), bytes);
    EXPECT_THROW(conv::base64_to_binary("-_8="), std::invalid_argument);
    EXPECT_THROW(conv::base64UrlSafe_to_binary("+/8="), std::invalid_argument);
}

TEST(Base64, LongInputHasNoLineBreaks)
{
    const std::string encoded = conv::binary_to_base64(zs::Bytes(1000, 0xA5));
    EXPECT_EQ(encoded.size(), 1336u);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

TEST(Base64, DecoderSkipsLineBreaksAndStopsAtZeroByte)
{
    EXPECT_EQ(conv::base64_to_string("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(conv::base64_to_string("Zm\n9v\nYg\r\n=="), "foob");
    EXPECT_EQ(conv::base64_to_string(std::string_view("Zg==\0!!", 7)), "f");
    EXPECT_EQ(conv::base64_to_string(std::string_view("\0Zg==", 5)), "");
    EXPECT_EQ(conv::base64_to_string("\r\n"), "");
}

TEST(Base64, DecoderRefusesMalformedText)
{
    const char* const refused[] = {
        "Zg",       // unpadded, length not a multiple of 4
        "Zh==",     // unused bits not zero
        "Zm9=",     // unused bits not zero
        "Z===",     // a lone value
        "Zg==\n",   // line break after the padding
        "Zg=\n=",   // line break inside the padding
        "Zm9v!",    // character outside the alphabet
        "Zm9v=",    // padding beyond a full group
        "Zm9v====", // four padding signs
        "====",     // padding only
        "Zg=",      // too little padding
        "Zg===",    // too much padding
        "Zg==Zg==", // data after the padding
        "Zm 9v",    // space
    };
    for (const char* text : refused) {
        EXPECT_THROW(conv::base64_to_binary(text), std::invalid_argument) << text;
        EXPECT_THROW(conv::base64UrlSafe_to_binary(text), std::invalid_argument) << text;
    }
}

TEST(Base64, ErrorCarriesTheUtilityMessageOfTheCurrentLanguage)
{
    zs::localization.setLanguage(Language::ENGLISH);
    try {
        conv::base64_to_binary("Zg");
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "String is not Base64");
    }
    zs::localization.setLanguage(Language::RUSSIAN);
    try {
        conv::base64_to_binary("Zg");
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Строка не является Base64");
    }
}

std::string runTool(const std::string& command, const zs::Bytes& input)
{
    char path[] = "/tmp/morvane_b64_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    int status = 0;
    std::string output = testutil::run(command + " " + path, &status);
    EXPECT_EQ(status, 0) << command;
    unlink(path);
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

TEST(Base64, AgreesWithCoreutilsOnRandomData)
{
    std::mt19937 random(20261214);
    for (const size_t size : {1u, 2u, 3u, 4u, 5u, 57u, 58u, 59u, 1000u, 4099u}) {
        zs::Bytes data(size);
        for (auto& byte : data) {
            byte = static_cast<uint8_t>(random());
        }
        const std::string standard = runTool("base64 -w0", data);
        const std::string urlSafe = runTool("basenc -w0 --base64url", data);
        EXPECT_EQ(conv::binary_to_base64(data), standard) << size;
        EXPECT_EQ(conv::binary_to_base64UrlSafe(data), urlSafe) << size;
        EXPECT_EQ(conv::base64_to_binary(standard), data) << size;
        EXPECT_EQ(conv::base64UrlSafe_to_binary(urlSafe), data) << size;
        // The wrapped form of the tool (76 columns) decodes too.
        EXPECT_EQ(conv::base64_to_binary(runTool("base64", data)), data) << size;
    }
}

} // namespace

} // namespace common_base64_test
