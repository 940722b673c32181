#include "pki/Pem.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/Messages.h"
#include "tests/pki/ExternalTools.h"

namespace pki_pem_test {

namespace {

zs::Bytes B(std::string_view text)
{
    return zs::Bytes(text.begin(), text.end());
}

std::string S(const zs::Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The x509 table's text in English, whatever the language was before.
class PemEnglishTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = x509::localization.language();
        x509::localization.setLanguage(Language::ENGLISH);
    }
    void TearDown() override { x509::localization.setLanguage(m_saved); }

private:
    Language m_saved = Language::RUSSIAN;
};

template <typename F> std::string errorText(F&& f)
{
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no std::invalid_argument";
}

zs::Bytes selfSignedCertificate()
{
    char key[] = "/tmp/morvane_pemkeyXXXXXX";
    const int fd = mkstemp(key);
    EXPECT_GE(fd, 0);
    close(fd);
    const zs::Bytes der = testtools::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                                             "-subj /CN=pem -days 1 -outform DER -keyout " +
                                                 std::string(key),
                                             {});
    std::remove(key);
    return der;
}

const std::string CERT_PEM = "-----BEGIN CERTIFICATE-----\nAQID\n-----END CERTIFICATE-----\n";

} // namespace

TEST(PemTest, WritingMatchesOpenSsl)
{
    const zs::Bytes der = selfSignedCertificate();
    ASSERT_GT(der.size(), 100u);
    EXPECT_EQ(S(conv::x509_to_pem(der)), S(testtools::openssl("x509 -inform DER -outform PEM", der)));
}

TEST(PemTest, WritingLineLayout)
{
    EXPECT_EQ(S(conv::x509_to_pem({1, 2, 3})), CERT_PEM);
    EXPECT_EQ(S(conv::x509_to_pem({})), "-----BEGIN CERTIFICATE-----\n\n-----END CERTIFICATE-----\n");
    const std::string line(64, 'A');
    EXPECT_EQ(S(conv::x509_to_pem(zs::Bytes(48, 0))),
              "-----BEGIN CERTIFICATE-----\n" + line + "\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(S(conv::x509_to_pem(zs::Bytes(49, 0))),
              "-----BEGIN CERTIFICATE-----\n" + line + "\nAA==\n-----END CERTIFICATE-----\n");
    // PEM already: returned unchanged.
    const zs::Bytes pem = B("notes\n" + CERT_PEM + "  ");
    EXPECT_EQ(conv::x509_to_pem(pem), pem);
}

TEST(PemTest, RoundTripForEveryLength)
{
    for (size_t n = 0; n <= 200; ++n) {
        const zs::Bytes der = testtools::patterned(n, static_cast<uint32_t>(n));
        EXPECT_EQ(conv::pem_to_x509(conv::x509_to_pem(der)), der) << n;
    }
}

TEST(PemTest, Recognition)
{
    EXPECT_TRUE(cert::isPemFormat(B("some text " + CERT_PEM)));
    EXPECT_FALSE(cert::isPemFormat(B("-----BEGIN CERTIFICATE REQUEST-----\nAAAA\n")));
    EXPECT_FALSE(cert::isPemFormat(B("-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n")));
    EXPECT_FALSE(cert::isPemFormat(B("-----BEGIN")));
    EXPECT_FALSE(crl::isPemFormat(B(CERT_PEM)));
    EXPECT_TRUE(crl::isPemFormat(B(std::string("\0\0", 2) + "-----BEGIN X509 CRL-----")));
}

TEST(PemTest, ReadingLayouts)
{
    const zs::Bytes expected{1, 2, 3, 4, 5, 6};
    const char* cases[] = {
        "-----BEGIN CERTIFICATE-----\nAQIDBAUG\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\r\nAQID\r\nBAUG\r\n-----END CERTIFICATE-----\r\n",
        "-----BEGIN CERTIFICATE-----AQIDBAUG-----END CERTIFICATE-----",
        "Subject: CN=x\nIssuer: CN=x\n-----BEGIN CERTIFICATE-----\nAQIDBAUG\n-----END CERTIFICATE-----\n",
        "-----BEGIN CERTIFICATE-----\nAQIDBAUG\n-----END CERTIFICATE-----   \t\n",
        "-----BEGIN CERTIFICATE-----\nAQIDBAUG\n-----END CERTIFICATE-----\ntrailing notes\n",
        ("-----BEGIN CERTIFICATE-----\nAQIDBAUG\n-----END CERTIFICATE-----\n"
         "-----BEGIN CERTIFICATE-----\nBwgJ\n-----END CERTIFICATE-----\n"),
    };
    for (const char* text : cases) {
        EXPECT_EQ(conv::pem_to_x509(B(text)), expected) << text;
    }
    EXPECT_TRUE(conv::pem_to_x509(B("-----BEGIN CERTIFICATE----------END CERTIFICATE-----")).empty());
}

TEST_F(PemEnglishTest, ReadingRefusesWhatIsNotCertificatePem)
{
    const std::string notPem = "Certificate data format is not PEM";
    const char* cases[] = {
        "\x30\x03\x02\x01\x00",
        "-----BEGIN X509 CRL-----\nAQID\n-----END X509 CRL-----\n",
        "-----BEGIN CERTIFICATE-----",
        "-----BEGIN CERTIFICATE-----\nAQID\n-----END CERT",
        "-----BEGIN CERTIFICATE-----\nAQID\n",
        "-----END CERTIFICATE-----\n-----BEGIN CERTIFICATE-----\nAQID\n",
    };
    for (const char* text : cases) {
        EXPECT_EQ(errorText([&] { conv::pem_to_x509(B(text)); }), notPem) << text;
    }
    EXPECT_EQ(errorText([&] { crl::pem_to_x509(B(CERT_PEM)); }), notPem);
    // A CRL written with the certificate end marker has no CRL end marker.
    EXPECT_EQ(errorText([&] {
                  crl::pem_to_x509(B("-----BEGIN X509 CRL-----\nAQID\n-----END CERTIFICATE-----\n"));
              }),
              notPem);
}

TEST(PemTest, BadBodiesFailAsBase64Does)
{
    for (const char* text : {"-----BEGIN CERTIFICATE-----\nAQ ID\n-----END CERTIFICATE-----\n",
                             "-----BEGIN CERTIFICATE-----\nAQI\n-----END CERTIFICATE-----\n",
                             "-----BEGIN CERTIFICATE-----\nAQ*D\n-----END CERTIFICATE-----\n"}) {
        EXPECT_THROW(conv::pem_to_x509(B(text)), std::invalid_argument) << text;
    }
}

TEST(PemTest, CrlReading)
{
    const zs::Bytes der = testtools::patterned(300);
    const std::string body = S(testtools::openssl("base64 -e", der));
    EXPECT_EQ(crl::pem_to_x509(B("-----BEGIN X509 CRL-----\n" + body + "-----END X509 CRL-----\n")), der);
}

} // namespace pki_pem_test
