// Self-signed certificates from certification requests: TbsCertificate from a request, its encoding,
// and the assembling X509 constructors, checked against openssl.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "pki/Constants.h"
#include "common/Hex.h"
#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "pki/Pkcs10.h"
#include "pki/Sha.h"
#include "pki/TbsCertificate.h"
#include "pki/X509.h"
#include "tests/pki/OpenSslCli.h"

namespace pki_selfsignedcertificate_test {

namespace {

zs::Bytes H(std::string_view hex)
{
    return conv::hex_to_bytes(hex);
}

zs::Bytes seq(const std::vector<zs::Bytes>& items)
{
    return der::encode(items);
}

// A scratch folder for openssl's files, removed with the object.
class Scratch
{
public:
    Scratch()
    {
        char name[] = "/tmp/morvane_sscXXXXXX";
        m_dir = mkdtemp(name) ? name : "";
        EXPECT_FALSE(m_dir.empty());
    }
    ~Scratch() { std::filesystem::remove_all(m_dir); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    void write(const std::string& name, const zs::Bytes& bytes) const
    {
        std::ofstream(m_dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    zs::Bytes read(const std::string& name) const
    {
        std::ifstream in(m_dir + "/" + name, std::ios::binary);
        return zs::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Runs the command in the folder and expects it to succeed; its output (both streams).
    std::string run(const std::string& command) const
    {
        const std::string out = testutil::run("cd " + m_dir + " && " + command + " 2>&1; echo \"rc=$?\"");
        EXPECT_TRUE(out.size() >= 5 && out.compare(out.size() - 5, 5, "rc=0\n") == 0) << command << "\n"
                                                                                      << out;
        return out;
    }

private:
    std::string m_dir;
};

ValidityPeriod validity()
{
    // GeneralizedTime past 2049 as openssl writes it too.
    return ValidityPeriod{Asn1Time(std::string_view("250101000000Z")),
                          Asn1Time(std::string_view("20510101120000Z"))};
}

// Uppercase hex with colons, as `openssl x509 -text` prints key identifiers.
std::string colonHex(const zs::Bytes& bytes)
{
    std::string hex = conv::bytes_to_hex(bytes);
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        out += (i ? ":" : "") + hex.substr(i, 2);
    }
    for (char& c : out) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

const std::string SUBJECT = "/C=RU/ST=77/L=Москва/O=ООО Ромашка/GN=Иван/SN=Иванов/CN=Иванов Иван/"
                            "emailAddress=ivanov@example.ru";

// Issues the certificate the provider would from dir's req.der, signing the TBSCertificate with
// `signCommand` (reads tbs.der, writes sig.bin); writes cert.der and returns the certificate.
X509 issue(const Scratch& dir, const zs::Bytes& serial, const std::string& signCommand)
{
    const TbsCertificate tbs(dir.read("req.der"), serial, validity());
    dir.write("tbs.der", tbs.derEncoding());
    dir.run(signCommand);
    const X509 certificate(X509::defaultCertId(), tbs, der::encode(dir.read("sig.bin"), 0));
    dir.write("cert.der", certificate.data());
    return certificate;
}

// The signature over the TBSCertificate that openssl cuts out of the certificate verifies with the key.
void expectSignatureVerifies(const Scratch& dir, const std::string& dgstOptions)
{
    dir.run("openssl asn1parse -inform DER -in cert.der -strparse 4 -noout -out tbs_cut.der");
    EXPECT_EQ(dir.read("tbs_cut.der"), dir.read("tbs.der"));
    dir.run("openssl x509 -inform DER -in cert.der -noout -pubkey" + dgstOptions + " -out pub.pem");
    const std::string out =
        dir.run("openssl dgst" + dgstOptions + " -verify pub.pem -signature sig.bin tbs_cut.der");
    EXPECT_NE(out.find("Verified OK"), std::string::npos) << out;
}

// What every certificate made from SUBJECT's request shows; openssl re-encodes it unchanged.
std::string expectCertificateText(const Scratch& dir, const std::string& engine)
{
    const std::string text =
        dir.run("openssl x509 -inform DER -in cert.der -noout -text -nameopt oneline,-esc_msb" + engine);
    for (const char* expected :
         {"Version: 3 (0x2)", "Issuer: C = RU, L = Москва, O = Иванов Иван, CN = Иванов Иван",
          "Subject: L = Москва, ST = 77, C = RU, GN = Иван, SN = Иванов, CN = Иванов Иван",
          "Not Before: Jan  1 00:00:00 2025 GMT", "Not After : Jan  1 12:00:00 2051 GMT",
          "X509v3 Subject Key Identifier"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    dir.run("openssl x509 -inform DER -in cert.der -outform DER -out again.der" + engine);
    EXPECT_EQ(dir.read("again.der"), dir.read("cert.der"));
    return text;
}

// SHA-1 by openssl.
zs::Bytes opensslSha1(const Scratch& dir, const zs::Bytes& data)
{
    dir.write("ski_input.bin", data);
    dir.run("openssl dgst -sha1 -binary -out ski.bin ski_input.bin");
    return dir.read("ski.bin");
}

} // namespace

TEST(SelfSignedOpenSslTest, RsaRequestGivesVerifiableCertificate)
{
    Scratch dir;
    dir.run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem");
    // basicConstraints asked for before keyUsage: the certificate lists them in the encoder's order.
    dir.run("openssl req -new -key key.pem -utf8 -subj '" + SUBJECT +
            "' -addext 'basicConstraints=critical,CA:FALSE' "
            "-addext 'keyUsage=critical,digitalSignature,nonRepudiation' -outform DER -out req.der");
    dir.run("openssl rsa -in key.pem -pubout -outform DER -out pub.der");

    const X509 certificate =
        issue(dir, H("8F0102030405060708"), "openssl dgst -sha256 -sign key.pem -out sig.bin tbs.der");
    const std::string text = expectCertificateText(dir, "");
    expectSignatureVerifies(dir, " -sha256");

    EXPECT_NE(
        dir.run("openssl x509 -inform DER -in cert.der -noout -serial").find("serial=8F0102030405060708\n"),
        std::string::npos);
    EXPECT_EQ(certificate.serial(), H("008F0102030405060708"));
    EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos) << text;
    const size_t keyUsage =
        text.find("X509v3 Key Usage: critical\n                Digital Signature, Non Repudiation");
    const size_t basic = text.find("X509v3 Basic Constraints: critical\n                CA:FALSE");
    const size_t ski = text.find("X509v3 Subject Key Identifier");
    EXPECT_NE(keyUsage, std::string::npos) << text;
    EXPECT_NE(basic, std::string::npos) << text;
    EXPECT_LT(keyUsage, basic);
    EXPECT_LT(basic, ski);

    // The identifier is SHA-1 of the whole subjectPublicKey BIT STRING (tag and length included).
    const zs::Bytes bitString = der::getSequense(dir.read("pub.der"), false).at(1);
    EXPECT_NE(text.find("X509v3 Subject Key Identifier: \n                " +
                        colonHex(opensslSha1(dir, bitString))),
              std::string::npos)
        << text;
}

TEST(SelfSignedOpenSslTest, Gost2012RequestGivesVerifiableCertificate)
{
    Scratch dir;
    const std::string engine = " -engine gost";
    dir.run("openssl genpkey" + engine + " -algorithm gost2012_256 -pkeyopt paramset:A -out key.pem");
    dir.run("openssl req" + engine + " -new -key key.pem -utf8 -subj '" + SUBJECT +
            "' -addext 'keyUsage=digitalSignature' -outform DER -out req.der");
    dir.run("openssl pkey" + engine + " -in key.pem -pubout -outform DER -out pub.der");

    issue(dir, H("01"), "openssl dgst" + engine + " -md_gost12_256 -sign key.pem -out sig.bin tbs.der");
    const std::string text = expectCertificateText(dir, engine);
    expectSignatureVerifies(dir, engine + " -md_gost12_256");
    EXPECT_NE(text.find("Signature Algorithm: GOST R 34.10-2012 with GOST R 34.11-2012 (256 bit)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("X509v3 Key Usage: \n                Digital Signature"), std::string::npos) << text;

    // For a GOST key the identifier is SHA-1 of the key bytes inside the OCTET STRING.
    const zs::Bytes key =
        der::getOctetString(der::getBitString(der::getSequense(dir.read("pub.der"), false).at(1)));
    ASSERT_EQ(key.size(), 64u);
    EXPECT_NE(
        text.find("X509v3 Subject Key Identifier: \n                " + colonHex(opensslSha1(dir, key))),
        std::string::npos)
        << text;
}

namespace {

const zs::Bytes SIGNATURE_VALUE = H("03050001020304");

SubjectPublicKeyInfo rsaKeyInfo()
{
    SubjectPublicKeyInfo info;
    info.algorithm = RSA_ENCRYPTION;
    info.key = PublicKey(RsaPublicKey{H("C1C2C3C4"), 65537});
    return info;
}

// A request as the request writer makes it: C, ST, L, O and CN, no given name or surname.
zs::Bytes requestInfo(const Extensions& extensions)
{
    Pkcs10::Info info;
    info.subject.countryName = "RU";
    info.subject.stateOrProvinceName = "A";
    info.subject.localityName = "B";
    info.subject.organizationName = "O";
    info.subject.commonName = "C";
    info.publicKeyInfo = rsaKeyInfo();
    info.extensions = extensions;
    return info.derEncoding();
}

zs::Bytes requestOf(const zs::Bytes& certRequestInfo)
{
    return Pkcs10(SHA256_WITH_RSA_ENCRYPTION, certRequestInfo, H("0102")).derEncoding();
}

// The CertificationRequestInfo with its attributes element replaced.
zs::Bytes withAttributes(const zs::Bytes& attributes)
{
    std::vector<zs::Bytes> elements = der::getSequense(requestInfo({}), false);
    elements[3] = attributes;
    return seq(elements);
}

// SEQUENCE { 2.5.29.14, OCTET STRING { OCTET STRING { SHA-1 of the RSA key's BIT STRING } } }.
zs::Bytes rsaKeyIdentifierExtension()
{
    return seq({H("0603551D0E"), der::encode(der::encode(sha1(rsaKeyInfo().key.derEncoding())))});
}

TbsCertificate fromRequest(const zs::Bytes& certRequestInfo, const zs::Bytes& serial = H("01"))
{
    return TbsCertificate(requestOf(certRequestInfo), serial, validity());
}

} // namespace

// Requested extensions come first in the encoder's order, then the subject key identifier; a request
// without extensions, as the request writer makes it, still gives a certificate.
TEST(SelfSignedTest, ExtensionsField)
{
    Extensions named;
    named.hasBasicConstraints = true;
    named.keyUsage = key_usage::DIGITAL_SIGNATURE;
    named.keyUsageCritical = true;
    named.otherExtensions = {Extension{ObjectIdentifier("1.2.3.4"), H("0500"), false}};
    const zs::Bytes keyUsage = H("300E0603551D0F0101FF040403020780");
    const zs::Bytes basicConstraints = H("30090603551D1304023000");
    const zs::Bytes other = H("300906032A030404020500");
    const zs::Bytes ski = rsaKeyIdentifierExtension();

    const struct
    {
        const char* name;
        zs::Bytes info;
        std::vector<zs::Bytes> extensions;
    } cases[] = {
        {"writer without extensions", requestInfo({}), {ski}},
        {"empty attributes", withAttributes(H("A000")), {ski}},
        {"other attribute only", withAttributes(H("A014301206092A864886F70D01090731050C03616263")), {ski}},
        {"key usage, basic constraints, other", requestInfo(named), {keyUsage, basicConstraints, other, ski}},
    };
    for (const auto& c : cases) {
        const TbsCertificate tbs = fromRequest(c.info);
        EXPECT_EQ(tbs.version(), 2) << c.name;
        EXPECT_EQ(tbs.certExtensions(), Tlv(0xA3, seq(c.extensions)).data()) << c.name;
        EXPECT_EQ(tbs.getSubjectKeyIdentyfier(), sha1(rsaKeyInfo().key.derEncoding())) << c.name;
        const std::vector<zs::Bytes> elements = der::getSequense(tbs.derEncoding(), false);
        ASSERT_EQ(elements.size(), 8u) << c.name;
        EXPECT_EQ(elements[7], tbs.certExtensions()) << c.name;
    }
}

TEST(SelfSignedTest, NamesAlgorithmAndKey)
{
    const TbsCertificate tbs = fromRequest(requestInfo({}));
    const X509 certificate(X509::defaultCertId(), tbs, SIGNATURE_VALUE);
    // Issuer C, L, O = subject CN, CN; subject L, ST, C, GN, SN, CN; every text a UTF8String, empty
    // ones written too.
    EXPECT_EQ(certificate.issuer(), H("3031"
                                      "310B300906035504060C025255"
                                      "310A300806035504070C0142"
                                      "310A3008060355040A0C0143"
                                      "310A300806035504030C0143"));
    EXPECT_EQ(certificate.subject(), H("3047"
                                       "310A300806035504070C0142"
                                       "310A300806035504080C0141"
                                       "310B300906035504060C025255"
                                       "31093007060355042A0C00"
                                       "3109300706035504040C00"
                                       "310A300806035504030C0143"));
    // SEQUENCE { sha256WithRSAEncryption } without NULL, in the TBSCertificate and after it.
    const zs::Bytes algorithm = H("300B06092A864886F70D01010B");
    EXPECT_EQ(certificate.tbsCertInfo()[2], algorithm);
    EXPECT_EQ(certificate.certInfo()[1], algorithm);
    EXPECT_EQ(certificate.certInfo()[2], SIGNATURE_VALUE);
    EXPECT_EQ(certificate.tbsCertInfo()[0], H("A003020102"));
    EXPECT_EQ(certificate.tbsCertInfo()[4],
              H("3020170D3235303130313030303030305A180F32303531303130313132303030305A"));
    EXPECT_EQ(certificate.tbsCertInfo()[6], rsaKeyInfo().derEncoding());
    EXPECT_EQ(certificate.tbsCertificate(), tbs.derEncoding());
    EXPECT_EQ(certificate.version(), H("02"));
    EXPECT_EQ(tbs.algorithm(), SHA256_WITH_RSA_ENCRYPTION);
    EXPECT_EQ(tbs.subjectKeyInfo().key, rsaKeyInfo().key);
}

// The serial is an unsigned number: a top bit gets 00 in front so that the INTEGER stays positive.
TEST(SelfSignedTest, SerialIsNonNegativeInteger)
{
    const struct
    {
        const char* serial;
        const char* integer;
    } cases[] = {
        {"01", "020101"},
        {"0100", "02020100"},
        {"7F", "02017F"},
        {"80", "02020080"},
        {"00", "020100"},
        {"", "020100"},
        {"FFFFFFFFFFFFFFFF", "020900FFFFFFFFFFFFFFFF"},
    };
    for (const auto& c : cases) {
        const TbsCertificate tbs = fromRequest(requestInfo({}), H(c.serial));
        const X509 certificate(X509::defaultCertId(), tbs, SIGNATURE_VALUE);
        EXPECT_EQ(certificate.tbsCertInfo()[1], H(c.integer)) << c.serial;
        EXPECT_EQ(tbs.serialNumber(), certificate.serial()) << c.serial;
    }
}

TEST(SelfSignedTest, BadRequestsBuildNothing)
{
    const zs::Bytes good = requestOf(requestInfo({}));
    std::vector<zs::Bytes> elements = der::getSequense(requestInfo({}), false);
    elements.pop_back();
    const zs::Bytes threeInfo = seq({seq(elements), H("300B06092A864886F70D01010B"), H("0303000102")});
    // extKeyUsage with an empty list: the error is passed on, not the extension dropped.
    const zs::Bytes emptyEku = requestOf(withAttributes(H("A01C301A06092A864886F70D01090E310D300B"
                                                          "30090603551D2504023000")));
    elements = der::getSequense(requestInfo({}), false);
    elements[2] = seq({seq({H("06072A8648CE3D0201")}), H("03020000")});
    const zs::Bytes ecKey = requestOf(seq(elements));

    EXPECT_THROW(TbsCertificate(zs::Bytes(good.begin(), good.end() - 1), H("01"), validity()),
                 Asn1DecodingError);
    EXPECT_THROW(TbsCertificate(H("3000"), H("01"), validity()), Asn1DecodingError);
    EXPECT_THROW(TbsCertificate(threeInfo, H("01"), validity()), ParsePkcs10Error);
    EXPECT_THROW(TbsCertificate(emptyEku, H("01"), validity()), Asn1DecodingError);
    EXPECT_THROW(TbsCertificate(ecKey, H("01"), validity()), UnknownAlgorithm);
}

// TbsCertificate from fields and the assembling constructors.
TEST(SelfSignedTest, EncodingFromFieldsAndAssembly)
{
    const TbsCertificate noExtensions(H("0100"), validity(), SHA256_WITH_RSA_ENCRYPTION, IssuerInfo{},
                                      SubjectInfo{}, rsaKeyInfo(), {});
    EXPECT_EQ(noExtensions.version(), 0);
    const zs::Bytes tbsDer = noExtensions.derEncoding();
    const std::vector<zs::Bytes> elements = der::getSequense(tbsDer, false);
    ASSERT_EQ(elements.size(), 7u);
    EXPECT_EQ(elements[0], H("A003020102"));
    EXPECT_EQ(elements[1], H("02020100"));

    // Seven elements: the version cannot be read back and stays 2.
    const X509 seven(H("0007"), noExtensions, SIGNATURE_VALUE);
    EXPECT_EQ(seven.id(), H("0007"));
    EXPECT_EQ(seven.version(), H("02"));
    EXPECT_THROW(seven.tbsVersion(), X509ParseError);
    EXPECT_EQ(seven.tbsCertificate(), tbsDer);

    // An explicit algorithm goes after the TBSCertificate, which keeps its own.
    const ObjectIdentifier other("1.2.840.113549.1.1.5");
    const X509 withOther(X509::defaultCertId(), noExtensions, other, SIGNATURE_VALUE);
    EXPECT_EQ(withOther.data(), seq({tbsDer, seq({der::encode(other)}), SIGNATURE_VALUE}));
    EXPECT_EQ(X509(X509::defaultCertId(), tbsDer, other, SIGNATURE_VALUE), withOther);

    // Parts that do not parse are still copied; the version stays 2.
    const X509 junk(X509::defaultCertId(), H("0500"), other, H("FF"));
    EXPECT_EQ(junk.data(), seq({H("0500"), seq({der::encode(other)}), H("FF")}));
    EXPECT_EQ(junk.version(), H("02"));
}

} // namespace pki_selfsignedcertificate_test
