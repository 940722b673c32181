#pragma once
// Points the CryptoAPI layer at the test CSP, gives each test its own CSP home folder and reaches
// the CSP's test controls.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/Messages.h"
#include "csp/CryptoApiWrapper.h"

#ifndef MORVANE_CAPISTUB_DIR
#define MORVANE_CAPISTUB_DIR ""
#define MORVANE_CAPISTUB_VARIANT_DIR ""
#endif

namespace capitest {

inline const std::string STUB_DIR = MORVANE_CAPISTUB_DIR;
inline const std::string VARIANT_DIR = MORVANE_CAPISTUB_VARIANT_DIR;

// The test CSP's controls; the library stays loaded for the process, so its state outlives
// reloads of the CSP libraries by the layer.
class Controls
{
public:
    static Controls& get()
    {
        static Controls controls;
        return controls;
    }

    void failNext(const char* function, uint32_t code) const { m_failNext(function, code); }
    uint32_t callCount(const char* function) const { return m_callCount(function); }
    void reset() const { m_reset(); }
    uint32_t openHandles() const { return m_openHandles(); }
    const char* lastContainerName() const { return m_lastContainerName(); }
    const char* lastParamSetOid() const { return m_lastParamSetOid(); }
    // Bound when the test CSP offers them; the tests that need them check first.
    uint32_t lastProviderType() const { return m_lastProviderType ? m_lastProviderType() : 0; }
    std::string lastHashParamSet() const { return m_lastHashParamSet ? m_lastHashParamSet() : ""; }
    uint32_t putKey(const char* container, uint32_t spec, const zs::Bytes& blob, const char* hashOid) const
    {
        return m_putKey(container, spec, blob.data(), static_cast<uint32_t>(blob.size()), hashOid);
    }
    // Provider name under the type; null: the default.
    void setVendor(uint32_t type, const char* name) const { m_setVendor(type, name); }
    // Named containers under the type: missing / silent-refusal codes, the name reported afterwards.
    void setTypeKnob(uint32_t type, uint32_t missing, uint32_t silentRefusal, const char* reported) const
    {
        m_setTypeKnob(type, missing, silentRefusal, reported);
    }
    // "name<TAB>type<TAB>FLAGS" lines, one per acquisition since the last reset.
    std::string acquisitions() const { return m_acquisitions(); }
    // Flags of the container enumeration calls, "(19) 19 1A".
    std::string enumerationFlags() const { return m_enumerationFlags(); }
    // An RSA key pair from its DER private key; 0 on success.
    uint32_t putRsaKey(const char* container, uint32_t spec, const zs::Bytes& der, const char* hashOid) const
    {
        return m_putRsaKey
                   ? m_putRsaKey(container, spec, der.data(), static_cast<uint32_t>(der.size()), hashOid)
                   : 1;
    }

private:
    Controls() : m_library(dlopen((STUB_DIR + "libcapistub.so").c_str(), RTLD_NOW))
    {
        if (m_library == nullptr) {
            return;
        }
        bind(m_failNext, "capistub_failNext");
        bind(m_callCount, "capistub_callCount");
        bind(m_reset, "capistub_reset");
        bind(m_openHandles, "capistub_openHandles");
        bind(m_lastContainerName, "capistub_lastContainerName");
        bind(m_lastParamSetOid, "capistub_lastParamSetOid");
        bind(m_putKey, "capistub_putKey");
        bind(m_lastProviderType, "capistub_lastProviderType");
        bind(m_lastHashParamSet, "capistub_lastHashParamSet");
        bind(m_putRsaKey, "capistub_putRsaKey");
        bind(m_setVendor, "capistub_setVendor");
        bind(m_setTypeKnob, "capistub_setTypeKnob");
        bind(m_acquisitions, "capistub_acquisitions");
        bind(m_enumerationFlags, "capistub_enumerationFlags");
    }
    template <typename Function> void bind(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(dlsym(m_library, name));
    }

public:
    bool loaded() const
    {
        return m_library != nullptr && m_putKey != nullptr && m_setVendor != nullptr &&
               m_setTypeKnob != nullptr && m_acquisitions != nullptr && m_enumerationFlags != nullptr;
    }

private:
    void* m_library;
    void (*m_failNext)(const char*, uint32_t) = nullptr;
    uint32_t (*m_callCount)(const char*) = nullptr;
    void (*m_reset)() = nullptr;
    uint32_t (*m_openHandles)() = nullptr;
    const char* (*m_lastContainerName)() = nullptr;
    const char* (*m_lastParamSetOid)() = nullptr;
    uint32_t (*m_putKey)(const char*, uint32_t, const uint8_t*, uint32_t, const char*) = nullptr;
    uint32_t (*m_lastProviderType)() = nullptr;
    const char* (*m_lastHashParamSet)() = nullptr;
    uint32_t (*m_putRsaKey)(const char*, uint32_t, const uint8_t*, uint32_t, const char*) = nullptr;
    void (*m_setVendor)(uint32_t, const char*) = nullptr;
    void (*m_setTypeKnob)(uint32_t, uint32_t, uint32_t, const char*) = nullptr;
    const char* (*m_acquisitions)() = nullptr;
    const char* (*m_enumerationFlags)() = nullptr;
};

// Each test: a fresh CSP home, the layer on the regular CSP libraries, English texts; at the end
// every CSP handle the test opened must be released.
class CapiStubTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (STUB_DIR.empty() || !Controls::get().loaded()) {
            GTEST_SKIP() << "test CSP not built";
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "capistub-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_home = pattern;
        setenv("CAPISTUB_HOME", m_home.c_str(), 1);
        capi::setCspLibDir(STUB_DIR);
        controls().reset();
        capi::localization.setLanguage(Language::ENGLISH);
    }

    void TearDown() override
    {
        if (m_home.empty()) {
            return;
        }
        EXPECT_EQ(controls().openHandles(), 0u);
        capi::localization.setLanguage(Language::RUSSIAN);
        unsetenv("CAPISTUB_HOME");
        std::error_code error;
        std::filesystem::remove_all(m_home, error);
    }

    static const Controls& controls() { return Controls::get(); }
    const std::filesystem::path& home() const { return m_home; }

private:
    std::filesystem::path m_home;
};

} // namespace capitest
