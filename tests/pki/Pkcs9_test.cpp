#include "pki/Pkcs9.h"

#include <gtest/gtest.h>

#include "pki/Constants.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "pki/DerEncoding.h"

namespace pki_pkcs9_test {

using conv::hex_to_bytes;

namespace {

const zs::Bytes CONTENT_TYPE_DATA = der::encode(pkcs9::oid::DATA);
const zs::Bytes SIGNING_TIME = der::encodeString(ASN1_UTC_TIME, "261214053231Z");
const zs::Bytes DIGEST = der::encode(zs::Bytes(32, 0x5A));

zs::Bytes attribute(const ObjectIdentifier& oid, const DerSet& values)
{
    return der::encode(std::vector<zs::Bytes>{der::encode(oid), der::encode(values)});
}

zs::Bytes concat(std::initializer_list<zs::Bytes> parts)
{
    zs::Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

class Pkcs9Test : public ::testing::Test
{
protected:
    void SetUp() override { pkcs::localization.setLanguage(Language::ENGLISH); }
};

} // namespace

TEST_F(Pkcs9Test, EmptyBlockGivesEmptySet)
{
    const pkcs9::Attributes attributes(zs::Bytes{});
    EXPECT_TRUE(attributes.empty());
    EXPECT_EQ(attributes.derEncoding(), hex_to_bytes("3100"));
}

// DER SET OF sorts by whole encodings: the SEQUENCE length decides before the type.
TEST_F(Pkcs9Test, StandardAttributesComeInDerOrderWhateverTheInsertionOrder)
{
    const std::vector<std::vector<int>> insertionOrders{{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}};
    const std::vector<std::pair<ObjectIdentifier, zs::Bytes>> items{
        {pkcs9::oid::CONTENT_TYPE, CONTENT_TYPE_DATA},
        {pkcs9::oid::SIGNING_TIME, SIGNING_TIME},
        {pkcs9::oid::MESSAGE_DIGEST, DIGEST}};
    const zs::Bytes expected =
        hex_to_bytes("3169"
                     "301806092A864886F70D010903310B06092A864886F70D010701"
                     "301C06092A864886F70D010905310F170D3236313231343035333233315A"
                     "302F06092A864886F70D01090431220420"
                     "5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A");
    for (const auto& order : insertionOrders) {
        pkcs9::Attributes attributes;
        for (int i : order) {
            attributes.insert(items[i].first, items[i].second);
        }
        EXPECT_EQ(attributes.derEncoding(), expected);
    }
}

TEST_F(Pkcs9Test, ParseKeepsLaterOccurrenceAndCollapsesEqualValues)
{
    const ObjectIdentifier custom("1.2.643.100.111");
    const zs::Bytes first = der::encode(std::string_view("first"));
    const zs::Bytes second = der::encode(std::string_view("second"));
    const pkcs9::Attributes attributes(
        concat({attribute(custom, {first}), attribute(pkcs9::oid::MESSAGE_DIGEST, {DIGEST}),
                attribute(custom, {second})}));
    EXPECT_EQ(attributes.getValues(custom), DerSet{second});

    // Two identical values in one SET.
    const zs::Bytes doubled = der::encode(std::vector<zs::Bytes>{
        der::encode(pkcs9::oid::MESSAGE_DIGEST), concat({hex_to_bytes("3144"), DIGEST, DIGEST})});
    EXPECT_EQ(pkcs9::Attributes(doubled).getSingleValue(pkcs9::oid::MESSAGE_DIGEST), DIGEST);
}

TEST_F(Pkcs9Test, ParsingAnEncodingGivesAnEqualMap)
{
    pkcs9::Attributes attributes;
    attributes.insert(pkcs9::oid::CONTENT_TYPE, CONTENT_TYPE_DATA);
    attributes.insert(pkcs9::oid::MESSAGE_DIGEST, DIGEST);
    attributes.insert(
        ObjectIdentifier("1.2.643.100.111"),
        DerSet{der::encode(std::string_view("a")), der::encode(std::string_view("bb"))});
    const pkcs9::Attributes parsed(Tlv(attributes.derEncoding()).value());
    EXPECT_EQ(parsed, attributes);
    EXPECT_EQ(parsed.derEncoding(), attributes.derEncoding());
}

TEST_F(Pkcs9Test, ValueInsertionAndSingleValueLookup)
{
    pkcs9::Attributes attributes;
    attributes.insert(pkcs9::oid::MESSAGE_DIGEST, DIGEST);
    attributes.insert(pkcs9::oid::MESSAGE_DIGEST, DIGEST);
    EXPECT_EQ(attributes.getSingleValue(pkcs9::oid::MESSAGE_DIGEST), DIGEST);

    attributes.insert(pkcs9::oid::MESSAGE_DIGEST, der::encode(zs::Bytes(32, 0x11)));
    try {
        attributes.getSingleValue(pkcs9::oid::MESSAGE_DIGEST);
        FAIL() << "no exception";
    } catch (const pkcs9::SingleValuedException& e) {
        EXPECT_STREQ(e.what(), "Single-value attribute 1.2.840.113549.1.9.4 has multiple values");
    }

    EXPECT_TRUE(attributes.getValues(pkcs9::oid::SIGNING_TIME).empty());
    EXPECT_FALSE(attributes.contains(pkcs9::oid::SIGNING_TIME));
    try {
        attributes.getSingleValue(pkcs9::oid::SIGNING_TIME);
        FAIL() << "no exception";
    } catch (const pkcs9::NoAttribute& e) {
        EXPECT_STREQ(e.what(), "No attribute 1.2.840.113549.1.9.5");
    }
}

TEST_F(Pkcs9Test, EmptyValueSetStaysAsEmptySet)
{
    pkcs9::Attributes attributes;
    attributes.insert(pkcs9::oid::CONTENT_TYPE, DerSet{});
    EXPECT_TRUE(attributes.contains(pkcs9::oid::CONTENT_TYPE));
    EXPECT_EQ(attributes.derEncoding(), hex_to_bytes("310F300D06092A864886F70D0109033100"));
    EXPECT_THROW(attributes.getSingleValue(pkcs9::oid::CONTENT_TYPE), pkcs9::NoAttribute);
}

TEST_F(Pkcs9Test, MalformedBlocksAreRefused)
{
    const zs::Bytes oid = der::encode(pkcs9::oid::CONTENT_TYPE);
    const zs::Bytes values = der::encode(DerSet{CONTENT_TYPE_DATA});
    EXPECT_THROW(pkcs9::Attributes(der::encode(std::vector<zs::Bytes>{oid, values, values})),
                 IncorrectPKCS9Attribute);
    EXPECT_THROW(pkcs9::Attributes(der::encode(std::vector<zs::Bytes>{oid})), IncorrectPKCS9Attribute);
    EXPECT_THROW(pkcs9::Attributes(der::encode(
                     std::vector<zs::Bytes>{oid, der::encode(std::vector<zs::Bytes>{CONTENT_TYPE_DATA})})),
                 Asn1DecodingError);
    EXPECT_THROW(pkcs9::Attributes(der::encode(std::vector<zs::Bytes>{oid, hex_to_bytes("3100")})),
                 Asn1DecodingError);
    EXPECT_THROW(pkcs9::Attributes(hex_to_bytes("3000")), Asn1DecodingError);
    EXPECT_THROW(pkcs9::Attributes(hex_to_bytes("3105")), Asn1DecodingError);
    EXPECT_THROW(pkcs9::Attributes(concat({values, values})), Asn1DecodingError);
    EXPECT_STREQ(IncorrectPKCS9Attribute().what(), "Incorrect PKCS9 attribute");
}

} // namespace pki_pkcs9_test
