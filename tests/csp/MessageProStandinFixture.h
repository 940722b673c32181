#pragma once
// The MessagePro binding on the stand-in (libmesprox.so on the library path) in a folder of the
// test's own, with OpenSSL's command line (GOST engine) as the independent checker.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "csp/MessagePro.h"
#include "csp/MessageProPaths.h"
#include "tests/RunCommand.h"

namespace mesprotest {

namespace fs = std::filesystem;

class StandinFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/mesprox-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_home = pattern;
        ASSERT_EQ(setenv("MESPROX_HOME", m_home.c_str(), 1), 0);
        ASSERT_NO_THROW(mespro::init());
        m_library = dlopen("libmesprox.so", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(m_library, nullptr);
        mespro::passwordManager()->clear();
        m_pse = (m_home / "x" / "pse").string();
    }

    void TearDown() override
    {
        mespro::clearPrivateKeys();
        mespro::passwordManager()->clear();
        if (m_library != nullptr)
            dlclose(m_library);
        std::error_code error;
        fs::remove_all(m_home, error);
    }

    template <typename Function> Function control(const char* name)
    {
        return reinterpret_cast<Function>(dlsym(m_library, name));
    }

    // A PSE with a key of the algorithm; both passwords cached under the PSE id.
    void makePse(const std::string& pse, const std::string& algorithm, const std::string& password)
    {
        mespro::checkResponse(
            mespro::invoke(mespro::pseGeneration, pse.c_str(), nullptr, password.c_str(), 0));
        mespro::checkResponse(mespro::setNewKeysAlgorithm(algorithm.c_str()));
        mespro::checkResponse(mespro::invoke(mespro::newKeysGenerationEx, pse.c_str(), password.c_str(),
                                             nullptr, password.c_str(), nullptr));
        cachePasswords(pse, password);
    }

    void cachePasswords(const std::string& pse, const std::string& password)
    {
        const std::string id = mespro::makePasswordId(pse);
        mespro::passwordManager()->set(PasswordType::CONTAINER, id, password);
        mespro::passwordManager()->set(PasswordType::KEY, id, password);
    }

    std::string path(const std::string& name) const { return (m_home / name).string(); }

    std::string read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    // "openssl <arguments>" with the GOST engine in the test folder; true when it exits 0.
    bool openssl(const std::string& arguments, std::string* output = nullptr) const
    {
        int status = 0;
        const std::string out =
            testutil::run("cd '" + m_home.string() + "' && openssl " + arguments + " 2>&1", &status);
        if (output != nullptr)
            *output = out;
        return status == 0;
    }

    fs::path m_home;
    std::string m_pse;
    void* m_library = nullptr;
};

} // namespace mesprotest
