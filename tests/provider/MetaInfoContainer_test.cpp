#include "provider/MetaInfoContainer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/CryptoProviderErrors.h"

namespace provider_metainfocontainer_test {

namespace {

// Base64 of "vlmf" followed by 60 zero bytes, computed with Python's base64 module.
const std::string FRESH_BASE64 =
    "dmxtZgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";

zs::Bytes freshHeader()
{
    zs::Bytes header(64, 0);
    header[0] = 'v';
    header[1] = 'l';
    header[2] = 'm';
    header[3] = 'f';
    return header;
}

zs::Bytes concat(zs::Bytes a, const zs::Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MetaInfoContainer, FreshBlockEncodesTo88Characters)
{
    const MetaInfoContainer block;
    const zs::Bytes text = block.base64();
    EXPECT_EQ(std::string(text.begin(), text.end()), FRESH_BASE64);
    EXPECT_EQ(text.size(), 88u);
    EXPECT_EQ(block.data(), freshHeader());
    EXPECT_TRUE(block.payload().empty());
    EXPECT_EQ(block.maxTries(), 0);
    EXPECT_EQ(block.failedTries(), 0);
    EXPECT_EQ(block.passHash(), zs::Bytes(32, 0));
    EXPECT_EQ(block.cryptoType(), "ccom33");
    EXPECT_FALSE(block.hasPass());
}

TEST(MetaInfoContainer, InputTable)
{
    zs::Bytes shortWithMagic = freshHeader();
    shortWithMagic.pop_back();
    zs::Bytes noMagic(100, 0x41);
    zs::Bytes wrongMagic = freshHeader();
    wrongMagic[3] = 'F';
    zs::Bytes reserved = freshHeader();
    reserved[40] = 0x77; // reserved bytes are kept as read
    const zs::Bytes withPayload = concat(freshHeader(), {1, 2, 3});

    struct Case
    {
        const char* name;
        zs::Bytes input;
        bool accepted;
    };
    const Case cases[] = {
        {"exact header", freshHeader(), true},
        {"header and payload", withPayload, true},
        {"reserved byte set", reserved, true},
        {"63 bytes with magic", shortWithMagic, false},
        {"100 bytes without magic", noMagic, false},
        {"wrong magic", wrongMagic, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_EQ(MetaInfoContainer(c.input, false).data(), c.input);
            EXPECT_EQ(MetaInfoContainer(c.input, true).data(), c.input);
        } else {
            EXPECT_THROW(MetaInfoContainer(c.input, false), AccessDenied);
            EXPECT_EQ(MetaInfoContainer(c.input, true).data(), freshHeader()); // input dropped
        }
    }
    EXPECT_EQ(MetaInfoContainer(withPayload, false).payload(), (zs::Bytes{1, 2, 3}));
}

TEST(MetaInfoContainer, Base64Input)
{
    // Header and payload 01 02 03, encoded with Python's base64 module.
    const MetaInfoContainer block(
        std::string_view(
            "dmxtZgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAECAw=="),
        false);
    EXPECT_EQ(block.payload(), (zs::Bytes{1, 2, 3}));

    EXPECT_THROW(MetaInfoContainer(std::string_view("dmxtZg=="), false), AccessDenied);
    EXPECT_EQ(MetaInfoContainer(std::string_view("dmxtZg=="), true).data(), freshHeader());
    // Not Base64: the decoder's error whatever the flag says.
    EXPECT_THROW(MetaInfoContainer(std::string_view("not base64!"), true), std::invalid_argument);
}

TEST(MetaInfoContainer, SetPayloadReplacesAndTruncates)
{
    MetaInfoContainer block;
    block.setMaxTries(10);
    block.setPayload(zs::Bytes(10, 0xAA));
    EXPECT_EQ(block.data().size(), 74u);
    block.setPayload({1, 2, 3});
    EXPECT_EQ(block.data().size(), 67u);
    EXPECT_EQ(block.payload(), (zs::Bytes{1, 2, 3}));
    EXPECT_EQ(block.maxTries(), 10);
    block.setPayload({});
    EXPECT_EQ(block.data().size(), 64u);
}

TEST(MetaInfoContainer, HeaderFieldsAtTheirOffsets)
{
    MetaInfoContainer block;
    block.setMaxTries(7);
    block.setFailedTries(2);
    zs::Bytes hash(32);
    for (size_t i = 0; i < hash.size(); ++i) {
        hash[i] = static_cast<uint8_t>(0xC0 + i);
    }
    block.setPassHash(hash);
    block.setCryptoType("ccom341");

    const zs::Bytes data = block.data();
    EXPECT_EQ(data[4], 7);
    EXPECT_EQ(data[5], 2);
    EXPECT_EQ(zs::Bytes(data.begin() + 6, data.begin() + 38), hash);
    EXPECT_EQ(data[38], 2);
    EXPECT_EQ(block.cryptoType(), "ccom341");
    EXPECT_TRUE(block.hasPass());

    EXPECT_THROW(block.setPassHash(zs::Bytes(31)), std::invalid_argument);
    EXPECT_THROW(block.setPassHash(zs::Bytes(33)), std::invalid_argument);
    EXPECT_EQ(block.passHash(), hash);
}

TEST(MetaInfoContainer, HasPassFollowsMaxTriesOnly)
{
    MetaInfoContainer block;
    block.setPassHash(zs::Bytes(32, 0x11));
    EXPECT_FALSE(block.hasPass());
}

TEST(MetaInfoContainer, CryptoTypes)
{
    const char* ids[] = {"ccom33", "ccom34", "ccom341", "ccom35"};
    for (uint8_t i = 0; i < 4; ++i) {
        MetaInfoContainer block;
        block.setCryptoType(ids[i]);
        EXPECT_EQ(block.data()[38], i);
        EXPECT_EQ(block.cryptoType(), ids[i]);
    }

    MetaInfoContainer block;
    EXPECT_THROW(block.setCryptoType("ccom33_40_41"), UnsupportedCryptoType);
    EXPECT_EQ(block.cryptoType(), "ccom33");

    zs::Bytes header = freshHeader();
    header[38] = 4;
    EXPECT_THROW(MetaInfoContainer(header, false).cryptoType(), UnknownCryptoType);
}

} // namespace

} // namespace provider_metainfocontainer_test
