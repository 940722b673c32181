#include "pki/Tlv.h"

#include <gtest/gtest.h>

#include "common/Hex.h"
#include "pki/ObjectIdentifier.h"

namespace pki_tlv_test {

using conv::hex_to_bytes;

TEST(ObjectIdentifierTest, EqualityIsTextEquality)
{
    EXPECT_EQ(ObjectIdentifier("1.2.3"), ObjectIdentifier("1.2.3"));
    EXPECT_NE(ObjectIdentifier("1.2.3"), ObjectIdentifier("1.2.03"));
    EXPECT_TRUE(ObjectIdentifier("").empty());
    EXPECT_FALSE(ObjectIdentifier("1.2").empty());
}

TEST(ObjectIdentifierTest, OrderIsReverseOfTextOrder)
{
    EXPECT_TRUE(ObjectIdentifier("1.2.4") < ObjectIdentifier("1.2.3"));
    EXPECT_FALSE(ObjectIdentifier("1.2.3") < ObjectIdentifier("1.2.4"));
    EXPECT_TRUE(ObjectIdentifier("1.2.3.1") < ObjectIdentifier("1.2.3"));
    EXPECT_FALSE(ObjectIdentifier("1.2.3") < ObjectIdentifier("1.2.3"));
    std::map<ObjectIdentifier, int> m{{ObjectIdentifier("1.2.840.113549.1.9.3"), 3},
                                      {ObjectIdentifier("1.2.840.113549.1.9.5"), 5},
                                      {ObjectIdentifier("1.2.840.113549.1.9.4"), 4}};
    std::vector<int> order;
    for (const auto& [k, v] : m) {
        order.push_back(v);
    }
    EXPECT_EQ(order, (std::vector<int>{5, 4, 3}));
}

TEST(TlvTest, LengthOctetsByValueSize)
{
    struct Case
    {
        size_t size;
        const char* header;
    } cases[] = {{0, "3000"},           {127, "307F"},
                 {128, "308180"},       {200, "3081C8"},
                 {255, "3081FF"},       {256, "30820100"},
                 {65535, "3082FFFF"},   {65536, "3083010000"},
                 {70000, "3083011170"}, {16777216, "308401000000"}};
    for (const auto& c : cases) {
        const zs::Bytes data = Tlv(0x30, zs::Bytes(c.size, 0xAB)).data();
        const zs::Bytes header = hex_to_bytes(c.header);
        ASSERT_EQ(data.size(), header.size() + c.size) << c.size;
        EXPECT_TRUE(std::equal(header.begin(), header.end(), data.begin())) << c.size;
    }
}

TEST(TlvTest, ParsesFirstElementAndIgnoresTheRest)
{
    const Tlv a(hex_to_bytes("020105FFFF"));
    EXPECT_EQ(a.tag(), 0x02);
    EXPECT_EQ(a.value(), hex_to_bytes("05"));
    EXPECT_EQ(a.parsedSize(), 3u);

    // Non-minimal length accepted on read, written back minimal.
    const Tlv b(hex_to_bytes("048102AABB"));
    EXPECT_EQ(b.value(), hex_to_bytes("AABB"));
    EXPECT_EQ(b.data(), hex_to_bytes("0402AABB"));
    EXPECT_EQ(b.parsedSize(), 5u);

    const Tlv c(hex_to_bytes("04840000000101"));
    EXPECT_EQ(c.value(), hex_to_bytes("01"));
}

TEST(TlvTest, MalformedElementsThrow)
{
    // Too short, more than four length octets, indefinite length, truncated length octets,
    // contents past the end.
    for (const char* hex : {"", "04", "0485000000000001", "0488", "04FF", "30800201050000", "0405AA",
                            "048201", "0481", "04840000", "0484FFFFFFFF00"}) {
        EXPECT_THROW(Tlv{hex_to_bytes(hex)}, Asn1DecodingError) << hex;
    }
}

TEST(TlvTest, FindTagValue)
{
    const zs::Bytes list = hex_to_bytes("9502AABB9601CC");
    EXPECT_EQ(findTagValue(0x96, list, 0), hex_to_bytes("CC"));
    EXPECT_EQ(findTagValue(0x95, list, 0), hex_to_bytes("AABB"));
    EXPECT_TRUE(findTagValue(0x97, list, 0).empty());
    EXPECT_EQ(findTagValue(0x96, list, 4), hex_to_bytes("CC"));
    EXPECT_TRUE(findTagValue(0x95, list, 200).empty());
    // Records that run past the end give nothing, never bytes beyond the list.
    EXPECT_TRUE(findTagValue(0x96, hex_to_bytes("9505AABB9601CC"), 0).empty());
    EXPECT_TRUE(findTagValue(0x96, hex_to_bytes("9502AABB9605CC"), 0).empty());
    EXPECT_TRUE(findTagValue(0x96, hex_to_bytes("9502AABB96"), 0).empty());
    EXPECT_TRUE(findTagValue(0x96, hex_to_bytes("9500"), 0).empty());
    EXPECT_TRUE(findTagValue(0x95, hex_to_bytes("9500"), 0).empty());
    // No modulo-256 wrap of the offset in a long list.
    zs::Bytes longList{0x90, 0xFE};
    longList.resize(256, 0x00);
    longList.insert(longList.end(), {0x96, 0x01, 0xDD});
    EXPECT_EQ(findTagValue(0x96, longList, 0), hex_to_bytes("DD"));
}

TEST(Asn1DecodingErrorTest, WhatNeverThrows)
{
    const Asn1DecodingError e;
    EXPECT_NE(e.what(), nullptr);
    EXPECT_GT(std::string_view(e.what()).size(), 0u);
}

} // namespace pki_tlv_test
