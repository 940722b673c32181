// Certificate requests, certificates and CMS signatures of the MessagePro stand-in, checked with
// OpenSSL's command line and the GOST engine: requests verify there and get certificates from an
// OpenSSL CA, signatures verify there, and OpenSSL's signatures verify in the stand-in.
#include "tests/csp/MessageProStandinFixture.h"

#include <cstring>
#include <vector>

#include "csp/MessageProAlgorithms.h"
#include "csp/MessageProException.h"

namespace mesprotest {
namespace {

constexpr const char* ENGINE = "-engine gost ";
constexpr const char* CN_OID = "2.5.4.3";

struct Family
{
    const char* algorithm; // MessagePro key-algorithm name
    const char* keyText;   // OpenSSL's name of the public key
    const char* paramText; // OpenSSL's name of the parameter set
    const char* signatureText;
};

constexpr Family FAMILIES[] = {
    {"ECR3410-CP", "GOST R 34.10-2001", "id-GostR3410-2001-CryptoPro-A-ParamSet",
     "GOST R 34.11-94 with GOST R 34.10-2001"},
    {"GOST3410-2012-256-XchB-ParamSet", "GOST R 34.10-2012 with 256 bit modulus",
     "id-GostR3410-2001-CryptoPro-XchB-ParamSet", "GOST R 34.10-2012 with GOST R 34.11-2012 (256 bit)"},
    {"GOST3410-2012-512-B-ParamSet", "GOST R 34.10-2012 with 512 bit modulus",
     "GOST R 34.10-2012 (512 bit) ParamSet B", "GOST R 34.10-2012 with GOST R 34.11-2012 (512 bit)"},
};

class MessageProStandinPki : public StandinFixture
{
protected:
    void SetUp() override
    {
        StandinFixture::SetUp();
        ASSERT_TRUE(openssl(std::string("genpkey ") + ENGINE +
                            "-algorithm gost2012_256 -pkeyopt paramset:A -out ca.key"));
        ASSERT_TRUE(openssl(std::string("req ") + ENGINE +
                            "-x509 -key ca.key -md_gost12_256 -subj /CN=Stand-in-CA -days 30 -out ca.pem"));
    }

    // Writes the request of the PSE's key (DER or PEM) to the file; the library's result.
    int request(const std::string& pse, const std::string& file, bool der, const std::string& cn = "Holder")
    {
        mespro::checkResponse(mespro::setCertificateRequestFlags(der ? 15 : 14));
        mespro::setSubjectField(CN_OID, cn);
        const int result = mespro::invoke(mespro::makePseCertificateRequest, path(file).c_str(), pse.c_str(),
                                          nullptr, nullptr, nullptr);
        mespro::resetDistinguishedName();
        mespro::resetExtensions();
        return result;
    }

    // A certificate with the serial for the PSE's key, issued by the OpenSSL CA into <name>.pem.
    void issue(const std::string& pse, const std::string& name, const std::string& serial)
    {
        ASSERT_EQ(request(pse, name + ".req", true), 0);
        ASSERT_TRUE(openssl(std::string("x509 ") + ENGINE + "-req -inform DER -in " + name +
                            ".req -CA ca.pem -CAkey ca.key -md_gost12_256 -days 30 -set_serial 0x" + serial +
                            " -out " + name + ".pem"));
    }

    std::string convert(int kind, const std::string& data, int form, int* result = nullptr)
    {
        char* out = nullptr;
        uint32_t length = 0;
        const int code = mespro::convertEncodedObject(kind, data.data(), static_cast<uint32_t>(data.size()),
                                                      form, &out, &length, 0);
        if (result != nullptr)
            *result = code;
        if (code != 0)
            return {};
        std::string converted(out, length);
        mespro::freeBuffer(out);
        return converted;
    }

    // The CMS of the loaded key's signature over the data; empty with the code on failure.
    std::string sign(const std::string& alias, const std::string& data, int* result)
    {
        void* context = mespro::getSignCtx();
        *result = mespro::addSigner(context, 2, alias.c_str(), nullptr);
        std::string cms;
        if (*result == 0) {
            char* out = nullptr;
            uint32_t length = 0;
            *result = mespro::signBufferEx(context, data.data(), static_cast<uint32_t>(data.size()), &out,
                                           &length, 1);
            if (*result == 0)
                cms.assign(out, length);
            mespro::freeBuffer(out);
        }
        mespro::freeSignCtx(context);
        return cms;
    }

