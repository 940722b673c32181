#include "pki/Pkcs9Builders.h"

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>
#include <string>

#include "pki/Constants.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "pki/Tlv.h"
#include "tests/pki/OpenSslCli.h"
#include "tests/pki/OpenSslKeyStore.h"

namespace pki_pkcs9builders_test {

using conv::hex_to_bytes;

namespace {

const std::string HASH_HEX = "DCD6A26DF6F2B2016C9EF55BD6F3E538F9EF9FB559E017B43438B1ED3F4C74BE";

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%d%H%M%SZ", &tm);
    return text;
}

// A SigningCertificateV2 value made by openssl from a configuration; idFields are the lines of
// the ESSCertIDv2 section.
zs::Bytes opensslEss(const std::string& idFields, const std::string& extraSections = "")
{
    return testutil::opensslGenconf(
        "asn1=SEQUENCE:outer\n[outer]\ncerts=SEQUENCE:certs\n[certs]\nid=SEQUENCE:id\n"
        "[id]\n" +
        idFields + extraSections);
}

pkcs9::Attributes callerAttributes()
{
    pkcs9::Attributes attributes;
    attributes.insert(ObjectIdentifier("1.2.643.100.111"), der::encode(std::string_view("client tool")));
    return attributes;
}

} // namespace

TEST(ContentIdentifierTest, PrefixThenGeneralizedTimeOfNowThenRandomBytes)
{
    const std::string before = utcNow();
    const zs::Bytes first = pkcs9::contentIdentifier({0x01, 0x02});
    const zs::Bytes second = pkcs9::contentIdentifier({0x01, 0x02});
    const std::string after = utcNow();

    ASSERT_EQ(first.size(), 35u);
    EXPECT_EQ(first[0], 0x01);
    EXPECT_EQ(first[1], 0x02);
    EXPECT_EQ(first[2], 0x18);
    EXPECT_EQ(first[3], 0x0F);
    const std::string time(first.begin() + 4, first.begin() + 19);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    EXPECT_NE(zs::Bytes(first.begin() + 19, first.end()), zs::Bytes(second.begin() + 19, second.end()));

    EXPECT_EQ(pkcs9::contentIdentifier({}).size(), 33u);
}

TEST(EssCertIdV2Test, BuiltFromCertificateAndReadBack)
{
    struct Case
    {
        const ossltest::TestKey& key;
        AlgorithmId hashAlgorithm;
        std::string algorithmDer; // SEQUENCE { OID }, no NULL
    };
    const Case cases[] = {
        {ossltest::rsaKey(), SHA_256, "300B0609608648016503040201"},
        {ossltest::gostKey(), GOST_R_3411_2012_256, "300A06082A85030701010202"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.name);
        const zs::Bytes hash = hex_to_bytes(HASH_HEX);
        const pkcs9::EssCertIdV2 record = pkcs9::signingCertificateV2(c.key.certificate, hash);
        EXPECT_EQ(record.hashAlgorithm, c.hashAlgorithm);
        EXPECT_EQ(record.digest, hash);
        ASSERT_EQ(record.issuerSerial.size(), 2u);
        EXPECT_EQ(record.issuerSerial[0],
                  der::encode(std::vector<zs::Bytes>{Tlv(0xA4, c.key.certificate.issuer()).data()}));
        EXPECT_EQ(record.issuerSerial[1], hex_to_bytes("02030A0B0C"));

        const zs::Bytes encoding = record.derEncoding();
        const zs::Bytes id = der::getSequense(der::getSequense(encoding, false).front(), false).front();
        EXPECT_EQ(der::getSequense(id, false).front(), hex_to_bytes(c.algorithmDer));

        const pkcs9::EssCertIdV2 parsed(encoding);
        EXPECT_EQ(parsed.hashAlgorithm, record.hashAlgorithm);
        EXPECT_EQ(parsed.digest, record.digest);
        EXPECT_EQ(parsed.issuerSerial, record.issuerSerial);
    }
}

TEST(EssCertIdV2Test, OpensslMadeValuesParse)
{
    const std::string hash = "hash=FORMAT:HEX,OCTETSTRING:" + HASH_HEX + "\n";
    const std::string issuerSerial = "issuerSerial=SEQUENCE:is\n";
    const std::string isSection = "[is]\nnames=SEQUENCE:names\nserial=INTEGER:0x0A0B0C\n"
                                  "[names]\ndn=EXPLICIT:4C,SEQUENCE:name\n[name]\nrdn=SET:rdn\n"
                                  "[rdn]\natv=SEQUENCE:atv\n[atv]\ntype=OID:commonName\nvalue=UTF8:t\n";

    // hashAlgorithm left out: SHA-256 by default.
    const pkcs9::EssCertIdV2 bare(opensslEss(hash));
    EXPECT_EQ(bare.hashAlgorithm, SHA_256);
    EXPECT_EQ(bare.digest, hex_to_bytes(HASH_HEX));
    EXPECT_TRUE(bare.issuerSerial.empty());

    const pkcs9::EssCertIdV2 withSerial(opensslEss(hash + issuerSerial, isSection));
    EXPECT_EQ(withSerial.hashAlgorithm, SHA_256);
    ASSERT_EQ(withSerial.issuerSerial.size(), 2u);
    EXPECT_EQ(withSerial.issuerSerial[1], hex_to_bytes("02030A0B0C"));

    // Parameters present or absent give the same algorithm.
    const std::string sha384 = "alg=SEQUENCE:alg\n" + hash;
    const pkcs9::EssCertIdV2 noNull(opensslEss(sha384, "[alg]\noid=OID:SHA384\n"));
    const pkcs9::EssCertIdV2 withNull(opensslEss(sha384, "[alg]\noid=OID:SHA384\np=NULL\n"));
    EXPECT_EQ(noNull.hashAlgorithm, SHA_384);
    EXPECT_EQ(withNull.hashAlgorithm, SHA_384);
    EXPECT_TRUE(noNull.issuerSerial.empty());
}

