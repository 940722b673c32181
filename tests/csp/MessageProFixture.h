#pragma once
// A MessagePro stand-in home of its own per test, its test controls, and helpers for containers.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "csp/MessagePro.h"
#include "csp/MessageProContainer.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"

namespace mespro_test {

namespace fs = std::filesystem;

inline const std::wstring PASSWORD = L"secret-1";

class MessageProFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/mespro-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_home = pattern;
        ASSERT_EQ(setenv("MESPROX_HOME", m_home.c_str(), 1), 0);
        // The store's own temporary folders go here, so a test sees what is left behind.
        fs::create_directories(m_home / "tmp");
        const char* previous = std::getenv("TMPDIR");
        m_previousTmp = previous != nullptr ? previous : "";
        ASSERT_EQ(setenv("TMPDIR", (m_home / "tmp").c_str(), 1), 0);
        ASSERT_NO_THROW(mespro::init());
        m_library = dlopen("libmesprox.so", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(m_library, nullptr);
        mespro::passwordManager()->clear();
    }

    void TearDown() override
    {
        mespro::passwordManager()->clear();
        if (m_library != nullptr)
            dlclose(m_library);
        if (m_previousTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", m_previousTmp.c_str(), 1);
        std::error_code error;
        fs::remove_all(m_home, error);
    }

    template <typename Function> Function control(const char* name)
    {
        auto function = reinterpret_cast<Function>(dlsym(m_library, name));
        if (function == nullptr)
            throw std::runtime_error(std::string("stand-in control missing: ") + name);
        return function;
    }
    int calls(const char* name) { return control<int (*)(const char*)>("mesprox_test_calls")(name); }
    void failNext(const char* name, int code)
    {
        control<void (*)(const char*, int)>("mesprox_test_fail_next")(name, code);
    }

    std::string folder(const std::string& name = "pse") const { return (m_home / name).string(); }

    void makeToken(const std::string& name, const std::string& info, const std::string& pin = {})
    {
        fs::create_directories(m_home / "tokens" / name);
        std::ofstream(m_home / "tokens" / name / "info") << info;
        if (!pin.empty())
            std::ofstream(m_home / "tokens" / name / "pin") << pin;
    }

    // A folder container holding a new key under PASSWORD.
    std::unique_ptr<MessageProContainer> folderWithKey(const std::string& name = "pse")
    {
        auto store = std::make_unique<MessageProContainer>(folder(name), true);
        store->createNewKey("", 0, GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, crypto_pro_param::A, "",
                            PASSWORD);
        return store;
    }

    static KeyStore::KeyPtr onlyKey(KeyStore& store)
    {
        const auto keys = store.getKeysList();
        if (keys.size() != 1)
            throw std::runtime_error("expected one key, got " + std::to_string(keys.size()));
        return keys.begin()->second;
    }

    // Names of the files below a folder, recursively.
    static std::vector<std::string> filesBelow(const fs::path& root)
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(root, error))
            names.push_back(entry.path().string());
        return names;
    }

    fs::path tmpFolder() const { return m_home / "tmp"; }

    fs::path m_home;
    std::string m_previousTmp;
    void* m_library = nullptr;
};

} // namespace mespro_test
