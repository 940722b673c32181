#pragma once
// The chains, CRLs and keys of tests/data/pkix/make_chain.sh, made by OpenSSL's GOST engine when
// the first test of a build needs them, and small helpers over DER.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module/pkix_utils.h"
#include "tests/RunCommand.h"
#include "tests/pki/ExternalTools.h"

namespace vardo_test {

using Der = std::vector<uint8_t>;

class PkixFixtures
{
public:
    // The folder with the fixtures; empty when the script failed.
    static const std::filesystem::path& dir()
    {
        static const Folder folder;
        return folder.path;
    }
    static Der der(const std::string& name)
    {
        std::ifstream in(dir() / (name + ".der"), std::ios::binary);
        return Der(std::istreambuf_iterator<char>(in), {});
    }
    static std::string path(const std::string& name) { return (dir() / name).string(); }

private:
    struct Folder
    {
        Folder()
        {
            // Made once per build and script: the test processes of one run share it (flock).
            path = VARDO_PKIX_DIR;
            const std::string dir = path.string();
            const std::string command =
                "flock " + dir + ".lock sh -c '[ " + dir + "/done -nt " VARDO_PKIX_SCRIPT " ] || { rm -rf " +
                dir + " && bash " VARDO_PKIX_SCRIPT " " + dir + " && touch " + dir + "/done; }'";
            int status = -1;
            testutil::run(command, &status);
            if (status != 0) {
                ADD_FAILURE() << "make_chain.sh failed, see " << path << "/make_chain.log";
            }
        }
        std::filesystem::path path;
    };
};

// Upper-case hex of bytes; hex text to bytes.
inline std::string hex(const uint8_t* data, size_t length)
{
    std::string text = testtools::toHex(Der(data, data + length));
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

inline Der unhex(const std::string& text)
{
    return testtools::fromHex(text);
}

// The DER of an asn1c value as upper-case hex.
inline std::string derHex(asn_TYPE_descriptor_t* type, const void* value)
{
    uint8_t* der = nullptr;
    size_t length = 0;
    if (encode_type(type, value, &der, &length) != ERR_OK) {
        return "encoding failed";
    }
    std::string text = hex(der, length);
    free(der);
    return text;
}

inline void writeFile(const std::string& path, const Der& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// `openssl req -verify` over a request written to path: its text output, or the failure.
inline std::string opensslVerifyRequest(const Der& der, const std::string& path)
{
    writeFile(path, der);
    int status = -1;
    const std::string out =
        testutil::run("openssl req -engine gost -inform DER -in " + path + " -verify -noout -text 2>&1", &status);
    return status == 0 ? out : "openssl failed: " + out;
}

} // namespace vardo_test
