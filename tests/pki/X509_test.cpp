#include "pki/X509.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "pki/Constants.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "pki/Gost3410ECParams.h"

namespace pki_x509_test {

// Fixtures and the `openssl x509 -text` views they are checked against come from
// tests/data/x509/make_certs.sh.

namespace {

zs::Bytes H(std::string_view hex)
{
    return conv::hex_to_bytes(hex);
}

std::string readText(const std::string& name)
{
    std::ifstream in(std::string(MORVANE_TEST_DATA "/x509/") + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

zs::Bytes readBytes(const std::string& name)
{
    const std::string text = readText(name);
    return zs::Bytes(text.begin(), text.end());
}

// What `openssl x509 -text` says about a certificate.
struct OpenSslView
{
    std::string text;

    std::string field(const std::string& pattern) const
    {
        std::smatch m;
        return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
    }
    // Hex digits after "name:" up to the next field, colons and blanks dropped.
    std::string hexBlock(const std::string& name) const
    {
        std::string block = field(name + ":\\s*\\n?((?:\\s*[0-9a-fA-F]{2}:?)+)");
        std::string out;
        for (char c : block) {
            if (isxdigit(static_cast<unsigned char>(c))) {
                out += c;
            }
        }
        return out;
    }
    std::string commonName(const std::string& which) const
    {
        return field(which + ":[^\\n]*?CN=([^,+\\n]*[^,+\\n ])");
    }
    // "Dec 14 05:24:42 2026 GMT" as GeneralizedTime text.
    std::string time(const std::string& which) const
    {
        static const std::string MONTHS = "JanFebMarAprMayJunJulAugSepOctNovDec";
        std::smatch m;
        const std::regex re(which + "\\s*: (\\w{3}) +(\\d+) (\\d\\d):(\\d\\d):(\\d\\d) (\\d{4}) GMT");
        if (!std::regex_search(text, m, re)) {
            return {};
        }
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%s%02zu%02d%s%s%sZ", m[6].str().c_str(),
                 MONTHS.find(m[1].str()) / 3 + 1, std::stoi(m[2].str()), m[3].str().c_str(),
                 m[4].str().c_str(), m[5].str().c_str());
        return buffer;
    }
    // Serial number as the contents of a DER INTEGER.
    zs::Bytes serialContents() const
    {
        std::string hex = field("Serial Number: \\d+ \\(0x([0-9a-f]+)\\)");
        if (hex.empty()) {
            hex = hexBlock("Serial Number");
        }
        if (hex.size() % 2) {
            hex = "0" + hex;
        }
        zs::Bytes bytes = conv::hex_to_bytes(hex);
        if (bytes[0] & 0x80) {
            bytes.insert(bytes.begin(), 0x00);
        }
        return bytes;
    }
    // Coordinate as printed (big-endian, leading zeros dropped), padded to size bytes.
    zs::Bytes coordinate(const std::string& axis, size_t size) const
    {
        std::string hex = field("\\s" + axis + ":([0-9A-F]+)");
        hex.insert(0, size * 2 - hex.size(), '0');
        return conv::hex_to_bytes(hex);
    }
};

OpenSslView view(const std::string& stem)
{
    return OpenSslView{readText(stem + ".txt")};
}

zs::Bytes concat(zs::Bytes a, const zs::Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

zs::Bytes reversed(zs::Bytes a)
{
    std::reverse(a.begin(), a.end());
    return a;
}

struct GostFixture
{
    const char* stem;
    AlgorithmId keyAlgorithm;
    AlgorithmId signatureAlgorithm;
    const char* paramSetOid;
    const char* paramSetName;
    size_t coordinateSize;
};

const GostFixture GOST_FIXTURES[] = {
    {"gost2001_a", GOST_R_3410_2001, GOST_R_3410_2001_GOST_R_3411_1994, "1.2.643.2.2.35.1",
     "id-GostR3410-2001-CryptoPro-A-ParamSet", 32},
    {"gost2012_256_a", GOST_R_3410_2012_256, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
     "1.2.643.2.2.35.1", "id-GostR3410-2012-256-CryptoPro-A-ParamSet", 32},
    {"gost2012_256_tca", GOST_R_3410_2012_256, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
     "1.2.643.7.1.2.1.1.1", "id-tc26-gost-3410-12-256-paramSetA", 32},
    {"gost2012_256_tcb", GOST_R_3410_2012_256, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
     "1.2.643.7.1.2.1.1.2", "id-tc26-gost-3410-12-256-paramSetB", 32},
    {"gost2012_512_a", GOST_R_3410_2012_512, GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN,
     "1.2.643.7.1.2.1.2.1", "id-tc26-gost-3410-12-512-paramSetA", 64},
};

} // namespace

TEST(X509Test, EmptyCertificate)
{
    const X509 empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.id(), X509::defaultCertId());
    EXPECT_EQ(empty.version(), H("02"));
    EXPECT_TRUE(empty.serial().empty());
    EXPECT_EQ(empty.issuerName(), "");
    EXPECT_TRUE(empty.algorithm().empty());
    EXPECT_THROW(empty.certInfo(), Asn1DecodingError);
}

TEST(X509Test, GostCertificatesMatchOpenSsl)
{
    for (const auto& f : GOST_FIXTURES) {
        SCOPED_TRACE(f.stem);
        const X509 cert(readBytes(std::string(f.stem) + ".der"));
        const OpenSslView v = view(f.stem);
        ASSERT_FALSE(v.text.empty());
        EXPECT_EQ(cert.version(), H("02"));
        EXPECT_EQ(cert.tbsVersion(), 2u);
        EXPECT_EQ(cert.serial(), v.serialContents());
        EXPECT_EQ(cert.subjectName(), v.commonName("Subject"));
        EXPECT_EQ(cert.issuerName(), v.commonName("Issuer"));
        const ValidityPeriod validity = cert.validityPeriod();
        EXPECT_EQ(validity.notBefore, Asn1Time(v.time("Not Before")));
        EXPECT_EQ(validity.notAfter, Asn1Time(v.time("Not After")));
        EXPECT_EQ(cert.signAlgorithm(), f.keyAlgorithm);
        EXPECT_EQ(cert.algorithm(), f.signatureAlgorithm);
        EXPECT_EQ(cert.gost3410ParamsOid(), f.paramSetOid);
        EXPECT_EQ(cert.gost3410ParamsName(), f.paramSetName);

        // The certificate keeps each coordinate little-endian; openssl prints them big-endian.
        const zs::Bytes x = v.coordinate("X", f.coordinateSize);
        const zs::Bytes y = v.coordinate("Y", f.coordinateSize);
        EXPECT_EQ(cert.gostPublicKey(KeyByteOrder::STORE), concat(x, y));
        EXPECT_EQ(cert.gostPublicKey(KeyByteOrder::X509), concat(reversed(x), reversed(y)));
        EXPECT_EQ(cert.publicKey(KeyByteOrder::X509), PublicKey(concat(reversed(x), reversed(y))));
        EXPECT_EQ(cert.publicKey(KeyByteOrder::STORE), cert.publicKey(KeyByteOrder::X509).reverseVelmo2());
        EXPECT_EQ(cert.signature().size(), f.coordinateSize * 2);
        EXPECT_EQ(cert.signature(), H(v.hexBlock("Signature Value")));

        const std::vector<zs::Bytes> tbs = cert.tbsCertInfo();
        ASSERT_EQ(tbs.size(), 8u);
        const TbsCertificate fields({}, {}, {}, {}, {}, {}, tbs[7]);
        EXPECT_EQ(fields.getSubjectKeyIdentyfier(), H(v.hexBlock("Subject Key Identifier")));
    }
}

TEST(X509Test, SubjectPublicKeyInfoMatchesOpenSslPubout)
{
    for (const auto& f : GOST_FIXTURES) {
        SCOPED_TRACE(f.stem);
        const X509 cert(readBytes(std::string(f.stem) + ".der"));
        const SubjectPublicKeyInfo info{cert.signAlgorithm(), ObjectIdentifier(cert.gost3410ParamsOid()),
                                        getDigestAlgorithmParams(cert.signAlgorithm()),
                                        cert.publicKey(KeyByteOrder::X509)};
        const zs::Bytes openssl = readBytes(std::string(f.stem) + ".pub.der");
        if (std::string(f.stem) == "gost2012_256_tca") {
            // tc26 256-bit set A carries the digest parameter set here, OpenSSL leaves it out.
            EXPECT_NE(info.derEncoding(), openssl);
            EXPECT_EQ(der::getSequense(der::getSequense(info.derEncodingAlgInfo(), false)[1], false).size(),
                      2u);
        } else {
            EXPECT_EQ(info.derEncoding(), openssl);
        }
    }
    const X509 rsa(readBytes("rsa_v3.der"));
    const SubjectPublicKeyInfo info{rsa.signAlgorithm(), {}, {}, rsa.publicKey(KeyByteOrder::X509)};
    EXPECT_EQ(info.derEncoding(), readBytes("rsa_v3.pub.der"));
}

TEST(X509Test, RsaCertificateMatchesOpenSsl)
{
    const X509 cert(readBytes("rsa_v3.der"));
    const OpenSslView v = view("rsa_v3");
    EXPECT_EQ(cert.version(), H("02"));
    EXPECT_EQ(cert.serial(), H("008F0102"));
    EXPECT_EQ(cert.serial(), v.serialContents());
    EXPECT_EQ(cert.subjectName(), "RSA Test");
    EXPECT_EQ(cert.issuerName(), v.commonName("Issuer"));
    EXPECT_EQ(cert.algorithm(), SHA256_WITH_RSA_ENCRYPTION);
    EXPECT_EQ(cert.signAlgorithm(), RSA_ENCRYPTION);
    EXPECT_EQ(cert.gost3410ParamsOid(), "");
    EXPECT_EQ(cert.gost3410ParamsName(), "");
    const RsaPublicKey key = cert.rsaPublicKey();
    zs::Bytes modulus = H(v.hexBlock("Modulus"));
    modulus.erase(modulus.begin()); // openssl prints the sign byte 00
    EXPECT_EQ(key.modulus, modulus);
    EXPECT_EQ(key.modulus.size(), 256u);
    EXPECT_EQ(key.exponent, std::stoull(v.field("Exponent: (\\d+)")));
    EXPECT_EQ(cert.publicKey(KeyByteOrder::STORE), PublicKey(key));
    EXPECT_EQ(cert.signature(), H(v.hexBlock("Signature Value")));
    EXPECT_EQ(cert.validityPeriod().notAfter, Asn1Time(v.time("Not After")));
}

TEST(X509Test, VersionOneCertificate)
{
    const X509 cert(readBytes("crafted_v1.der"));
    const OpenSslView v = view("crafted_v1");
    ASSERT_NE(v.text.find("Version: 1 (0x0)"), std::string::npos);
    EXPECT_EQ(cert.version(), H("00"));
    EXPECT_EQ(cert.tbsVersion(), 0u);
    EXPECT_EQ(cert.tbsCertInfo().size(), 6u);
    EXPECT_EQ(cert.tbsPos(TbsCertificate::VERSION), 0u);
    EXPECT_EQ(cert.tbsPos(TbsCertificate::ISSUER), 2u);
    EXPECT_EQ(cert.serial(), H("008F"));
    EXPECT_EQ(cert.serial(), v.serialContents());
    // BMPString common name in the second RDN.
    EXPECT_EQ(cert.issuerName(), "Тест BMP");
    EXPECT_EQ(cert.issuerName(), v.commonName("Issuer"));
    // Multi-valued RDN whose first attribute in DER order is the common name.
    EXPECT_EQ(cert.subjectName(), "A");
    EXPECT_EQ(cert.algorithm(), SHA256_WITH_RSA_ENCRYPTION);
    EXPECT_EQ(cert.validityPeriod().notBefore, Asn1Time(v.time("Not Before")));
    EXPECT_EQ(cert.validityPeriod().notBefore.kind(), 24);
    EXPECT_EQ(cert.validityPeriod().notBefore.date(), Date(29, 2, 2024));
    EXPECT_EQ(cert.validityPeriod().notAfter, Asn1Time(v.time("Not After")));
    EXPECT_EQ(cert.rsaPublicKey(), X509(readBytes("rsa_v3.der")).rsaPublicKey());
    // The UTF-8 organisation name with three-byte characters stays UTF-8.
    const auto rdns = der::getSequense(cert.subject(), false);
    const auto org = der::getSequense(*der::getSet(rdns[0]).begin(), false);
    EXPECT_EQ(der::parseString(org[1]), "Org №1 — “Ромашка”");
    EXPECT_NE(v.text.find("O=Org №1 — “Ромашка”"), std::string::npos);
}

TEST(X509Test, VersionThreeWithoutExtensions)
{
    const X509 cert(readBytes("crafted_v3_noext.der"));
    const OpenSslView v = view("crafted_v3_noext");
    EXPECT_EQ(cert.version(), H("02"));
    EXPECT_THROW(cert.tbsVersion(), X509ParseError);
    EXPECT_EQ(cert.serial(), H("01"));
    EXPECT_EQ(cert.tbsPos(TbsCertificate::ISSUER), 3u);
    EXPECT_EQ(cert.issuerName(), "Тест BMP");
    // The country sorts first in the multi-valued RDN, so its common name is not seen.
    EXPECT_EQ(cert.subjectName(), "");
    EXPECT_NE(v.text.find("CN=Long common name"), std::string::npos);
    EXPECT_EQ(cert.validityPeriod().notBefore, Asn1Time(v.time("Not Before")));
    EXPECT_EQ(cert.validityPeriod().notAfter, Asn1Time(v.time("Not After")));
    EXPECT_LT(cert.validityPeriod().notAfter, cert.validityPeriod().notBefore);
    EXPECT_EQ(cert.gostPublicKey(KeyByteOrder::STORE), concat(v.coordinate("X", 32), v.coordinate("Y", 32)));
    EXPECT_EQ(cert.gost3410ParamsName(), "id-GostR3410-2001-CryptoPro-A-ParamSet");
}

TEST(X509Test, IdsAndEquality)
{
    const zs::Bytes der = readBytes("gost2001_a.der");
    EXPECT_EQ(X509(H("0007"), der), X509(der));
    EXPECT_EQ(X509(H("0007"), der).id(), H("0007"));
    X509 cert(der);
    cert.setId(getCertIdByKeyId(9));
    EXPECT_EQ(cert.id(), H("0009"));
    EXPECT_EQ(getKeyIdByCertId({}), 0u);
    EXPECT_EQ(getKeyIdByCertId(H("07")), 7u);
    EXPECT_EQ(getKeyIdByCertId(H("0007")), 7u);
    EXPECT_EQ(getKeyIdByCertId(H("0100")), 256u);
    EXPECT_NE(X509(der), X509(readBytes("rsa_v3.der")));
}

TEST(X509Test, CraftedKeyInfoForms)
{
    // Certificate skeleton: version 3 with 7 TBS fields and the given SubjectPublicKeyInfo.
    const auto make = [](const zs::Bytes& spki) {
        const zs::Bytes name = der::encode(
            std::vector<zs::Bytes>{der::encode(DerSet{der::encode(std::vector<zs::Bytes>{
                der::encode(cert::COMMON_NAME_OID), der::encode(std::string_view("N"))})})});
        const zs::Bytes validity =
            der::encode(std::vector<zs::Bytes>{Asn1Time(std::string_view("230101000000Z")).derEncoding()});
        const zs::Bytes tbs = der::encode(std::vector<zs::Bytes>{
            H("A003020102"), H("020101"), GOST_R_3410_2001_GOST_R_3411_1994.derEncoding(false), name,
            validity, name, spki});
        return X509(der::encode(std::vector<zs::Bytes>{
            tbs, GOST_R_3410_2001_GOST_R_3411_1994.derEncoding(false), der::encode(zs::Bytes(4, 0x11), 0)}));
    };
    const zs::Bytes key = H("0102030405060708");
    const zs::Bytes oid2001 = der::encode(GOST_R_3410_2001.oid());
    const zs::Bytes bitKey = der::encode(der::encode(key), 0);

    const X509 noParams =
        make(der::encode(std::vector<zs::Bytes>{der::encode(std::vector<zs::Bytes>{oid2001}), bitKey}));
    EXPECT_EQ(noParams.gost3410ParamsOid(), "1.2.643.2.2.19");
    EXPECT_EQ(noParams.gostPublicKey(KeyByteOrder::STORE), H("0403020108070605"));

    const X509 nullParams = make(der::encode(
        std::vector<zs::Bytes>{der::encode(std::vector<zs::Bytes>{oid2001, der::encode()}), bitKey}));
    EXPECT_EQ(nullParams.gost3410ParamsOid(), "");
    EXPECT_EQ(nullParams.subjectName(), "N");
    // A Validity with one time gives it twice.
    EXPECT_EQ(nullParams.validityPeriod().notAfter.time(), "230101000000Z");

    // Key wrapped in a SEQUENCE inside the BIT STRING: its first element is taken whole.
    const X509 seqKey = make(der::encode(std::vector<zs::Bytes>{
        der::encode(std::vector<zs::Bytes>{oid2001}),
        der::encode(der::encode(std::vector<zs::Bytes>{der::encode(key), H("0500")}), 0)}));
    EXPECT_EQ(seqKey.gostPublicKey(KeyByteOrder::X509), der::encode(key));

    // Unknown key algorithm.
    const X509 unknown = make(der::encode(std::vector<zs::Bytes>{
        der::encode(std::vector<zs::Bytes>{der::encode(ObjectIdentifier("1.2.3.4"))}), bitKey}));
    EXPECT_THROW(unknown.signAlgorithm(), UnknownAlgorithm);
    EXPECT_THROW(unknown.publicKey(KeyByteOrder::X509), UnknownAlgorithm);
    EXPECT_THROW(unknown.gost3410ParamsName(), UnknownAlgorithm);

    // RSAPublicKey with one element, a parameter of an unexpected type.
    const X509 shortRsa = make(der::encode(
        std::vector<zs::Bytes>{RSA_ENCRYPTION.derEncoding(false),
                               der::encode(der::encode(std::vector<zs::Bytes>{H("020101")}), 0)}));
    EXPECT_THROW(shortRsa.rsaPublicKey(), Asn1DecodingError);
    const X509 intParams = make(der::encode(
        std::vector<zs::Bytes>{der::encode(std::vector<zs::Bytes>{oid2001, H("020101")}), bitKey}));
    EXPECT_THROW(intParams.gost3410ParamsOid(), Asn1DecodingError);
}

TEST(X509Test, MalformedCertificatesFailWithOwnErrors)
{
    const zs::Bytes good = readBytes("gost2012_256_a.der");
    // Every truncation: no crash, only the documented errors.
    for (size_t n = 0; n < good.size(); n += 7) {
        const X509 cert(zs::Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_EQ(cert.subjectName(), "");
        EXPECT_TRUE(cert.serial().empty());
        try {
            cert.publicKey(KeyByteOrder::STORE);
            ADD_FAILURE() << n;
        } catch (const Asn1DecodingError&) {
        } catch (const X509ParseError&) {
        }
    }
    // Validity without the trailing Z.
    zs::Bytes noZ = good;
    const std::string marker = "Z";
    const auto pos = std::search(noZ.begin(), noZ.end(), marker.begin(), marker.end());
    ASSERT_NE(pos, noZ.end());
    *pos = '0';
    const X509 badTime(noZ);
    EXPECT_THROW(badTime.validityPeriod(), std::invalid_argument);

    EXPECT_THROW(X509(H("3003300200")).certInfo(), Asn1DecodingError);
    EXPECT_THROW(X509(H("3003020101")).certInfo(), X509ParseError);
    EXPECT_THROW(X509(H("300730030201010500")).tbsCertInfo(), X509ParseError);
}

TEST(X509Test, ErrorTexts)
{
    x509::localization.setLanguage(Language::ENGLISH);
    asn1::localization.setLanguage(Language::ENGLISH);
    EXPECT_STREQ(X509ParseError().what(), "Error parsing X.509 certificate");
    EXPECT_STREQ(Asn1DecodingError().what(), "Error parsing ASN.1 data");
    EXPECT_STREQ(UnknownAlgorithm().what(), "Unknown cryptographic algorithm");
    EXPECT_STREQ(UnknownPublicKeyType().what(), "Unknown public key type");
    EXPECT_STREQ(UnsupportedAlgorithm("").what(), "Unknown cryptographic algorithm");
    const std::string unsupported = UnsupportedAlgorithm("1.2.3").what();
    EXPECT_NE(unsupported.find("1.2.3"), std::string::npos);
    const std::string params = Gost3410ECParamsUnsupported("1.2.3.4").what();
    EXPECT_NE(params.find("1.2.3.4"), std::string::npos);
    try {
        Asn1Time(std::string_view("bad"));
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("'Z'"), std::string::npos);
    }
    x509::localization.setLanguage(Language::RUSSIAN);
    asn1::localization.setLanguage(Language::RUSSIAN);
    EXPECT_STREQ(X509ParseError().what(), "Ошибка разбора X.509 сертификата");
}

} // namespace pki_x509_test
