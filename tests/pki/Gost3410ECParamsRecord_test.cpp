#include "pki/Gost3410ECParamsRecord.h"

#include "common/Messages.h"
#include "common/XmlRecord.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace pki_gost3410ecparamsrecord_test {

namespace {

struct PublishedSet
{
    std::string oid;
    std::string p, a, b, q, x, y;
};

// RFC 4357, section 11.4; checked offline to lie on their curves, with q * G = 0 and d * G equal to
// the public keys that the OpenSSL GOST engine derives for each set.
const PublishedSet PUBLISHED[] = {
    {"1.2.643.2.2.35.0", "8000000000000000000000000000000000000000000000000000000000000431",
     "0000000000000000000000000000000000000000000000000000000000000007",
     "5FBFF498AA938CE739B8E022FBAFEF40563F6E6A3472FC2A514C0CE9DAE23B7E",
     "8000000000000000000000000000000150FE8A1892976154C59CFC193ACCF5B3",
     "0000000000000000000000000000000000000000000000000000000000000002",
     "08E2A8A0E65147D4BD6316030E16D19C85C97F0A9CA267122B96ABBCEA7E8FC8"},
    {"1.2.643.2.2.35.1", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD97",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD94",
     "00000000000000000000000000000000000000000000000000000000000000A6",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6C611070995AD10045841B09B761B893",
     "0000000000000000000000000000000000000000000000000000000000000001",
     "8D91E471E0989CDA27DF505A453F2B7635294F2DDF23E3B122ACC99C9E9F1E14"},
    {"1.2.643.2.2.35.2", "8000000000000000000000000000000000000000000000000000000000000C99",
     "8000000000000000000000000000000000000000000000000000000000000C96",
     "3E1AF419A269A5F866A7D3C25C3DF80AE979259373FF2B182F49D4CE7E1BBC8B",
     "800000000000000000000000000000015F700CFFF1A624E5E497161BCC8A198F",
     "0000000000000000000000000000000000000000000000000000000000000001",
     "3FA8124359F96680B83D1C3EB2C070E5C545C9858D03ECFB744BF8D717717EFC"},
    {"1.2.643.2.2.35.3", "9B9F605F5A858107AB1EC85E6B41C8AACF846E86789051D37998F7B9022D759B",
     "9B9F605F5A858107AB1EC85E6B41C8AACF846E86789051D37998F7B9022D7598",
     "000000000000000000000000000000000000000000000000000000000000805A",
     "9B9F605F5A858107AB1EC85E6B41C8AA582CA3511EDDFB74F02F3A6598980BB9",
     "0000000000000000000000000000000000000000000000000000000000000000",
     "41ECE55743711A8C3CBF3783CD08C0EE4D4DC440D4641A8F366E550DFDB3BB67"},
};

zs::Bytes bytesOf(const std::string& text)
{
    return zs::Bytes(text.begin(), text.end());
}

// Parses a key record and reads the curve from its root element.
Gost3410ECParams fromXml(const std::string& text)
{
    tinyxml2::XMLDocument document;
    binaryToXml(bytesOf(text), document);
    return Gost3410ECParams(document.FirstChildElement());
}

TEST(Gost3410ECParams, PublishedSetsThroughXmlAndBack)
{
    for (const auto& set : PUBLISHED) {
        const Gost3410ECParams params(set.oid);
        EXPECT_EQ(params.p(), set.p);
        EXPECT_EQ(params.a(), set.a);
        EXPECT_EQ(params.b(), set.b);
        EXPECT_EQ(params.q(), set.q);
        EXPECT_EQ(params.px(), set.x);
        EXPECT_EQ(params.py(), set.y);
        EXPECT_FALSE(params.isOld());

        tinyxml2::XMLDocument document;
        tinyxml2::XMLElement* entry = document.NewElement("Entry");
        document.InsertEndChild(entry);
        params.toXml(document, entry);
        tinyxml2::XMLPrinter printer(nullptr, true);
        document.Print(&printer);
        const std::string xml = printer.CStr();
        EXPECT_EQ(xml, "<Entry><param VALUE=\"" + set.p + "\" NAME=\"P\"/><param VALUE=\"" + set.a +
                           "\" NAME=\"A\"/><param VALUE=\"" + set.b + "\" NAME=\"B\"/><param VALUE=\"" +
                           set.q + "\" NAME=\"Q\"/><param VALUE=\"" + set.x +
                           "\" NAME=\"Px\"/><param VALUE=\"" + set.y + "\" NAME=\"Py\"/></Entry>");
        const Gost3410ECParams read = fromXml(xml);
        EXPECT_EQ(read, params);
        EXPECT_EQ(read.oid(), set.oid);
    }
}

TEST(Gost3410ECParams, ReadingPadsShortValuesAndSkipsOthers)
{
    const Gost3410ECParams read = fromXml("<Entry><param VALUE=\"A6\" NAME=\"Q\"/><!-- note -->text"
                                          "<param VALUE=\"01\" NAME=\"px\"/><other VALUE=\"02\" NAME=\"P\"/>"
                                          "<param NAME=\"A\"/><param VALUE=\"03\"/></Entry>");
    EXPECT_EQ(read.q(), std::string(62, '0') + "A6");
    EXPECT_EQ(read.a(), std::string(64, '0')); // a missing VALUE reads as empty, then padded
    EXPECT_EQ(read.p(), "");
    EXPECT_EQ(read.px(), ""); // names are case-sensitive
    EXPECT_TRUE(read.isOld());
    EXPECT_FALSE(read == Gost3410ECParams("", "", "", "A6", "", ""));

    const std::string longer(70, 'F');
    EXPECT_EQ(
        fromXml("<E><param VALUE=\"" + longer + "\" NAME=\"P\"/><param VALUE=\"1\" NAME=\"P\"/></E>").p(),
        std::string(63, '0') + "1"); // a later param of the same name wins
    EXPECT_EQ(fromXml("<E><param VALUE=\"" + longer + "\" NAME=\"B\"/></E>").b(), longer);
    EXPECT_EQ(fromXml("<E/>"), Gost3410ECParams("", "", "", "", "", ""));
}

TEST(Gost3410ECParams, OldRecords)
{
    const std::string z(64, '1');
    const std::string pq = "<param VALUE=\"" + z + "\" NAME=\"P\"/><param VALUE=\"" + z +
                           "\" NAME=\"A\"/><param VALUE=\"" + z + "\" NAME=\"Q\"/>";
    EXPECT_TRUE(fromXml("<E>" + pq + "</E>").isOld());
    EXPECT_FALSE(fromXml("<E>" + pq + "<param VALUE=\"1\" NAME=\"B\"/><param VALUE=\"1\" NAME=\"Px\"/>" +
                         "<param VALUE=\"1\" NAME=\"Py\"/></E>")
                     .isOld());
    EXPECT_TRUE(Gost3410ECParams(z, z, z, z, z, "").isOld());
}

TEST(Gost3410ECParams, UnknownAndUnsupported)
{
    x509::localization.setLanguage(Language::ENGLISH);
    const auto& a = PUBLISHED[1];
    std::string lower = a.y;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const Gost3410ECParams lowerCase(a.p, a.a, a.b, a.q, a.x, lower);
    EXPECT_FALSE(lowerCase == Gost3410ECParams(a.oid));
    try {
        (void)lowerCase.oid();
        ADD_FAILURE() << "lower-case digits matched";
    } catch (const Gost3410ECParamsUnknown& e) {
        EXPECT_STREQ(e.what(), "Unknown algorithm params");
    }

    for (const char* oid :
         {"1.2.643.2.2.36.0", "1.2.840.10045.3.1.7", "1.2.643.2.2.35.4", "1.2.643.2.2.35"}) {
        try {
            Gost3410ECParams params(oid);
            ADD_FAILURE() << oid << " accepted";
        } catch (const Gost3410ECParamsUnsupported& e) {
            EXPECT_EQ(e.oid(), oid);
            EXPECT_EQ(std::string(e.what()), std::string("Algorithm params ") + oid + " is unsupported");
        }
    }
    EXPECT_THROW(static_cast<void>(Gost3410ECParams(std::string_view())), Gost3410ECParamsEmpty);
    x509::localization.setLanguage(Language::RUSSIAN);
}

} // namespace

} // namespace pki_gost3410ecparamsrecord_test
