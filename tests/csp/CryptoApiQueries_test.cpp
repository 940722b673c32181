// CSP version, reader list and the "MY" store through the test CSP, and the same answers reaching
// the provider core through the layer's services.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CapiStubFixture.h"
#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "csp/CryptoApi.h"
#include "csp/CryptoApiContainer.h"
#include "csp/CryptoApiError.h"
#include "pki/AlgorithmIds.h"
#include "pki/Tlv.h"
#include "provider/CspServices.h"
#include "provider/DigestEngine.h"

namespace csp_cryptoapiqueries_test {

namespace {

class CapiQueries : public capitest::CapiStubTest
{
protected:
    void writeHomeFile(const std::string& name, const std::string& content) const
    {
        std::ofstream(home() / name, std::ios::binary) << content;
    }

    size_t storedCertificates() const
    {
        size_t count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(home() / "stores" / "MY", error)) {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    }
};

TEST_F(CapiQueries, VersionBytesAsText)
{
    struct Case
    {
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {
        {std::string("\x00\x05\x00\x00", 4), "5.0"}, {std::string("\x0C\x00\x04\x00", 4), "4.12"},
        {std::string("\x00\x00\x00\x00", 4), "0"},   {std::string(), ""},
        {std::string("\x01\x02\x03", 3), "3.2.1"},   {std::string("\xFF", 1), "255"},
    };
    for (const Case& c : cases) {
        writeHomeFile("version", c.bytes);
        EXPECT_EQ(capi::version(75), c.text) << c.text;
    }
    EXPECT_THROW(capi::version(3), capi::ProvTypeNotDef);
}

TEST_F(CapiQueries, ReadersInTheCspOrderAsUtf8)
{
    EXPECT_TRUE(capi::availableReaders().empty()) << "no readers file";
    // The second text of each entry is the name, in Windows-1251.
    writeHomeFile("readers",
                  "HDIMAGE\tHDIMAGE\nFLASH\tFLASH\nAktiv\tAktiv Co. \xD0\xF3\xF2\xEE\xEA\xE5\xED 0\n"
                  "HDIMAGE\tHDIMAGE\n");
    EXPECT_EQ(capi::availableReaders(),
              (std::vector<std::string>{"HDIMAGE", "FLASH", "Aktiv Co. Рутокен 0", "HDIMAGE"}));
    EXPECT_EQ(controls().lastProviderType(), 75u);

    // Failures give no readers and no error.
    controls().failNext("CryptGetProvParam", 0x80090020);
    EXPECT_TRUE(capi::availableReaders().empty());
    controls().failNext("CryptAcquireContextA", 0x80090017);
    EXPECT_TRUE(capi::availableReaders().empty());
}

TEST_F(CapiQueries, ReadersWithoutTheCspAreNone)
{
    capi::setCspLibDir("/nonexistent/");
    EXPECT_TRUE(capi::availableReaders().empty());
    EXPECT_THROW(capi::version(75), LoadLibraryError);
    capi::setCspLibDir(capitest::STUB_DIR);
}

zs::Bytes readFixture(const std::string& name)
{
    std::ifstream in(std::string(MORVANE_TEST_DATA "/x509/") + name, std::ios::binary);
    return zs::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CapiQueries, InstallingACertificateTwiceSucceeds)
{
    const zs::Bytes certificate = readFixture("gost2012_256_a.der");
    ASSERT_FALSE(certificate.empty());
    capi::installCertificateToSystemStore(80, "\\\\.\\HDIMAGE\\ключ", 1, certificate);
    EXPECT_EQ(storedCertificates(), 1u);
    capi::installCertificateToSystemStore(80, "\\\\.\\HDIMAGE\\ключ", 1, certificate);
    EXPECT_EQ(storedCertificates(), 1u);
    EXPECT_EQ(controls().callCount("CertSetCertificateContextProperty"), 2u);

    capi::installCertificateToSystemStore(75, "other", 2, readFixture("gost2001_a.der"));
    EXPECT_EQ(storedCertificates(), 2u);

    // Other failures of the adding, and bytes that are no certificate, are errors.
    controls().failNext("CertAddCertificateContextToStore", 5);
    try {
        capi::installCertificateToSystemStore(80, "c", 1, readFixture("rsa_v3.der"));
        FAIL() << "no error";
    } catch (const capi::Error& e) {
        EXPECT_EQ(e.code(), 5u);
        EXPECT_STREQ(e.what(), "Access denied");
    }
    EXPECT_THROW(capi::installCertificateToSystemStore(80, "c", 1, {0x30, 0x03, 0x02, 0x01, 0x00}),
                 Asn1DecodingError);
    controls().failNext("CertSetCertificateContextProperty", 0x80090020);
    EXPECT_THROW(capi::installCertificateToSystemStore(80, "c", 1, readFixture("rsa_v3.der")), capi::Error);
    EXPECT_EQ(storedCertificates(), 2u);
}

// What the provider core reaches through the installed services.
TEST_F(CapiQueries, ServicesAnswerForTheProviderCore)
{
    capi::installServices();
    const std::shared_ptr<crypto::CspServices> csp = crypto::cspServices();
    writeHomeFile("version", std::string("\x00\x05\x00\x00", 4));
    EXPECT_EQ(csp->version(75), "5.0");
    writeHomeFile("readers", "R\treader\n");
    EXPECT_EQ(csp->availableReaders(), (std::vector<std::string>{"reader"}));
    const std::shared_ptr<DigestEngine> engine = csp->newDigestEngine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(conv::bytes_to_hex(engine->digest({'a', 'b', 'c'}, SHA_256, DigestByteOrder::LITTLE, "")),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");

    crypto::setCspServices(nullptr);
    const std::shared_ptr<crypto::CspServices> none = crypto::cspServices();
    EXPECT_THROW(none->version(75), CryptoProCSPLoadError);
    EXPECT_TRUE(none->availableReaders().empty());
    EXPECT_THROW(none->newDigestEngine(), CryptoProCSPLoadError);
    EXPECT_THROW(none->verifySign({1}, {1}, GOST_R_3410_2012_256, "1.2.643.2.2.35.1", {1}),
                 CryptoProCSPLoadError);
    EXPECT_THROW(none->verifyRsaSign({1}, {1}, RsaPublicKey{{1}, 3}, SHA_256), CryptoProCSPLoadError);
    capi::installServices();
}

} // namespace

} // namespace csp_cryptoapiqueries_test