TEST(EssCertIdV2Test, MalformedValuesAreRefused)
{
    x509::localization.setLanguage(Language::ENGLISH);
    const std::string hash = "hash=FORMAT:HEX,OCTETSTRING:" + HASH_HEX + "\n";
    // An algorithm outside the digest table.
    try {
        pkcs9::EssCertIdV2(opensslEss("alg=SEQUENCE:alg\n" + hash, "[alg]\noid=OID:1.2.3.4\n"));
        FAIL() << "unknown algorithm accepted";
    } catch (const UnsupportedAlgorithm& e) {
        EXPECT_EQ(e.algorithm(), "1.2.3.4");
    }
    // An algorithm and no hash.
    EXPECT_THROW(pkcs9::EssCertIdV2(opensslEss("alg=SEQUENCE:alg\n", "[alg]\noid=OID:SHA256\n")),
                 std::out_of_range);
    EXPECT_THROW(pkcs9::EssCertIdV2(hex_to_bytes("3000")), Asn1DecodingError);
    EXPECT_THROW(pkcs9::EssCertIdV2(hex_to_bytes("3003300130")), Asn1DecodingError);
    EXPECT_THROW(pkcs9::EssCertIdV2(hex_to_bytes("04020102")), Asn1DecodingError);
}

TEST(GenerateSignedAttributesTest, MinimalSetIsContentTypeDigestAndCallerAttributes)
{
    const zs::Bytes digest(32, 0x11);
    const pkcs9::Attributes result =
        pkcs9::generateSignedAttributes(digest, callerAttributes(), false, pkcs9::EssCertIdV2(), {}, {});

    const auto map = result.get();
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(result.getValues(pkcs9::oid::CONTENT_TYPE),
              DerSet{hex_to_bytes("06092A864886F70D010701")});
    EXPECT_EQ(result.getSingleValue(pkcs9::oid::MESSAGE_DIGEST), der::encode(digest));
    EXPECT_EQ(result.getValues(ObjectIdentifier("1.2.643.100.111")),
              callerAttributes().getValues(ObjectIdentifier("1.2.643.100.111")));
}

TEST(GenerateSignedAttributesTest, OptionalAttributesAreAddedOnlyWhereTheCallerHasNone)
{
    const zs::Bytes digest(32, 0x22);
    const pkcs9::EssCertIdV2 ess(SHA_256, zs::Bytes(32, 0x33), {});
    const zs::Bytes contentId{0x01, 0x02, 0x03};
    const DerSet references{hex_to_bytes("3000"), hex_to_bytes("3003020101")};

    const pkcs9::Attributes fresh =
        pkcs9::generateSignedAttributes(digest, {}, true, ess, contentId, references);
    EXPECT_EQ(fresh.getValues(pkcs9::oid::SIGNING_TIME).size(), 1u);
    EXPECT_EQ(fresh.getSingleValue(pkcs9::oid::SIGNING_CERTIFICATE_V2), ess.derEncoding());
    EXPECT_EQ(fresh.getSingleValue(pkcs9::oid::CONTENT_IDENTIFIER), der::encode(contentId));
    EXPECT_EQ(fresh.getValues(pkcs9::oid::CONTENT_REFERENCE), references);

    pkcs9::Attributes caller;
    const zs::Bytes time = der::encodeString(ASN1_UTC_TIME, "200101000000Z");
    caller.insert(pkcs9::oid::SIGNING_TIME, time);
    caller.insert(pkcs9::oid::SIGNING_CERTIFICATE_V2, hex_to_bytes("0500"));
    caller.insert(pkcs9::oid::CONTENT_IDENTIFIER, hex_to_bytes("040109"));
    caller.insert(pkcs9::oid::CONTENT_REFERENCE, hex_to_bytes("0401AA"));
    const pkcs9::Attributes kept =
        pkcs9::generateSignedAttributes(digest, caller, true, ess, contentId, references);
    EXPECT_EQ(kept.getSingleValue(pkcs9::oid::SIGNING_TIME), time);
    EXPECT_EQ(kept.getSingleValue(pkcs9::oid::SIGNING_CERTIFICATE_V2), hex_to_bytes("0500"));
    EXPECT_EQ(kept.getSingleValue(pkcs9::oid::CONTENT_IDENTIFIER), hex_to_bytes("040109"));
    EXPECT_EQ(kept.getValues(pkcs9::oid::CONTENT_REFERENCE), references);

    const pkcs9::Attributes noReferences =
        pkcs9::generateSignedAttributes(digest, caller, false, ess, {}, {});
    EXPECT_EQ(noReferences.getSingleValue(pkcs9::oid::CONTENT_REFERENCE), hex_to_bytes("0401AA"));
}

} // namespace pki_pkcs9builders_test
