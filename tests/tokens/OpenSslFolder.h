#pragma once
// OpenSSL with its GOST engine, run in a temporary folder of its own that goes with it: the issuer
// of test certificates for keys made on a card, and the independent checker of CMS messages.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "common/StringUtils.h"
#include "tests/RunCommand.h"

namespace testutil {

class OpenSslFolder
{
public:
    OpenSslFolder()
    {
        char pattern[] = "/tmp/morvane_opensslXXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            m_work = pattern;
        }
    }
    ~OpenSslFolder()
    {
        std::error_code ignored;
        if (!m_work.empty()) {
            std::filesystem::remove_all(m_work, ignored);
        }
    }
    OpenSslFolder(const OpenSslFolder&) = delete;
    OpenSslFolder& operator=(const OpenSslFolder&) = delete;

    bool ready() const { return !m_work.empty(); }

    ::testing::AssertionResult run(const std::string& args) const
    {
        int status = 0;
        const std::string out = testutil::run("cd " + m_work + " && openssl " + args + " 2>&1", &status);
        if (status == 0) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "openssl " << args << "\n" << out;
    }

    void write(const std::string& name, const zs::Bytes& value) const
    {
        std::ofstream(m_work + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(value.data()), static_cast<std::streamsize>(value.size()));
    }

    zs::Bytes read(const std::string& name) const
    {
        std::ifstream in(m_work + "/" + name, std::ios::binary);
        return zs::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // A self-signed CA (ca.key, ca.pem) with a new key of `req -newkey`'s kind ("rsa:2048").
    ::testing::AssertionResult makeCa(const std::string& newKey) const
    {
        return run("req -x509 -newkey " + newKey + " -nodes -keyout ca.key -out ca.pem -subj /CN=CA -days 2");
    }

    // The CA's certificate for the public key (DER SubjectPublicKeyInfo), in DER; signer.pem keeps it.
    zs::Bytes issue(const zs::Bytes& subjectPublicKeyInfo, int serial, const std::string& commonName) const
    {
        write("card.der", subjectPublicKeyInfo);
        EXPECT_TRUE(run("pkey -engine gost -pubin -inform DER -in card.der -out card.pem"));
        EXPECT_TRUE(run("req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout dummy.key "
                        "-out request.csr -subj /CN=" +
                        commonName));
        EXPECT_TRUE(run("x509 -req -engine gost -in request.csr -CA ca.pem -CAkey ca.key -set_serial " +
                        std::to_string(serial) + " -force_pubkey card.pem -days 2 -outform DER -out signer.der"));
        EXPECT_TRUE(run("x509 -inform DER -in signer.der -out signer.pem"));
        return read("signer.der");
    }

    // OpenSSL's verdict on a CMS message, by the certificate it carries or, with bySigner, by the last
    // one issue() made; the content for a detached message.
    ::testing::AssertionResult cmsVerifies(const zs::Bytes& cms, const zs::Bytes* content, bool bySigner) const
    {
        write("message.p7s", cms);
        std::string args = "cms -verify -engine gost -binary -inform DER -in message.p7s -noverify -out content.bin";
        if (bySigner) {
            args += " -certfile signer.pem";
        }
        if (content != nullptr) {
            write("message.bin", *content);
            args += " -content message.bin";
        }
        return run(args);
    }

private:
    std::string m_work;
};

} // namespace testutil
