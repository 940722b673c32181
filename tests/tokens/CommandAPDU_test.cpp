#include "tokens/ApduTlv.h"
#include "tokens/CommandAPDU.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>

#include "common/Hex.h"

namespace tokens_commandapdu_test {

namespace {

zs::Bytes counting(size_t n)
{
    zs::Bytes data(n);
    std::iota(data.begin(), data.end(), uint8_t{1});
    return data;
}

zs::Bytes join(std::initializer_list<zs::Bytes> parts)
{
    zs::Bytes out;
    for (const zs::Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

TEST(ApduCommand, EncodesShortAndExtendedForms)
{
    const zs::Bytes six = counting(6);
    const zs::Bytes d414 = counting(414);
    const zs::Bytes d300 = counting(300);
    const zs::Bytes d255 = counting(255);
    const zs::Bytes d256 = counting(256);
    const struct
    {
        apdu::Command command;
        zs::Bytes request;
    } cases[] = {
        {apdu::Command(0x00, 0xF5, 0x00, 0x00), {0x00, 0xF5, 0x00, 0x00}},
        {apdu::Command(0x00, 0xCA, 0x01, 0x89, int16_t{0x0C}), {0x00, 0xCA, 0x01, 0x89, 0x0C}},
        {apdu::Command(0x00, 0x20, 0x01, 0x01, six, 4), join({{0x00, 0x20, 0x01, 0x01, 0x06}, six, {0x04}})},
        {apdu::Command(0x00, 0xF0, 0x01, 0x00, d414),
         join({{0x00, 0xF0, 0x01, 0x00, 0x00, 0x01, 0x9E}, d414})},
        {apdu::Command(0x00, 0x2A, 0x9E, 0x80, d300, 0x80),
         join({{0x00, 0x2A, 0x9E, 0x80, 0x00, 0x01, 0x2C}, d300, {0x00, 0x80}})},
        // 255 data bytes are the last short form, 256 the first extended one.
        {apdu::Command(0x80, 0x01, 0x02, 0x03, d255, 0),
         join({{0x80, 0x01, 0x02, 0x03, 0xFF}, d255, {0x00}})},
        {apdu::Command(0x80, 0x01, 0x02, 0x03, d256),
         join({{0x80, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00}, d256})},
        // Le 0 is one byte 00; Le 0x100 and above keep their low byte only, even without data.
        {apdu::Command(0x00, 0xB0, 0x00, 0x00, int16_t{0}), {0x00, 0xB0, 0x00, 0x00, 0x00}},
        {apdu::Command(0x00, 0xB0, 0x00, 0x00, int16_t{0x123}), {0x00, 0xB0, 0x00, 0x00, 0x23}},
        {apdu::Command(0x00, 0xB0, 0x00, 0x00, zs::Bytes{}, -1), {0x00, 0xB0, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conv::bytes_to_hex(c.command.getRequest()), conv::bytes_to_hex(c.request));
    }
}

TEST(ApduCommand, RefusesDataItsLengthFieldCannotHold)
{
    EXPECT_NO_THROW(apdu::Command(0x00, 0xD6, 0x00, 0x00, zs::Bytes(65535)));
    const zs::Bytes tooLong(65536);
    EXPECT_THROW(apdu::Command(0x00, 0xD6, 0x00, 0x00, tooLong), std::invalid_argument);
    EXPECT_THROW(apdu::Command(0x00, 0xD6, 0x00, 0x00, tooLong, 0), std::invalid_argument);
    const zs::Bytes max = apdu::Command(0x00, 0xD6, 0x00, 0x00, zs::Bytes(65535)).getRequest();
    EXPECT_EQ(zs::Bytes(max.begin() + 4, max.begin() + 7), (zs::Bytes{0x00, 0xFF, 0xFF}));
}

TEST(ApduCommand, ParsesShortFormHex)
{
    const struct
    {
        const char* hex;
        zs::Bytes data;
        int16_t le;
    } cases[] = {
        {"00a4040000", {}, -1},
        {"00A40400", {}, -1},
        {"00A4040C023F00", {0x3F, 0x00}, -1},
        {"00a4040c023f0010", {0x3F, 0x00}, 0x10},
        {"00A4040000FF", {}, 0xFF},
    };
    for (const auto& c : cases) {
        const apdu::Command command(c.hex);
        EXPECT_EQ(command.getCla(), 0x00) << c.hex;
        EXPECT_EQ(command.getIns(), 0xA4) << c.hex;
        EXPECT_EQ(command.getP1(), 0x04) << c.hex;
        EXPECT_EQ(command.getData(), c.data) << c.hex;
        EXPECT_EQ(command.getLe(), c.le) << c.hex;
    }
    EXPECT_EQ(apdu::Command("00a4040c023f00").getP2(), 0x0C);
}

TEST(ApduCommand, RefusesMalformedHex)
{
    const struct
    {
        const char* hex;
        const char* text; // nullptr: the hexadecimal decoding's own text
    } cases[] = {
        {"00A4040002 3F00", nullptr},
        {"00A404000", nullptr},
        {"00A4040G", nullptr},
        {"", "Команда APDU должна быть не менее 4 байт"},
        {"00A404", "Команда APDU должна быть не менее 4 байт"},
        // A lone Le byte is read as Lc.
        {"00C0000010", "Некорректный размер данных APDU команды"},
        {"00A4040C033F00", "Некорректный размер данных APDU команды"},
        {"00A4040C013F000000", "Некорректный размер данных APDU команды"},
    };
    for (const auto& c : cases) {
        try {
            apdu::Command command(c.hex);
            ADD_FAILURE() << c.hex << " parsed";
        } catch (const std::invalid_argument& e) {
            if (c.text != nullptr) {
                EXPECT_STREQ(e.what(), c.text) << c.hex;
            }
        }
    }
}

TEST(ApduTlv, UsesOneOrThreeByteLengths)
{
    const struct
    {
        uint8_t tag;
        size_t size;
        zs::Bytes header;
    } cases[] = {
        {0x01, 8, {0x01, 0x08}},
        {0x82, 4, {0x82, 0x04}},
        {0x05, 0, {0x05, 0x00}},
        {0x03, 255, {0x03, 0xFF}},
        {0x02, 400, {0x02, 0x00, 0x01, 0x90}},
        {0x04, 256, {0x04, 0x00, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        const zs::Bytes value = counting(c.size);
        const apdu::Tlv tlv(c.tag, value);
        EXPECT_EQ(tlv.data(), join({c.header, value})) << c.size;
        EXPECT_EQ(tlv.dataLength(), zs::Bytes(c.header.begin() + 1, c.header.end())) << c.size;
        // Through the base class too: the Quorra length form, not the BER one.
        const ::Tlv& base = tlv;
        EXPECT_EQ(base.data(), join({c.header, value})) << c.size;
    }
}

} // namespace

} // namespace tokens_commandapdu_test
