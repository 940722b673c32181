#include "pki/Pkcs10.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Base64.h"
#include "pki/Constants.h"
#include "common/Hex.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "tests/pki/OpenSslCli.h"

namespace pki_pkcs10_test {

namespace {

zs::Bytes H(std::string_view hex)
{
    return conv::hex_to_bytes(hex);
}

// A scratch folder for openssl's files, removed with the object.
class Scratch
{
public:
    Scratch()
    {
        char name[] = "/tmp/morvane_p10XXXXXX";
        m_dir = mkdtemp(name) ? name : "";
        EXPECT_FALSE(m_dir.empty());
    }
    ~Scratch() { std::filesystem::remove_all(m_dir); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    void write(const std::string& name, const zs::Bytes& bytes) const
    {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    zs::Bytes read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return zs::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Runs the command in the folder; its output (both streams) and whether it succeeded.
    std::string run(const std::string& command, bool* ok = nullptr) const
    {
        const std::string out = testutil::run("cd " + m_dir + " && " + command + " 2>&1; echo \"rc=$?\"");
        const bool success = out.size() >= 5 && out.compare(out.size() - 5, 5, "rc=0\n") == 0;
        if (ok) {
            *ok = success;
        } else {
            EXPECT_TRUE(success) << command << "\n" << out;
        }
        return out;
    }

private:
    std::string m_dir;
};

SubjectDN requestSubject()
{
    SubjectDN s;
    s.countryName = "RU";
    s.localityName = "Москва";
    s.organizationName = "ООО Ромашка";
    s.commonName = "Иванов Иван";
    s.emailAddress = "ivanov@example.ru";
    s.inn = "007700000000";
    s.snils = "12345678901";
    return s;
}

Extensions requestExtensions()
{
    Extensions e;
    e.keyUsage = key_usage::DIGITAL_SIGNATURE | key_usage::NON_REPUDIATION | key_usage::KEY_ENCIPHERMENT;
    e.keyUsageCritical = true;
    e.extendedKeyUsage = {ObjectIdentifier("1.3.6.1.5.5.7.3.2"), ObjectIdentifier("1.3.6.1.5.5.7.3.4")};
    e.certificatePolicies = {ObjectIdentifier("1.2.643.100.113.1")};
    e.hasBasicConstraints = true;
    e.hasSubjectSignTool = true;
    e.subjectSignTool = "Средство подписи";
    return e;
}

// What `openssl req -text` must show of requestSubject() and requestExtensions().
void expectRequestText(const std::string& text)
{
    for (const char* expected :
         {"C = RU, L = Москва, O = ООО Ромашка, CN = Иванов Иван, emailAddress = ivanov@example.ru, "
          "INN = 007700000000, SNILS = 12345678901",
          "X509v3 Key Usage: critical", "Digital Signature, Non Repudiation, Key Encipherment",
          "TLS Web Client Authentication, E-mail Protection", "Policy: Class of Signing Tool KC1",
          "X509v3 Basic Constraints: \n                    CA:FALSE",
          "Signing Tool of Subject: \n                    Средство подписи", "Requested Extensions"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

// -esc_msb keeps the Cyrillic texts readable; "verify OK" is openssl's own verdict.
const std::string REQ_TEXT =
    "openssl req -inform DER -in req.der -verify -noout -text -nameopt oneline,-esc_msb";

} // namespace

TEST(Pkcs10OpenSslTest, RsaRequestBuiltHereVerifies)
{
    Scratch dir;
    dir.run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem");
    const std::string modulusLine = dir.run("openssl rsa -in key.pem -noout -modulus");
    const size_t eq = modulusLine.find('=');
    const std::string modulusHex = modulusLine.substr(eq + 1, modulusLine.find('\n') - eq - 1);

    Pkcs10::Info info;
    info.subject = requestSubject();
    info.extensions = requestExtensions();
    info.publicKeyInfo.algorithm = RSA_ENCRYPTION;
    info.publicKeyInfo.key = PublicKey(RsaPublicKey{conv::hex_to_bytes(modulusHex), 65537});
    const zs::Bytes requestInfo = info.derEncoding();
    dir.write("info.der", requestInfo);
    dir.run("openssl dgst -sha256 -sign key.pem -out sig.bin info.der");

    const Pkcs10 request(SHA256_WITH_RSA_ENCRYPTION, requestInfo, dir.read("sig.bin"));
    dir.write("req.der", request.derEncoding());
    const std::string text = dir.run(REQ_TEXT);
    EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
    expectRequestText(text);

    // Read back: what went in comes out.
    const Pkcs10 parsed(request.derEncoding());
    EXPECT_EQ(parsed.certRequestInfo(), requestInfo);
    EXPECT_EQ(parsed.signAlgorithmOid(), SHA256_WITH_RSA_ENCRYPTION.oid());
    EXPECT_EQ(parsed.signature(), dir.read("sig.bin"));
    EXPECT_EQ(parsed.subject(), requestSubject());
    EXPECT_EQ(parsed.extensions(), requestExtensions());
    EXPECT_EQ(parsed.publicKeyInfo().key, info.publicKeyInfo.key);
    EXPECT_EQ(parsed.publicKeyInfo().algorithm, RSA_ENCRYPTION);
}

TEST(Pkcs10OpenSslTest, Gost2012RequestBuiltHereVerifies)
{
    Scratch dir;
    const std::string engine = " -engine gost";
    dir.run("openssl genpkey" + engine + " -algorithm gost2012_256 -pkeyopt paramset:A -out key.pem");
    dir.run("openssl pkey" + engine + " -in key.pem -pubout -outform DER -out pub.der");
    // SubjectPublicKeyInfo { AlgorithmIdentifier, BIT STRING { OCTET STRING { key } } }
    const std::vector<zs::Bytes> spki = der::getSequense(dir.read("pub.der"), false);
    const zs::Bytes key = der::getOctetString(der::getBitString(spki[1]));
    ASSERT_EQ(key.size(), 64u);

    Pkcs10::Info info;
    info.subject = requestSubject();
    info.extensions = requestExtensions();
    info.publicKeyInfo.algorithm = GOST_R_3410_2012_256;
    info.publicKeyInfo.publicKeyParamSet = ObjectIdentifier(crypto_pro_param::A);
    info.publicKeyInfo.digestParamSet = getDigestAlgorithmParams(GOST_R_3410_2012_256);
    info.publicKeyInfo.key = PublicKey(key);
    const zs::Bytes requestInfo = info.derEncoding();
    dir.write("info.der", requestInfo);
    dir.run("openssl dgst" + engine + " -md_gost12_256 -binary -out hash.bin info.der");
    dir.run("openssl pkeyutl" + engine + " -sign -inkey key.pem -in hash.bin -out sig.bin");

    const Pkcs10 request(GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, requestInfo, dir.read("sig.bin"));
    dir.write("req.der", request.derEncoding());
    const std::string text = dir.run(REQ_TEXT + engine);
    EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
    expectRequestText(text);

    const SubjectPublicKeyInfo parsed = Pkcs10(request.derEncoding()).publicKeyInfo();
    EXPECT_EQ(parsed.algorithm, GOST_R_3410_2012_256);
    EXPECT_EQ(parsed.publicKeyParamSet, ObjectIdentifier(crypto_pro_param::A));
    EXPECT_EQ(parsed.digestParamSet, info.publicKeyInfo.digestParamSet);
    EXPECT_EQ(parsed.key.gostKey(), key);
}

// Requests openssl wrote are read for their subject, key and extensions.
TEST(Pkcs10OpenSslTest, ReadsRequestsOpenSslWrote)
{
    Scratch dir;
    dir.run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out key.pem");
    dir.run("openssl req -new -key key.pem -utf8 -subj "
            "'/C=RU/ST=77/CN=Петров/2.5.4.46=x/1.2.643.100.1=1027700000000' "
            "-addext 'keyUsage=critical,keyCertSign,cRLSign,decipherOnly' "
            "-addext 'basicConstraints=critical,CA:TRUE,pathlen:0' "
            "-addext 'extendedKeyUsage=codeSigning' -addext 'subjectAltName=DNS:example.ru' "
            "-outform DER -out req.der");
    dir.run("openssl req -in req.der -inform DER -outform PEM -out req.pem");
    dir.run("openssl rsa -in key.pem -pubout -outform DER -out pub.der");

    const Pkcs10 request(dir.read("req.der"));
    EXPECT_EQ(request.signAlgorithmOid(), SHA256_WITH_RSA_ENCRYPTION.oid());
    const SubjectDN subject = request.subject();
    EXPECT_EQ(subject.countryName, "RU");
    EXPECT_EQ(subject.stateOrProvinceName, "77");
    EXPECT_EQ(subject.commonName, "Петров");
    EXPECT_EQ(subject.ogrn, "1027700000000");

    const Extensions e = request.extensions();
    EXPECT_EQ(e.keyUsage, key_usage::KEY_CERT_SIGN | key_usage::CRL_SIGN | key_usage::DECIPHER_ONLY);
    EXPECT_TRUE(e.keyUsageCritical);
    EXPECT_TRUE(e.hasBasicConstraints);
    EXPECT_TRUE(e.isCA);
    EXPECT_TRUE(e.basicConstraintsCritical);
    EXPECT_EQ(e.extendedKeyUsage, std::vector<ObjectIdentifier>{ObjectIdentifier("1.3.6.1.5.5.7.3.3")});
    ASSERT_EQ(e.otherExtensions.size(), 1u);
    EXPECT_EQ(e.otherExtensions[0].oid, ObjectIdentifier("2.5.29.17"));

    // The key: SubjectPublicKeyInfo written back equals openssl's.
    EXPECT_EQ(request.publicKeyInfo().derEncoding(), dir.read("pub.der"));

    // PEM of the same request unwraps to the same DER, also with CRLF line ends or on one line.
    const zs::Bytes pem = dir.read("req.pem");
    EXPECT_TRUE(pkcs10::isPemFormat(pem));
    EXPECT_EQ(pkcs10::pem_to_der(pem), dir.read("req.der"));
    std::string crlf, oneLine;
    for (const uint8_t c : pem) {
        if (c == '\n') {
            crlf += "\r\n";
        } else {
            crlf += static_cast<char>(c);
            oneLine += static_cast<char>(c);
        }
    }
    EXPECT_EQ(pkcs10::pem_to_der(zs::Bytes(crlf.begin(), crlf.end())), dir.read("req.der"));
    EXPECT_EQ(pkcs10::pem_to_der(zs::Bytes(oneLine.begin(), oneLine.end())), dir.read("req.der"));
}

namespace {

zs::Bytes seq(const std::vector<zs::Bytes>& items)
{
    return der::encode(items);
}

const zs::Bytes SIGNATURE = H("0102030405");
const zs::Bytes EMPTY_REQUEST_ATTRIBUTES = H("A011300F06092A864886F70D01090E31023000");

zs::Bytes rsaKeyInfo(const zs::Bytes& modulus, const zs::Bytes& exponent)
{
    return seq({seq({der::encode(RSA_ENCRYPTION.oid()), der::encode()}),
                der::encode(seq({der::encodeBinaryInt(modulus), der::encodeBinaryInt(exponent)}), 0)});
}

zs::Bytes requestWith(const zs::Bytes& keyInfo,
                      const zs::Bytes& algorithm = seq({der::encode(SHA256_WITH_RSA_ENCRYPTION.oid())}))
{
    const zs::Bytes info = seq({H("020100"), H("3000"), keyInfo, EMPTY_REQUEST_ATTRIBUTES});
    return seq({info, algorithm, der::encode(SIGNATURE, 0)});
}

Pkcs10::Info emptyInfo()
{
    Pkcs10::Info info;
    info.publicKeyInfo.algorithm = RSA_ENCRYPTION;
    info.publicKeyInfo.key = PublicKey(RsaPublicKey{H("C1C2C3"), 3});
    return info;
}

template <typename F> std::string invalidArgumentText(F&& f)
{
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no std::invalid_argument";
}

} // namespace

TEST(Pkcs10Test, RequestWithoutSubjectOrExtensions)
{
    const Pkcs10::Info info = emptyInfo();
    const zs::Bytes requestInfo = info.derEncoding();
    EXPECT_EQ(requestInfo,
              seq({H("020100"), H("3000"), info.publicKeyInfo.derEncoding(), EMPTY_REQUEST_ATTRIBUTES}));

    const Pkcs10 built(GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, requestInfo, SIGNATURE);
    const zs::Bytes der = built.derEncoding();
    // SEQUENCE { info, SEQUENCE { OID, NULL }, BIT STRING }: NULL parameters for GOST too.
    EXPECT_EQ(der, seq({requestInfo, H("300C06082A850307010103020500"), H("0306000102030405")}));

    const Pkcs10 parsed(der);
    EXPECT_EQ(parsed.certRequestInfo(), requestInfo);
    EXPECT_EQ(parsed.signAlgorithmOid(), GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN.oid());
    EXPECT_EQ(parsed.signature(), SIGNATURE);
    EXPECT_EQ(parsed.subject(), SubjectDN{});
    EXPECT_EQ(parsed.extensions(), Extensions{});
    EXPECT_EQ(parsed.publicKeyInfo().key, info.publicKeyInfo.key);
}

TEST(Pkcs10Test, AttributesElementWithoutExtensionRequest)
{
    const zs::Bytes keyInfo = emptyInfo().publicKeyInfo.derEncoding();
    for (const char* attributes : {"A000", "A014301206092A864886F70D010907"
                                           "31050C03616263"}) {
        const zs::Bytes info = seq({H("020100"), H("3000"), keyInfo, H(attributes)});
        EXPECT_EQ(Pkcs10(SHA256_WITH_RSA_ENCRYPTION, info, SIGNATURE).extensions(), Extensions{})
            << attributes;
    }
}

TEST(Pkcs10Test, WrongShapesAreRefused)
{
    const zs::Bytes keyInfo = emptyInfo().publicKeyInfo.derEncoding();
    const zs::Bytes threeInfo = seq({H("020100"), H("3000"), keyInfo});
    const zs::Bytes algorithm = seq({der::encode(SHA256_WITH_RSA_ENCRYPTION.oid())});
    const zs::Bytes good = requestWith(keyInfo);

    EXPECT_THROW(Pkcs10(SHA256_WITH_RSA_ENCRYPTION, threeInfo, SIGNATURE), ParsePkcs10Error);
    EXPECT_THROW(Pkcs10(seq({threeInfo, algorithm, der::encode(SIGNATURE, 0)})), ParsePkcs10Error);
    EXPECT_THROW(Pkcs10(seq({seq({H("020100"), H("3000"), keyInfo, EMPTY_REQUEST_ATTRIBUTES}), algorithm})),
                 ParsePkcs10Error);
    EXPECT_THROW(Pkcs10(H("3100")), Asn1DecodingError);
    EXPECT_THROW(Pkcs10(zs::Bytes(good.begin(), good.end() - 1)), Asn1DecodingError);
    // Signature not a BIT STRING.
    EXPECT_THROW(Pkcs10(seq({seq({H("020100"), H("3000"), keyInfo, EMPTY_REQUEST_ATTRIBUTES}), algorithm,
                             der::encode(SIGNATURE)})),
                 Asn1DecodingError);
    // An unsupported signature algorithm is refused before the signature is read.
    EXPECT_THROW(Pkcs10(seq({seq({H("020100"), H("3000"), keyInfo, EMPTY_REQUEST_ATTRIBUTES}),
                             seq({der::encode(ObjectIdentifier("1.2.3.4"))}), H("0500")})),
                 UnknownAlgorithm);

    // Bytes after the request are ignored.
    zs::Bytes trailing = good;
    trailing.insert(trailing.end(), {0xFF, 0x00, 0x12});
    EXPECT_EQ(Pkcs10(trailing).derEncoding(), Pkcs10(good).derEncoding());
}

TEST(Pkcs10Test, PublicKeyReading)
{
    // Leading zero of the modulus dropped; exponent 01 00 01.
    const SubjectPublicKeyInfo rsa =
        Pkcs10(requestWith(rsaKeyInfo(H("00C1C2"), H("010001")))).publicKeyInfo();
    EXPECT_EQ(rsa.key.rsaKey().modulus, H("C1C2"));
    EXPECT_EQ(rsa.key.rsaKey().exponent, 65537u);
    EXPECT_EQ(rsa.algorithm, RSA_ENCRYPTION);
    EXPECT_TRUE(rsa.publicKeyParamSet.empty());

    // GOST parameters listing two sets: the first is the key's; the digest set comes from the algorithm.
    const zs::Bytes gostKey(64, 0x5A);
    const zs::Bytes gostInfo = seq({seq({der::encode(GOST_R_3410_2012_256.oid()),
                                         seq({der::encode(ObjectIdentifier(crypto_pro_param::XchA)),
                                              der::encode(ObjectIdentifier("1.2.643.2.2.30.1"))})}),
                                    der::encode(der::encode(gostKey), 0)});
    const SubjectPublicKeyInfo gost = Pkcs10(requestWith(gostInfo)).publicKeyInfo();
    EXPECT_EQ(gost.publicKeyParamSet, ObjectIdentifier(crypto_pro_param::XchA));
    EXPECT_EQ(gost.digestParamSet, getDigestAlgorithmParams(GOST_R_3410_2012_256));
    EXPECT_EQ(gost.key.gostKey(), gostKey);

    const auto keyInfoOf = [](const zs::Bytes& keyInfo) {
        return Pkcs10(requestWith(keyInfo)).publicKeyInfo();
    };
    // RSA key SEQUENCE with the modulus only.
    EXPECT_THROW(keyInfoOf(seq({seq({der::encode(RSA_ENCRYPTION.oid()), der::encode()}),
                                der::encode(seq({der::encodeBinaryInt(H("C1"))}), 0)})),
                 Asn1DecodingError);
    // GOST key without parameters.
    EXPECT_THROW(keyInfoOf(seq(
                     {seq({der::encode(GOST_R_3410_2012_256.oid())}), der::encode(der::encode(gostKey), 0)})),
                 Asn1DecodingError);
    // Elliptic-curve key: no table knows it.
    EXPECT_THROW(
        keyInfoOf(seq({seq({der::encode(ObjectIdentifier("1.2.840.10045.2.1"))}), der::encode(gostKey, 0)})),
        UnknownAlgorithm);
    // Three elements.
    EXPECT_THROW(
        keyInfoOf(seq({seq({der::encode(RSA_ENCRYPTION.oid())}), der::encode(gostKey, 0), H("0500")})),
        ParsePkcs10Error);
}

TEST(Pkcs10Test, PemReading)
{
    const zs::Bytes der = requestWith(emptyInfo().publicKeyInfo.derEncoding());
    const std::string body = conv::binary_to_base64(der);
    const auto B = [](const std::string& text) { return zs::Bytes(text.begin(), text.end()); };
    for (const std::string& text :
         {"-----BEGIN CERTIFICATE REQUEST-----\n" + body + "\n-----END CERTIFICATE REQUEST-----\n",
          "-----BEGIN NEW CERTIFICATE REQUEST-----\r\n" + body +
              "\r\n-----END NEW CERTIFICATE REQUEST-----\r\n",
          "notes\n-----BEGIN CERTIFICATE REQUEST-----" + body +
              "-----END CERTIFICATE REQUEST----- \nmore notes"}) {
        EXPECT_TRUE(pkcs10::isPemFormat(B(text)));
        EXPECT_EQ(pkcs10::pem_to_der(B(text)), der) << text;
    }
    EXPECT_FALSE(pkcs10::isPemFormat(der));
    EXPECT_FALSE(pkcs10::isPemFormat(B("-----BEGIN CERTIFICATE-----\n")));

    const Language saved = x509::localization.language();
    x509::localization.setLanguage(Language::ENGLISH);
    for (const std::string& text :
         {std::string(der.begin(), der.end()),
          "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----\n",
          "-----BEGIN CERTIFICATE REQUEST-----\n" + body,
          "-----BEGIN NEW CERTIFICATE REQUEST-----\n" + body + "\n-----END CERTIFICATE REQUEST-----\n"}) {
        EXPECT_EQ(invalidArgumentText([&] { pkcs10::pem_to_der(B(text)); }),
                  "Certificate request data format is not PEM")
            << text;
    }
    x509::localization.setLanguage(saved);
    EXPECT_THROW(
        pkcs10::pem_to_der(B("-----BEGIN CERTIFICATE REQUEST-----\nAB*D\n-----END CERTIFICATE REQUEST-----")),
        std::invalid_argument);
}

TEST(Pkcs10Pem, LinesOf64CharactersAndNoLineFeedAfterTheEndLine)
{
    const std::string begin = "-----BEGIN CERTIFICATE REQUEST-----\n";
    const std::string end = "-----END CERTIFICATE REQUEST-----";
    struct Row
    {
        size_t derSize;
        std::vector<size_t> lineLengths;
    };
    // 75 bytes give 100 Base64 characters, 48 bytes exactly 64, 49 bytes 68 with padding.
    const Row rows[] = {{75, {64, 36}}, {48, {64}}, {49, {64, 4}}, {96, {64, 64}}, {1, {4}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.derSize);
        zs::Bytes der(row.derSize);
        for (size_t i = 0; i < der.size(); ++i) {
            der[i] = static_cast<uint8_t>(i * 37 + 11);
        }
        const zs::Bytes pem = pkcs10::der_to_pem(der);
        const std::string text(pem.begin(), pem.end());
        const std::string body = conv::binary_to_base64(der);
        std::string expected = begin;
        size_t pos = 0;
        for (const size_t length : row.lineLengths) {
            expected += body.substr(pos, length) + "\n";
            pos += length;
        }
        EXPECT_EQ(pos, body.size());
        expected += end;
        EXPECT_EQ(text, expected);
        EXPECT_EQ(pkcs10::pem_to_der(pem), der);
    }
}

} // namespace pki_pkcs10_test
