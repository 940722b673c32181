/*
 * Sets up PKCS#11 modules for the token tests: it finds the built stub libraries, drives a stub
 * module's control functions and creates a temporary SoftHSM2 token. StubControl loads one module
 * library and resolves all its control functions once, in its constructor. Its byte accessors ask
 * for the size first, then copy the data. SoftHsmToken writes a configuration, points
 * SOFTHSM2_CONF at it and initialises a token with softhsm2-util, then loads the module and takes
 * the first initialised slot.
 */
#pragma once
// PKCS#11 modules for the token tests: a SoftHSM2 token in a folder of its own, and the stand-in
// module with its test controls.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/DynamicLibrary.h"
#include "common/StringUtils.h"
#include "testbed/p11stub/P11StubControl.h"
#include "tests/RunCommand.h"
#include "tokens/Pkcs11.h"

namespace p11test {

inline zs::Bytes bytes(std::string_view text)
{
    // Copies each char as one byte with no encoding conversion, so UTF-8 text keeps its raw bytes.
    return zs::Bytes(text.begin(), text.end());
}

inline std::string binaryDir()
{
    const char* dir = std::getenv("MORVANE_BINARY_DIR");
    // The environment variable overrides the compile-time macro of the same name; the macro is
    // used only when the variable is unset.
    return dir != nullptr ? dir : MORVANE_BINARY_DIR;
}

// The stand-in module built under the name; every name is a module of its own.
inline std::string stubPath(const std::string& name = "p11stub")
{
    // For example, a binary dir "/b" and the default name give "/b/testbed/p11stub/libp11stub.so".
    return binaryDir() + "/testbed/p11stub/lib" + name + ".so";
}

// The test controls of a stand-in module; holds the file loaded, so the state stays.
class StubControl
{
public:
    explicit StubControl(const std::string& path = stubPath())
        : m_library(path), reset(m_library.getFunction<p11stub_reset_fn>("p11stub_reset")),
          configure(m_library.getFunction<p11stub_configure_fn>("p11stub_configure")),
          inject(m_library.getFunction<p11stub_inject_fn>("p11stub_inject")),
          calls(m_library.getFunction<p11stub_calls_fn>("p11stub_calls")),
          lastInput(m_library.getFunction<p11stub_last_input_fn>("p11stub_last_input")),
          lastAttribute(m_library.getFunction<p11stub_last_attribute_fn>("p11stub_last_attribute")),
          signSlack(m_library.getFunction<p11stub_sign_slack_fn>("p11stub_sign_slack")),
          sessions(m_library.getFunction<p11stub_sessions_fn>("p11stub_sessions")),
          objects(m_library.getFunction<p11stub_objects_fn>("p11stub_objects")),
          hideSlots(m_library.getFunction<p11stub_hide_slots_fn>("p11stub_hide_slots"))
    {
    }

    zs::Bytes input(const char* function, unsigned long index) const
    {
        return read([&](unsigned char* b, unsigned long n) { return lastInput(function, index, b, n); });
    }
    zs::Bytes attribute(const char* function, CK_ATTRIBUTE_TYPE type) const
    {
        return read([&](unsigned char* b, unsigned long n) { return lastAttribute(function, type, b, n); });
    }
    bool hasAttribute(const char* function, CK_ATTRIBUTE_TYPE type) const
    {
        // Only a negative result counts as absent, so an attribute of length zero still reports
        // true.
        return lastAttribute(function, type, nullptr, 0) >= 0;
    }

private:
    template <typename Read> static zs::Bytes read(Read read)
    {
        // The first call passes a null buffer and zero length only to learn the size. A size of
        // zero or less leaves the result empty and skips the second call; a size of 32 allocates
        // 32 bytes for the second call to fill.
        const long size = read(nullptr, 0);
        zs::Bytes value(size > 0 ? static_cast<size_t>(size) : 0);
        if (size > 0) {
            read(value.data(), static_cast<unsigned long>(size));
        }
        return value;
    }

    // Declared before the function pointers, so it is initialised first; the getFunction calls in
    // the constructor depend on that order.
    DynamicLibrary m_library;

public:
    const p11stub_reset_fn reset;
    const p11stub_configure_fn configure;
    const p11stub_inject_fn inject;
    const p11stub_calls_fn calls;
    const p11stub_last_input_fn lastInput;
    const p11stub_last_attribute_fn lastAttribute;
    const p11stub_sign_slack_fn signSlack;
    const p11stub_sessions_fn sessions;
    const p11stub_objects_fn objects;
    const p11stub_hide_slots_fn hideSlots;
};

inline constexpr const char* SOFTHSM_MODULE = "/usr/lib/softhsm/libsofthsm2.so";
inline constexpr const char* SOFTHSM_PIN = "1234";
inline constexpr const char* SOFTHSM_SO_PIN = "12345678";

// A SoftHSM2 token initialised in a temporary folder of its own; the cached wrapper of the module
// is loaded afresh so that it reads this folder's configuration.
class SoftHsmToken
{
public:
    SoftHsmToken()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvane_softhsmXXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so pattern holds the created path
        // afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        m_dir = pattern;
        std::filesystem::create_directory(m_dir + "/tokens");
        std::ofstream(m_dir + "/softhsm2.conf") << "directories.tokendir = " << m_dir
                                                << "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n";
        // Must be set before the module is loaded. The overwrite flag 1 replaces a value left by
        // an earlier token.
        setenv("SOFTHSM2_CONF", (m_dir + "/softhsm2.conf").c_str(), 1);
        int status = 0;
        testutil::run(std::string("softhsm2-util --init-token --free --label morvane --pin ") + SOFTHSM_PIN +
                          " --so-pin " + SOFTHSM_SO_PIN + " >/dev/null 2>&1",
                      &status);
        if (status != 0) {
            throw std::runtime_error("softhsm2-util --init-token failed");
        }
        module = Pkcs11::instance(SOFTHSM_MODULE, false);
        // The constructor returns at the first slot whose token reports CKF_TOKEN_INITIALIZED, so
        // the throw below runs only when no slot qualifies.
        for (const CK_SLOT_ID id : module->slotList(true)) {
            CK_TOKEN_INFO info{};
            if (module->get()->C_GetTokenInfo(id, &info) == CKR_OK &&
                (info.flags & CKF_TOKEN_INITIALIZED) != 0) {
                slot = id;
                // The serial number field has a fixed width and no terminator, so it is read by
                // its full size and then trimmed.
                serial = zs::trim(std::string_view(reinterpret_cast<const char*>(info.serialNumber),
                                                   sizeof(info.serialNumber)));
                return;
            }
        }
        throw std::runtime_error("no initialised SoftHSM2 token");
    }

    ~SoftHsmToken()
    {
        // Drops this object's module reference before the token folder is deleted.
        module.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::shared_ptr<Pkcs11> module;
    CK_SLOT_ID slot = 0;
    std::string serial;

private:
    std::string m_dir;
};

} // namespace p11test
