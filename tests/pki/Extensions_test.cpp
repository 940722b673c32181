#include "pki/Extensions.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "common/Hex.h"
#include "common/Messages.h"
#include "pki/DerEncoding.h"
#include "tests/pki/OpenSslCli.h"

namespace pki_extensions_test {

namespace {

zs::Bytes H(std::string_view hex)
{
    std::string digits;
    for (const char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    return conv::hex_to_bytes(digits);
}

const ObjectIdentifier EXTENSION_REQUEST{"1.2.840.113549.1.9.14"};
const ObjectIdentifier CHALLENGE_PASSWORD{"1.2.840.113549.1.9.7"};

zs::Bytes attribute(const ObjectIdentifier& type, const zs::Bytes& value)
{
    return der::encode(std::vector<zs::Bytes>{der::encode(type), der::encode(DerSet{value})});
}

// Contents of an attributes element holding an extensionRequest with these Extension encodings.
zs::Bytes requestAttributes(const std::vector<zs::Bytes>& extensions)
{
    return attribute(EXTENSION_REQUEST, der::encode(extensions));
}

zs::Bytes contentsOf(const zs::Bytes& encoding)
{
    return Tlv(encoding).value();
}

} // namespace

TEST(KeyUsageTest, MaskTableBothWays)
{
    struct Case
    {
        int32_t mask;
        const char* der;
        const char* bits; // openssl generator bit list
    };
    const Case cases[] = {
        {1, "03020780", "0"},       {3, "030206C0", "0,1"},     {32, "03020204", "5"},
        {96, "03020106", "5,6"},    {128, "03020001", "7"},     {256, "0303070080", "8"},
        {257, "0303078080", "0,8"}, {384, "0303070180", "7,8"}, {511, "030307FF80", "0,1,2,3,4,5,6,7,8"},
    };
    for (const auto& c : cases) {
        const zs::Bytes expected = H(c.der);
        EXPECT_EQ(testutil::opensslGenstr(std::string("FORMAT:BITLIST,BITSTRING:") + c.bits), expected)
            << c.mask;
        EXPECT_EQ(der::encodeKeyUsage(c.mask), expected) << c.mask;
        EXPECT_EQ(der::getKeyUsage(expected), c.mask) << c.mask;
    }
}

TEST(KeyUsageTest, MasksOutsideTheModelAreRefused)
{
    for (const int32_t mask : {0, 512, 768, 1024, -1, -256}) {
        EXPECT_THROW(der::encodeKeyUsage(mask), std::invalid_argument) << mask;
    }
    const Language saved = x509::localization.language();
    x509::localization.setLanguage(Language::ENGLISH);
    try {
        der::encodeKeyUsage(0);
        ADD_FAILURE() << "mask 0 accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Error parsing PKCS #10 request");
    }
    x509::localization.setLanguage(saved);