    int check(const std::string& certificateDer, const std::string& cms, const std::string& data)
    {
        void* context = mespro::getSignCtx();
        uint64_t length = certificateDer.size();
        int result = mespro::addSigner(context, 4, certificateDer.data(), &length);
        if (result == 0)
            result =
                mespro::checkBufferSignEx(context, cms.data(), static_cast<uint32_t>(cms.size()), nullptr,
                                          nullptr, nullptr, data.data(), static_cast<uint32_t>(data.size()));
        mespro::freeSignCtx(context);
        return result;
    }

    std::string der(const std::string& pemFile) { return convert(2, read(pemFile), 1); }
};

TEST_F(MessageProStandinPki, RequestOfEveryAlgorithmVerifiesWithOpenSsl)
{
    int index = 0;
    for (const auto& [name, entry] : mespro::gost3410AlgParams()) {
        SCOPED_TRACE(std::string(name));
        const std::string pse = path("pse" + std::to_string(index));
        const std::string file = "r" + std::to_string(index++) + ".der";
        makePse(pse, std::string(name), "pw");
        ASSERT_EQ(request(pse, file, true), 0);
        std::string text;
        EXPECT_TRUE(
            openssl(std::string("req ") + ENGINE + "-inform DER -in " + file + " -verify -noout", &text))
            << text;
        EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
    }
    for (const Family& family : FAMILIES) {
        SCOPED_TRACE(family.algorithm);
        const std::string pse = path(std::string("f-") + family.algorithm);
        makePse(pse, family.algorithm, "pw");
        ASSERT_EQ(request(pse, "f.der", true), 0);
        std::string text;
        ASSERT_TRUE(openssl(std::string("req ") + ENGINE + "-inform DER -in f.der -noout -text", &text))
            << text;
        EXPECT_NE(text.find(std::string("Public Key Algorithm: ") + family.keyText), std::string::npos)
            << text;
        EXPECT_NE(text.find(family.paramText), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("Signature Algorithm: ") + family.signatureText), std::string::npos)
            << text;
    }
}

TEST_F(MessageProStandinPki, RequestCarriesSubjectAndExtensionsUntilReset)
{
    makePse(m_pse, "GOST3410-2012-256-A-ParamSet", "pw");
    mespro::setSubjectField("2.5.4.10", "Org №1");
    mespro::setSubjectField("1.2.643.3.131.1.1", "007712345678");
    mespro::checkResponse(mespro::setKeyUsage(1 | 2, 1)); // digitalSignature, nonRepudiation
    mespro::checkResponse(mespro::addExtendedKeyUsage("1.3.6.1.5.5.7.3.2", 0));
    mespro::checkResponse(mespro::addExtendedKeyUsage("1.3.6.1.5.5.7.3.4", 0));
    mespro::checkResponse(mespro::addCertificatePolicy("1.2.643.100.113.1", 0));
    mespro::checkResponse(mespro::setBasicConstraints(0, 1));
    mespro::checkResponse(mespro::setSubjectSignTool());
    ASSERT_EQ(request(m_pse, "r.pem", false, "Иван"), 0);
    EXPECT_EQ(read("r.pem").rfind("-----BEGIN CERTIFICATE REQUEST-----", 0), 0u);

    std::string text;
    ASSERT_TRUE(openssl(
        std::string("req ") + ENGINE + "-in r.pem -verify -noout -text -nameopt utf8,sep_comma_plus", &text))
        << text;
    for (const char* expected :
         {"verify OK", "O=Org №1", "INN=007712345678", "CN=Иван", "X509v3 Key Usage: critical",
          "Digital Signature, Non Repudiation", "X509v3 Extended Key Usage: \n",
          "TLS Web Client Authentication, E-mail Protection", "Policy: Class of Signing Tool KC1",
          "X509v3 Basic Constraints: critical", "CA:FALSE", "Signing Tool of Subject"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    // The reset leaves the next request with the new subject only.
    ASSERT_EQ(request(m_pse, "r2.der", true, "Next"), 0);
    ASSERT_TRUE(openssl(std::string("req ") + ENGINE + "-inform DER -in r2.der -noout -text", &text));
    EXPECT_NE(text.find("CN = Next"), std::string::npos) << text;
    EXPECT_EQ(text.find("Org"), std::string::npos) << text;
    EXPECT_EQ(text.find("X509v3"), std::string::npos) << text;
}

TEST_F(MessageProStandinPki, RequestWithoutKeyPasswordWritesNothing)
{
    makePse(m_pse, "ECR3410-CP", "pw");
    mespro::passwordManager()->forget(PasswordType::KEY, mespro::makePasswordId(m_pse));
    EXPECT_THROW(request(m_pse, "r.der", true), PasswordRequired);
    EXPECT_FALSE(fs::exists(path("r.der")));
    mespro::passwordManager()->set(PasswordType::KEY, mespro::makePasswordId(m_pse), "wrong");
    EXPECT_EQ(request(m_pse, "r.der", true), 107);
    EXPECT_FALSE(fs::exists(path("r.der")));
}

TEST_F(MessageProStandinPki, CertificateMatchesOnlyItsOwnKey)
{
    const std::string other = path("other");
    makePse(m_pse, "GOST3410-2012-256-A-ParamSet", "pw");
    makePse(other, "GOST3410-2012-256-A-ParamSet", "pw");
    issue(m_pse, "user", "1A2B");

    char name[1044];
    std::memset(name, ' ', sizeof(name));
    EXPECT_NE(mespro::certAndPsePrivateKeysMatch(path("user.pem").c_str(), m_pse.c_str(), name, nullptr), 0);
    EXPECT_EQ(std::string(name), m_pse + "/keys/1.key");
    EXPECT_EQ(mespro::certAndPsePrivateKeysMatch(path("user.pem").c_str(), other.c_str(), name, nullptr), 0);
    EXPECT_EQ(mespro::certAndPsePrivateKeysMatch(path("ca.pem").c_str(), m_pse.c_str(), name, nullptr), 0);
    write("broken.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(mespro::certAndPsePrivateKeysMatch(path("broken.pem").c_str(), m_pse.c_str(), name, nullptr),
              0);
}

TEST_F(MessageProStandinPki, ConversionsMatchOpenSsl)
{
    ASSERT_TRUE(openssl("x509 -in ca.pem -outform DER -out ca.der"));
    write("ca.cnf", "[ca]\ndefault_ca = c\n[c]\ndatabase = index.txt\ncrlnumber = crlnumber\n"
                    "default_md = md_gost12_256\ndefault_crl_days = 30\n");
    write("index.txt", "");
    write("crlnumber", "01\n");
    ASSERT_TRUE(openssl(std::string("ca ") + ENGINE +
                        "-config ca.cnf -gencrl -keyfile ca.key -cert ca.pem -out crl.pem"));
    ASSERT_TRUE(openssl("crl -in crl.pem -outform DER -out crl.der"));

    EXPECT_EQ(convert(2, read("ca.pem"), 1), read("ca.der"));
    EXPECT_EQ(convert(2, read("ca.der"), 3), read("ca.pem"));
    EXPECT_EQ(convert(2, read("ca.der"), 1), read("ca.der"));
    EXPECT_EQ(convert(3, read("crl.pem"), 1), read("crl.der"));
    EXPECT_EQ(convert(3, read("crl.der"), 3), read("crl.pem"));

    const std::string der = read("ca.der");
    int result = 0;
    for (const std::string& bad :
         {std::string(), der.substr(0, der.size() - 1), der + "x", std::string("garbage")}) {
        EXPECT_EQ(convert(2, bad, 1, &result), "");
        EXPECT_EQ(result, 166);
        EXPECT_EQ(convert(3, bad, 3, &result), "");
        EXPECT_EQ(result, 153);
    }
    EXPECT_EQ(convert(3, der, 1, &result), "");
    EXPECT_EQ(result, 153);
    EXPECT_EQ(convert(2, der, 2, &result), "");
    EXPECT_NE(result, 0);
}

TEST_F(MessageProStandinPki, CertificatesOfAPseFolder)
{
    makePse(m_pse, "GOST3410-2012-256-A-ParamSet", "pw");
    issue(m_pse, "user", "00C1D2");
    EXPECT_EQ(mespro::copyCertificate(path("user.pem").c_str(), (m_pse + "/cert.pem").c_str(), 1), 0);
    EXPECT_EQ(mespro::addCertificates(m_pse.c_str()), 0);
    EXPECT_EQ(mespro::addCertificates((m_pse + "/cert").c_str()), 0)
        << "a missing subfolder holds no certificates";

    for (const char* serial : {"C1D2", "00C1D2", "c1d2"}) {
        char* buffer = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(mespro::getCertificateBySerial(serial, &buffer, &length), 0) << serial;
        EXPECT_EQ(convert(2, std::string(buffer, length), 1), der("user.pem"));
        mespro::freeBuffer(buffer);
    }
    char* buffer = nullptr;
    uint32_t length = 0;
    EXPECT_NE(mespro::getCertificateBySerial("C1D3", &buffer, &length), 0);
    mespro::clearCertificates();
    EXPECT_NE(mespro::getCertificateBySerial("C1D2", &buffer, &length), 0);

    // No CA in the folder itself: the store falls back to "/ca".
    EXPECT_THROW(mespro::checkResponse(mespro::addCAs(m_pse.c_str())), mespro::Exception);
    EXPECT_EQ(mespro::copyCertificate(path("ca.pem").c_str(), (m_pse + "/ca/cacert.pem").c_str(), 2), 0);
    EXPECT_EQ(mespro::addCAs((m_pse + "/ca").c_str()), 0);
    std::string text;
    EXPECT_TRUE(openssl("x509 -in '" + m_pse + "/ca/cacert.pem' -noout -subject", &text));
    EXPECT_NE(text.find("Stand-in-CA"), std::string::npos) << text;
    EXPECT_NE(mespro::copyCertificate(path("nothing.pem").c_str(), (m_pse + "/cert.pem").c_str(), 1), 0);
}

TEST_F(MessageProStandinPki, SignaturesVerifyWithOpenSslAndBack)
{
    const std::string data = std::string("attribute set \0 with a zero byte", 32);
    write("data.bin", data);
    for (const Family& family : FAMILIES) {
        SCOPED_TRACE(family.algorithm);
        const std::string pse = path(std::string("p-") + family.algorithm);
        makePse(pse, family.algorithm, "pw");
        issue(pse, "user", "7E57");
        ASSERT_EQ(mespro::copyCertificate(path("user.pem").c_str(), (pse + "/cert.pem").c_str(), 1), 0);
        ASSERT_EQ(mespro::invoke(mespro::addPsePrivateKey, pse.c_str(), nullptr), 0);
        mespro::clearCertificates();
        ASSERT_EQ(mespro::addCertificates(pse.c_str()), 0);

        int result = 0;
        const std::string cms = sign("7E57", data, &result);
        ASSERT_EQ(result, 0);
        write("sig.der", cms);
        std::string text;
        EXPECT_TRUE(openssl(
            std::string("cms ") + ENGINE +
                "-verify -binary -inform DER -in sig.der -content data.bin -noverify -certfile user.pem "
                "-out /dev/null",
            &text))
            << text;
        ASSERT_TRUE(openssl("cms -cmsout -print -inform DER -in sig.der", &text));
        EXPECT_NE(text.find("signedAttrs:\n          <ABSENT>"), std::string::npos) << text;
        EXPECT_NE(text.find("eContent: <ABSENT>"), std::string::npos) << text;

        EXPECT_EQ(check(der("user.pem"), cms, data), 0);
        EXPECT_NE(check(der("user.pem"), cms, data + "."), 0);
        EXPECT_NE(check(der("ca.pem"), cms, data), 0);
        std::string tampered = cms;
        tampered[tampered.size() - 3] ^= 0x01; // inside the signature value
        EXPECT_NE(check(der("user.pem"), tampered, data), 0);
        EXPECT_NE(check(der("user.pem"), cms.substr(0, cms.size() / 2), data), 0);
    }

    // OpenSSL's detached signature without signed attributes verifies here under its signer only.
    ASSERT_TRUE(openssl(std::string("cms ") + ENGINE +
                        "-sign -binary -noattr -md md_gost12_256 -in data.bin -signer ca.pem -inkey ca.key "
                        "-outform DER -out ca-sig.der"));
    EXPECT_EQ(check(der("ca.pem"), read("ca-sig.der"), data), 0);
    EXPECT_NE(check(der("user.pem"), read("ca-sig.der"), data), 0);
}

TEST_F(MessageProStandinPki, SigningNeedsTheLoadedKeyAndItsCertificate)
{
    makePse(m_pse, "GOST3410-2012-256-A-ParamSet", "pw");
    issue(m_pse, "user", "0101");
    mespro::clearPrivateKeys();
    int result = 0;
    EXPECT_EQ(sign("0101", "data", &result), "");
    EXPECT_EQ(result, 215);

    ASSERT_EQ(mespro::invoke(mespro::addPsePrivateKey, m_pse.c_str(), nullptr), 0);
    mespro::clearCertificates();
    EXPECT_EQ(sign("0101", "data", &result), "");
    EXPECT_EQ(result, 104);

    // A loaded certificate of another key does not sign for this one.
    const std::string other = path("other");
    makePse(other, "GOST3410-2012-256-A-ParamSet", "pw");
    issue(other, "other", "0101");
    ASSERT_EQ(mespro::copyCertificate(path("other.pem").c_str(), (other + "/cert.pem").c_str(), 1), 0);
    ASSERT_EQ(mespro::addCertificates(other.c_str()), 0);
    EXPECT_EQ(sign("0101", "data", &result), "");
    EXPECT_EQ(result, 104);
}

} // namespace
} // namespace mesprotest
