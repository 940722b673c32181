// Certificate files of a PSE folder: name filters by type, PEM and DER files, and broken files
// skipped one by one. PEM files are made by OpenSSL from the DER fixtures.

#include "provider/PseCertificateFiles.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Messages.h"
#include "tests/RunCommand.h"

namespace provider_psecertificatefiles_test {

namespace {

const std::string X509_DATA = std::string(MORVANE_TEST_DATA "/x509/");

zs::Bytes readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return zs::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CertFolder
{
public:
    CertFolder()
    {
        char path[] = "/tmp/morvane_psecertXXXXXX";
        if (mkdtemp(path) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        m_path = path;
    }
    ~CertFolder() { testutil::run("rm -rf '" + m_path + "'"); }
    CertFolder(const CertFolder&) = delete;
    CertFolder& operator=(const CertFolder&) = delete;

    const std::string& path() const { return m_path; }
    void subfolder(const std::string& name) const { mkdir((m_path + "/" + name).c_str(), 0700); }
    void der(const std::string& name, const std::string& fixture) const
    {
        testutil::run("cp '" + X509_DATA + fixture + "' '" + m_path + "/" + name + "'");
    }
    void pem(const std::string& name, const std::string& fixture) const
    {
        int status = 0;
        testutil::run("openssl x509 -inform DER -in '" + X509_DATA + fixture + "' -outform PEM -out '" +
                          m_path + "/" + name + "'",
                      &status);
        if (status != 0) {
            throw std::runtime_error("openssl x509 failed");
        }
    }
    void text(const std::string& name, const std::string& content) const
    {
        std::ofstream(m_path + "/" + name) << content;
    }

private:
    std::string m_path;
};

struct Listed
{
    zs::Bytes id;
    std::string fixture;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> listing(const std::string& folder, CertType type)
{
    const std::vector<std::string> fixtures = {"gost2012_256_a.der", "crafted_v1.der", "crafted_v3_noext.der",
                                               "rsa_v3.der"};
    std::vector<Listed> result;
    for (const X509& certificate : findCertificatesInFolder(folder, type)) {
        std::string name = "?";
        for (const std::string& fixture : fixtures) {
            if (certificate.data() == readAll(X509_DATA + fixture)) {
                name = fixture;
            }
        }
        result.push_back({certificate.id(), name});
    }
    return result;
}

} // namespace

TEST(PseCertificateFilesTest, NameFiltersByTypeInFolderThenSubfolder)
{
    CertFolder folder;
    folder.subfolder("cert");
    folder.subfolder("ca");
    folder.pem("cert.pem", "gost2012_256_a.der");  // serial 12 34, 8 characters
    folder.der("ca.pem", "crafted_v3_noext.der");  // serial 01, 6 characters
    folder.der("008F0102.pem", "rsa_v3.der");      // upper-case hex: other party's
    folder.der(".pem", "crafted_v1.der");          // too short for every type
    folder.der("cert.der", "crafted_v1.der");      // not .pem
    folder.der("cert/cert.pem", "crafted_v1.der"); // serial 00 8F
    folder.pem("cert/other.pem", "crafted_v3_noext.der");
    folder.der("ca/x.pem", "rsa_v3.der"); // CA files must begin with "ca" in the subfolder too
    folder.der("ca/cacert.pem", "crafted_v1.der");

    const std::vector<Listed> user = {{{0x12, 0x34}, "gost2012_256_a.der"}, {{0x00, 0x8F}, "crafted_v1.der"}};
    const std::vector<Listed> authority = {{{0x01}, "crafted_v3_noext.der"},
                                           {{0x00, 0x8F}, "crafted_v1.der"}};
    const std::vector<Listed> other = {{{0x00, 0x8F, 0x01, 0x02}, "rsa_v3.der"},
                                       {{0x01}, "crafted_v3_noext.der"}};
    EXPECT_EQ(listing(folder.path(), CERT_USER), user);
    EXPECT_EQ(listing(folder.path(), CERT_AUTHORITY), authority);
    EXPECT_EQ(listing(folder.path(), CERT_OTHER), other);
    EXPECT_EQ(listing(folder.path(), CERT_UNSPECIFIED), other);

    for (const int type : {4, -1}) {
        SCOPED_TRACE(type);
        try {
            (void)findCertificatesInFolder(folder.path(), static_cast<CertType>(type));
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), cp::localization.get("CP-012003"));
        }
    }
    EXPECT_THROW((void)findCertificatesInFolder(folder.path() + "/missing", static_cast<CertType>(4)),
                 std::invalid_argument);
}

TEST(PseCertificateFilesTest, BrokenFileIsSkippedAlone)
{
    const struct
    {
        const char* name;
        std::string content;
    } broken[] = {
        {"not a certificate", "hello"},
        {"PEM with a bad body", "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n"},
        {"empty", ""},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        // Whatever the listing order, the broken file hides neither of the others.
        for (const char* brokenName : {"00.pem", "55.pem", "FF.pem"}) {
            CertFolder folder;
            folder.text(brokenName, b.content);
            folder.der(std::string(brokenName) == "00.pem" ? "11.pem" : "00.pem", "crafted_v1.der");
            folder.pem(std::string(brokenName) == "FF.pem" ? "11.pem" : "FF.pem", "rsa_v3.der");
            std::vector<Listed> listed = listing(folder.path(), CERT_OTHER);
            std::sort(listed.begin(), listed.end(),
                      [](const Listed& a, const Listed& b) { return a.id < b.id; });
            const std::vector<Listed> expected = {{{0x00, 0x8F}, "crafted_v1.der"},
                                                  {{0x00, 0x8F, 0x01, 0x02}, "rsa_v3.der"}};
            EXPECT_EQ(listed, expected);
        }
    }
}

TEST(PseCertificateFilesTest, MissingFolderOrSubfolderYieldsWhatIsThere)
{
    CertFolder folder;
    EXPECT_TRUE(findCertificatesInFolder(folder.path() + "/missing", CERT_USER).empty());
    folder.der("cert.pem", "crafted_v1.der");
    EXPECT_EQ(findCertificatesInFolder(folder.path(), CERT_USER).size(), 1U); // no "cert" subfolder
    folder.subfolder("cert");
    folder.subfolder("cert/cert.pem"); // a directory with a matching name is not a file
    EXPECT_EQ(findCertificatesInFolder(folder.path(), CERT_USER).size(), 1U);
}

} // namespace provider_psecertificatefiles_test
