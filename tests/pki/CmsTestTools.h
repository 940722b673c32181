#pragma once
// Test keys, certificates and CMS messages made by the openssl command line tool (with the GOST
// engine), and helpers to hand files to it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/StringUtils.h"
#include "tests/RunCommand.h"

namespace cmstest {

// A folder of its own per test process, removed at exit.
inline const std::string& workDir()
{
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvane_cmsXXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return std::string("/tmp");
        }
        return pattern;
    }();
    static const struct Cleanup
    {
        ~Cleanup()
        {
            std::error_code ignored;
            if (dir != "/tmp") {
                std::filesystem::remove_all(dir, ignored);
            }
        }
    } cleanup;
    return dir;
}

inline std::string path(const std::string& name)
{
    return workDir() + "/" + name;
}

inline std::string write(const std::string& name, const zs::Bytes& bytes)
{
    const std::string file = path(name);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

inline zs::Bytes read(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return zs::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True when `openssl <args>` exits with 0; its output goes to openssl.log in the work folder.
inline bool openssl(const std::string& args)
{
    const std::string command = "cd " + workDir() + " && openssl " + args + " >>openssl.log 2>&1";
    return std::system(command.c_str()) == 0;
}

inline std::string capture(const std::string& args)
{
    return testutil::run("cd " + workDir() + " && openssl " + args + " 2>/dev/null");
}

// A key and its self-signed certificate: <name>.key, <name>.pem, <name>.der in the work folder.
struct Signer
{
    std::string name;
    bool gost = false;
    zs::Bytes certificate;

    std::string engine() const { return gost ? " -engine gost" : ""; }
    std::string key() const { return name + ".key"; }
    std::string pem() const { return name + ".pem"; }
};

inline Signer makeSigner(const std::string& name, bool gost, const std::string& subject,
                         const std::string& serial)
{
    Signer signer{name, gost, {}};
    const std::string newkey = gost ? "-engine gost -newkey gost2012_256 -pkeyopt paramset:A -md_gost12_256"
                                    : "-newkey rsa:2048 -sha256";
    EXPECT_TRUE(openssl("req -x509 " + newkey + " -nodes -keyout " + signer.key() + " -out " + signer.pem() +
                        " -subj '" + subject + "' -days 30 -set_serial " + serial));
    EXPECT_TRUE(
        openssl("x509" + signer.engine() + " -in " + signer.pem() + " -outform DER -out " + name + ".der"));
    signer.certificate = read(path(name + ".der"));
    EXPECT_FALSE(signer.certificate.empty());
    return signer;
}

// Made once per process.
inline const Signer& rsaSigner()
{
    static const Signer signer = makeSigner("rsa", false, "/CN=RSA signer/O=Morvane test", "0x81");
    return signer;
}

inline const Signer& gostSigner()
{
    static const Signer signer = makeSigner("gost", true, "/CN=GOST signer/O=Morvane test", "0x0102030405");
    return signer;
}

// The same serial as rsaSigner under another issuer.
inline const Signer& rsaTwin()
{
    static const Signer signer = makeSigner("twin", false, "/CN=Other issuer", "0x81");
    return signer;
}

} // namespace cmstest
