#include "pki/DerEncoding.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/Hex.h"
#include "tests/pki/OpenSslCli.h"

namespace pki_derencoding_test {

namespace {
zs::Bytes H(std::string_view hex)
{
    return conv::hex_to_bytes(hex);
}
} // namespace

TEST(DerEncodeTest, MatchesOpenSslGenerator)
{
    struct Case
    {
        zs::Bytes ours;
        std::string genstr;
    };
    const Case cases[] = {
        {der::encode(uint64_t{0}), "INT:0"},
        {der::encode(uint64_t{127}), "INT:127"},
        {der::encode(uint64_t{128}), "INT:128"},
        {der::encode(uint64_t{200}), "INT:200"},
        {der::encode(uint64_t{65537}), "INT:65537"},
        {der::encode(std::numeric_limits<uint64_t>::max()), "INT:18446744073709551615"},
        {der::encode(der::Boolean(true)), "BOOL:TRUE"},
        {der::encode(der::Boolean(false)), "BOOL:FALSE"},
        {der::encode(), "NULL:"},
        {der::encode(std::string_view("AB")), "UTF8:AB"},
        {der::encodeString(ASN1_PRINTABLE_STRING, "AB"), "PRINTABLESTRING:AB"},
        {der::encodeString(ASN1_IA5_STRING, "a@b"), "IA5STRING:a@b"},
        {der::encode(zs::Bytes(200, 0x11)), "FORMAT:HEX,OCTETSTRING:" + std::string(400, '1')},
        {der::encode(zs::Bytes(256, 0x11)), "FORMAT:HEX,OCTETSTRING:" + std::string(512, '1')},
        {der::encode(zs::Bytes(40000, 0x11)), "FORMAT:HEX,OCTETSTRING:" + std::string(80000, '1')},
        {der::encode(H("ABCD"), 0), "FORMAT:HEX,BITSTRING:ABCD"},
    };
    for (const auto& c : cases) {
        const zs::Bytes expected = testutil::opensslGenstr(c.genstr);
        ASSERT_FALSE(expected.empty()) << c.genstr.substr(0, 40);
        EXPECT_EQ(c.ours, expected) << c.genstr.substr(0, 40);
    }
}

TEST(DerEncodeTest, FixedForms)
{
    EXPECT_EQ(der::encodeString(ASN1_PRINTABLE_STRING, "a@b"), H("1303614062")); // kind not validated
    EXPECT_EQ(der::encodeBinaryInt({}), H("0200"));
    EXPECT_EQ(der::encodeBinaryInt(H("00C8")), H("020200C8"));
    EXPECT_EQ(der::encode(H("80"), 7), H("03020780"));
    EXPECT_THROW(der::encode(H("80"), 8), std::invalid_argument);
    EXPECT_EQ(der::encode(std::vector<zs::Bytes>{}), H("3000"));
    EXPECT_EQ(der::encode(std::vector<zs::Bytes>{H("020101"), {}, H("0400")}), H("30050201010400"));
    EXPECT_EQ(der::encode(DerSet{}), H("3100"));
    EXPECT_EQ(der::encodeExplicit(H("3103020101")), H("A003020101"));
    EXPECT_EQ(der::encodeImplicit(H("0403AABBCC")), H("8003AABBCC"));
    EXPECT_TRUE(der::encodeExplicit({}).empty());
    EXPECT_TRUE(der::encodeImplicit({}).empty());
}

TEST(DerEncodeTest, SetOrdersByWholeEncodingAndCollapsesDuplicates)
{
    const DerSet items{H("3100"), H("3003020105"), H("04010000"), H("040100"), H("040100")};
    EXPECT_EQ(der::encode(items), H("310E"
                                    "040100"
                                    "04010000"
                                    "3003020105"
                                    "3100"));
    // DER SET OF as OpenSSL sorts it.
    const DerSet ints{der::encode(uint64_t{2}), der::encode(uint64_t{1}),
                                   der::encode(uint64_t{256})};
    EXPECT_EQ(der::encode(ints), H("310A"
                                   "020101"
                                   "020102"
                                   "02020100"));
}

TEST(DerOidTest, EncodeMatchesOpenSslAndDecodesBack)
{
    for (const char* text :
         {"1.2.840.113549.1.1.11", "2.999.3", "2.40", "0.0", "0.39", "1.39.1", "2.5.4.3", "1.2.643.7.1.1.1.1",
          "1.2.643.2.2.35.1", "1.3.6.1.4.1.5849.1.6.2", "1.2.4294967295", "2.4294967215.5",
          "1.2.840.113549.1.9.16.2.47", "1.2.268435456"}) {
        const zs::Bytes expected = testutil::opensslGenstr(std::string("OID:") + text);
        ASSERT_FALSE(expected.empty()) << text;
        EXPECT_EQ(der::encode(ObjectIdentifier(text)), expected) << text;
        EXPECT_EQ(der::getObjectIdentifier(expected).toString(), text) << text;
    }
}

TEST(DerOidTest, EncodeEdgeCases)
{
    EXPECT_EQ(der::encode(ObjectIdentifier("2.999.3")), H("0603883703"));
    EXPECT_EQ(der::encode(ObjectIdentifier("1..2.3")), der::encode(ObjectIdentifier("1.2.3")));
    EXPECT_TRUE(der::encode(ObjectIdentifier("")).empty());
    // Bad arcs, too few arcs, signs, blanks, junk and arcs beyond 32 bits are refused.
    for (const char* text : {"1.40", "3.1", "1", "1.2.x", "1.2.-1", "1.+2.3", "1. 2", "1.2.12abc",
                             "1.2.4294967296", "2.4294967216", ".", "..", "1.2.99999999999999999999"}) {
        EXPECT_THROW(der::encode(ObjectIdentifier(text)), Asn1DecodingError) << text;
    }
}

TEST(DerOidTest, DecodeEdgeCases)
{
    EXPECT_EQ(der::getObjectIdentifier(H("060178")).toString(), "2.40");
    EXPECT_EQ(der::getObjectIdentifier(H("0603883703FFFF")).toString(), "2.999.3");
    EXPECT_EQ(der::getObjectIdentifier(H("06028F7F")).toString(), "2.1967");
    // Empty contents, a truncated last subidentifier, an arc beyond 32 bits (no wrap to 1.2.0),
    // wrong tag.
    for (const char* hex : {"0600", "060188", "06022A86", "06062A9080808000", "0400", "06"}) {
        EXPECT_THROW(der::getObjectIdentifier(H(hex)), Asn1DecodingError) << hex;
    }
}

TEST(DerReadTest, ScalarReaders)
{
    EXPECT_TRUE(der::getBinaryInt(H("0200")).empty());
    EXPECT_EQ(der::getBinaryInt(H("020200C8")), H("00C8"));
    EXPECT_THROW(der::getBinaryInt(H("040100")), Asn1DecodingError);
    EXPECT_EQ(der::getOctetString(H("0402AABB00")), H("AABB"));
    EXPECT_THROW(der::getOctetString(H("0302AABB")), Asn1DecodingError);

    EXPECT_TRUE(der::getBitString(H("030100")).empty());
    EXPECT_EQ(der::getBitString(H("030300ABCD")), H("ABCD"));
    EXPECT_EQ(der::getBitString(H("03020780")), H("80"));
    for (const char* hex : {"0300", "030105", "03020800", "0402AABB", "0305000102"}) {
        EXPECT_THROW(der::getBitString(H(hex)), Asn1DecodingError) << hex;
    }
}

TEST(DerReadTest, ReadVectorWalksElements)
{
    EXPECT_EQ(der::readVector(H("0201010400"), false), (std::vector<zs::Bytes>{H("020101"), H("0400")}));
    EXPECT_TRUE(der::readVector({}, true).empty());
    EXPECT_THROW(der::readVector({}, false), Asn1DecodingError);
    EXPECT_THROW(der::readVector(H("020501"), false), Asn1DecodingError);
    EXPECT_THROW(der::readVector(H("0201010480"), false), Asn1DecodingError);
    // A non-minimal length form does not desynchronise the walk.
    EXPECT_EQ(der::readVector(H("02810105"
                                "0482000100"
                                "0500"),
                              false),
              (std::vector<zs::Bytes>{H("020105"), H("040100"), H("0500")}));
    // Indefinite length is not DER.
    EXPECT_THROW(der::readVector(H("30800201050000"), false), Asn1DecodingError);
}

TEST(DerReadTest, SequenceAndSet)
{
    EXPECT_TRUE(der::getSequense(H("3000"), true).empty());
    EXPECT_THROW(der::getSequense(H("3000"), false), Asn1DecodingError);
    EXPECT_THROW(der::getSequense(H("3100"), true), Asn1DecodingError);
    EXPECT_EQ(der::getSequense(H("30030201050500"), false), (std::vector<zs::Bytes>{H("020105")}));
    EXPECT_EQ(der::getSet(H("3106020102020102")), (DerSet{H("020102")}));
    EXPECT_EQ(der::getSet(H("3106020102020101")), (DerSet{H("020101"), H("020102")}));
    EXPECT_THROW(der::getSet(H("3100")), Asn1DecodingError);
    EXPECT_THROW(der::getSet(H("3000")), Asn1DecodingError);
}

TEST(DerReadTest, ParseString)
{
    struct Case
    {
        const char* hex;
        std::string text;
    } cases[] = {
        {"1E04041F0440", "\xD0\x9F\xD1\x80"}, // BMPString "Пр"
        {"13024142", "AB"},                   // PrintableString
        {"0C02C0E0", "\xD0\x90\xD0\xB0"},     // not UTF-8: Windows-1251 "Аа"
        {"0C03E28496", "\xE2\x84\x96"},       // UTF8String "№" (three bytes)
        {"0C0AE280941CE2809CE282AC", "\xE2\x80\x94\x1C\xE2\x80\x9C\xE2\x82\xAC"}, // "—", "“", "€"
        {"0C04F09F9880", "\xF0\x9F\x98\x80"},                                     // four-byte UTF-8
        {"0C02C0AF", "\xD0\x90\xD0\x87"},           // overlong '/' is not UTF-8: cp1251
        {"0C03EDA080", "\xD0\xBD\xC2\xA0\xD0\x82"}, // surrogate is not UTF-8: cp1251
        {"1E03041F04", "\xD0\x9F"},                 // odd last byte ignored
        {"0C00", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(der::parseString(H(c.hex)), c.text) << c.hex;
    }
    EXPECT_THROW(der::parseString(H("0C05AA")), Asn1DecodingError);
}

TEST(ConvTest, IntegerBytes)
{
    EXPECT_EQ(conv::binary_to_int(H("0102")), 258u);
    EXPECT_EQ(conv::binary_to_int(H("010203040506070809")), 0x0102030405060708u);
    EXPECT_EQ(conv::binary_to_int({}), 0u);
    EXPECT_EQ(conv::int_to_binary(0), H("00"));
    EXPECT_EQ(conv::int_to_binary(0x1234), H("1234"));
    EXPECT_EQ(conv::int_to_binary(0x80), H("80"));
    EXPECT_EQ(conv::int_to_binary(std::numeric_limits<uint64_t>::max()), H("FFFFFFFFFFFFFFFF"));
    EXPECT_EQ(conv::bool_to_binary(true), H("FF"));
    EXPECT_EQ(conv::bool_to_binary(false), H("00"));
}

} // namespace pki_derencoding_test
