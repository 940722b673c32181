#pragma once
// OpenSSL's command line (with the GOST engine where the algorithm needs it) as the independent
// signer of the CryptoAPI layer's tests, working in a folder of the test's own.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/StringUtils.h"
#include "tests/RunCommand.h"

namespace capitest {

class Oracle
{
public:
    explicit Oracle(std::filesystem::path folder) : m_folder(std::move(folder))
    {
        std::filesystem::create_directories(m_folder);
    }

    std::string path(const std::string& name) const { return (m_folder / name).string(); }

    void write(const std::string& name, const zs::Bytes& bytes) const
    {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    zs::Bytes read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return zs::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Runs "openssl <arguments>" in the folder; true when it exits 0.
    bool openssl(const std::string& arguments) const
    {
        int status = 0;
        testutil::run("cd '" + m_folder.string() + "' && openssl " + arguments + " 2>/dev/null", &status);
        return status == 0;
    }

    std::string output(const std::string& command) const
    {
        return testutil::run("cd '" + m_folder.string() + "' && " + command + " 2>/dev/null");
    }

private:
    std::filesystem::path m_folder;
};

} // namespace capitest