    Extensions extensions;
    extensions.keyUsage = 512;
    EXPECT_THROW(der::encode(extensions), std::invalid_argument);
}

TEST(KeyUsageTest, ReadingUnusualBitStrings)
{
    EXPECT_EQ(der::getKeyUsage(H("030100")), 0);         // no content byte
    EXPECT_EQ(der::getKeyUsage(H("03030080000000")), 1); // not minimal: only the first 9 bits count
    EXPECT_EQ(der::getKeyUsage(H("0303008000")), 1);     // second byte without decipherOnly
    EXPECT_EQ(der::getKeyUsage(H("03020780FFFF")), 1);   // bytes after the element are ignored
    EXPECT_THROW(der::getKeyUsage(H("0300")), Asn1DecodingError);
    EXPECT_THROW(der::getKeyUsage(H("04020780")), Asn1DecodingError);
    EXPECT_THROW(der::getKeyUsage(H("0302")), Asn1DecodingError);
    EXPECT_THROW(der::getKeyUsage({}), Asn1DecodingError);
}

TEST(ExtensionsEncodeTest, SingleExtensions)
{
    const ObjectIdentifier keyUsage("2.5.29.15");
    const ObjectIdentifier basicConstraints("2.5.29.19");
    EXPECT_EQ(der::encode(Extension{keyUsage, der::encodeKeyUsage(1), true}),
              H("300E0603551D0F0101FF0404030207 80"));
    EXPECT_EQ(der::encode(Extension{basicConstraints, H("3000"), false}), H("30090603551D1304023000"));
    EXPECT_EQ(der::encode(Extension{basicConstraints, H("30030101FF"), true}),
              H("300F0603551D130101FF040530030101FF"));
    const zs::Bytes sst = H("300E06052A8503646F04050C03616263");
    EXPECT_EQ(der::getExtension(sst),
              (Extension{ObjectIdentifier("1.2.643.100.111"), H("0C03616263"), false}));
    EXPECT_EQ(der::encode(der::getExtension(sst)), sst);
}

TEST(ExtensionsEncodeTest, DefaultIsAnEmptyExtensionsSequence)
{
    EXPECT_EQ(der::encode(Extensions{}), H("A011300F06092A864886F70D01090E31023000"));
}

// The attribute of every kind of extension, filled in scrambled order, matches what the openssl
// generator builds in the fixed order.
TEST(ExtensionsEncodeTest, EveryKindInFixedOrderMatchesOpenSsl)
{
    Extensions e;
    e.otherExtensions.push_back({ObjectIdentifier("1.2.3.4"), H("0500"), true});
    e.otherExtensions.push_back({ObjectIdentifier("2.5.29.15"), H("03020780"), false}); // repeated, kept
    e.hasSubjectSignTool = true;
    e.subjectSignTool = "Средство";
    e.hasBasicConstraints = true;
    e.isCA = true;
    e.basicConstraintsCritical = true;
    e.certificatePolicies = {ObjectIdentifier("1.2.643.100.113.1"), ObjectIdentifier("1.2.643.100.113.2")};
    e.extendedKeyUsage = {ObjectIdentifier("1.3.6.1.5.5.7.3.2"), ObjectIdentifier("1.3.6.1.5.5.7.3.4")};
    e.extendedKeyUsageCritical = true;
    e.keyUsage = 3;

    const zs::Bytes expected = testutil::opensslGenconf(R"(asn1=SEQUENCE:attr
[attr]
type=OID:1.2.840.113549.1.9.14
values=SET:values
[values]
extensions=SEQUENCE:extensions
[extensions]
ku=SEQUENCE:ku
eku=SEQUENCE:eku
cp=SEQUENCE:cp
bc=SEQUENCE:bc
sst=SEQUENCE:sst
other=SEQUENCE:other
ku2=SEQUENCE:ku2
[ku]
id=OID:2.5.29.15
value=OCTWRAP,FORMAT:BITLIST,BITSTRING:0,1
[eku]
id=OID:2.5.29.37
critical=BOOL:TRUE
value=OCTWRAP,SEQUENCE:ekuValue
[ekuValue]
a=OID:1.3.6.1.5.5.7.3.2
b=OID:1.3.6.1.5.5.7.3.4
[cp]
id=OID:2.5.29.32
value=OCTWRAP,SEQUENCE:cpValue
[cpValue]
a=SEQUENCE:policyA
b=SEQUENCE:policyB
[policyA]
id=OID:1.2.643.100.113.1
[policyB]
id=OID:1.2.643.100.113.2
[bc]
id=OID:2.5.29.19
critical=BOOL:TRUE
value=OCTWRAP,SEQUENCE:bcValue
[bcValue]
ca=BOOL:TRUE
[sst]
id=OID:1.2.643.100.111
value=OCTWRAP,FORMAT:UTF8,UTF8String:Средство
[other]
id=OID:1.2.3.4
critical=BOOL:TRUE
value=OCTWRAP,NULL
[ku2]
id=OID:2.5.29.15
value=OCTWRAP,FORMAT:BITLIST,BITSTRING:0
)");
    ASSERT_FALSE(expected.empty());
    const zs::Bytes ours = der::encode(e);
    EXPECT_EQ(ours[0], 0xA0);
    EXPECT_EQ(conv::bytes_to_hex(contentsOf(ours)), conv::bytes_to_hex(expected));
}

TEST(ExtensionsReadTest, RoundTrip)
{
    Extensions e;
    e.keyUsage = 511;
    e.keyUsageCritical = true;
    e.extendedKeyUsage = {ObjectIdentifier("1.3.6.1.5.5.7.3.2")};
    e.certificatePolicies = {ObjectIdentifier("1.2.643.100.113.1")};
    e.certificatePoliciesCritical = true;
    e.hasBasicConstraints = true;
    e.hasSubjectSignTool = true;
    e.otherExtensions.push_back({ObjectIdentifier("1.2.3.4"), H("0500"), true});
    EXPECT_EQ(der::getRequestedExtensions(contentsOf(der::encode(e))), e);
    e.isCA = true;
    EXPECT_EQ(der::getRequestedExtensions(contentsOf(der::encode(e))), e);
}

TEST(ExtensionsReadTest, AttributesWithoutRequestedExtensions)
{
    const zs::Bytes challenge = attribute(CHALLENGE_PASSWORD, der::encode(std::string_view("secret")));
    struct Case
    {
        const char* name;
        zs::Bytes attributes;
    };
    const Case cases[] = {
        {"A0 00", {}},
        {"empty Extensions, as written for no extensions", contentsOf(der::encode(Extensions{}))},
        {"challengePassword only", challenge},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(der::getRequestedExtensions(c.attributes), Extensions{}) << c.name;
    }

    // The extensionRequest is found behind another attribute.
    zs::Bytes both = challenge;
    const zs::Bytes request = requestAttributes({H("300C0603551D0F040503030780 80")});
    both.insert(both.end(), request.begin(), request.end());
    EXPECT_EQ(der::getRequestedExtensions(both).keyUsage, 257);
}

TEST(ExtensionsReadTest, FlagsAndConstraintsAreReadForTheirValues)
{
    // keyUsage with an explicit FALSE criticality flag.
    Extensions falseFlag =
        der::getRequestedExtensions(requestAttributes({H("300F0603551D0F01010004050303078080")}));
    EXPECT_EQ(falseFlag.keyUsage, 257);
    EXPECT_FALSE(falseFlag.keyUsageCritical);

    // basicConstraints with only a path length, with cA FALSE spelt out, and with cA TRUE.
    struct Case
    {
        const char* value;
        bool isCA;
    };
    for (const auto& c : {Case{"3003020100", false}, Case{"3006010100020101", false},
                          Case{"3003010101", true}, Case{"3000", false}}) {
        const zs::Bytes value = H(c.value);
        const Extensions e = der::getRequestedExtensions(
            requestAttributes({der::encode(Extension{ObjectIdentifier("2.5.29.19"), value, true})}));
        EXPECT_TRUE(e.hasBasicConstraints) << c.value;
        EXPECT_EQ(e.isCA, c.isCA) << c.value;
        EXPECT_TRUE(e.basicConstraintsCritical) << c.value;
    }
}

TEST(ExtensionsReadTest, LaterNamedExtensionWinsAndSignToolIsNeverCritical)
{
    const Extensions e = der::getRequestedExtensions(requestAttributes({
        H("300C0603551D0F04050303070080"),           // decipherOnly
        H("300E0603551D0F0101FF040403020780"),       // digitalSignature, critical
        H("301106052A8503646F0101FF04050C03616263"), // subjectSignTool marked critical
    }));
    EXPECT_EQ(e.keyUsage, 1);
    EXPECT_TRUE(e.keyUsageCritical);
    EXPECT_TRUE(e.hasSubjectSignTool);
    EXPECT_EQ(e.subjectSignTool, "abc");
    Extensions signTool;
    signTool.hasSubjectSignTool = true;
    signTool.subjectSignTool = "abc";
    EXPECT_EQ(der::encode(signTool),
              H("A021301F06092A864886F70D01090E31123010300E06052A8503646F04050C03616263"));
}

TEST(ExtensionsReadTest, MalformedExtensionsAreRefused)
{
    const char* cases[] = {
        "30080603551D250401 30",                   // truncated
        "30090603551D2504023000",                  // empty extKeyUsage
        "30090603551D2004023000",                  // empty certificatePolicies
        "300B0603551D200404 30023000",             // empty PolicyInformation
        "30090603551D0F0C0203 00",                 // value not an OCTET STRING
        "300C0603551D0F020100040203 00",           // flag not a BOOLEAN
        "300D0603551D0F0102FFFF0402030100",        // BOOLEAN of two octets
        "30110603551D0F0101FF0101FF0404030207 80", // four elements
        "30050603551D0F",                          // OID only
        "300B06052A8503646F04020C05",              // signing tool truncated
        "3000",                                    // empty Extension
    };
    for (const char* hex : cases) {
        const zs::Bytes extension = H(hex);
        EXPECT_THROW(der::getRequestedExtensions(requestAttributes({extension})), Asn1DecodingError) << hex;
    }
    // Malformed attributes around the extensions.
    EXPECT_THROW(der::getRequestedExtensions(H("3003")), Asn1DecodingError);
    EXPECT_THROW(der::getRequestedExtensions(H("300B06092A864886F70D01090E")), Asn1DecodingError);
    EXPECT_THROW(der::getRequestedExtensions(H("300D06092A864886F70D01090E3100")), Asn1DecodingError);
}

} // namespace pki_extensions_test
