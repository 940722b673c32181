#pragma once
// The CryptoCom stand-ins of testbed/ccom: their files, their digests as rhash computed them at
// build time, the expected-digest override, and the stand-in's test controls (ccomtest_*).
// The library found by bare name is the ccom34 build; libscbrng.so sits beside the ccom35 build.

#include <dlfcn.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "filestore/CryptoComIdentity.h"

namespace ccomtest {

inline std::string standInFolder()
{
    return MORVANE_BINARY_DIR "/testbed/ccom";
}

// Path of a build: a version tag or "broken" (no CCOM_VerifyFree).
inline std::string standInPath(std::string_view build)
{
    return standInFolder() + "/" + std::string(build) + "/libccom.so";
}

inline std::string entropyPath()
{
    return standInFolder() + "/ccom35/libscbrng.so";
}

// Name ("ccom35" ... "ccom33", "scbrng") -> upper-case digest.
inline std::map<std::string, std::string> standInDigests()
{
    std::ifstream in(standInFolder() + "/digests.txt");
    if (!in) {
        throw std::runtime_error("no stand-in digests in " + standInFolder());
    }
    std::map<std::string, std::string> digests;
    std::string name, digest;
    while (in >> name >> digest) {
        digests[name] = digest;
    }
    return digests;
}

// Every build in its own slot, and the entropy library: what a build setting for the stand-ins holds.
inline ccom::ExpectedDigests standInTable()
{
    const auto digests = standInDigests();
    ccom::ExpectedDigests table;
    for (size_t i = 0; i < ccom::LIBRARY_TAGS.size(); ++i) {
        table.library[i] = digests.at(std::string(ccom::LIBRARY_TAGS[i]));
    }
    table.entropy = digests.at("scbrng");
    return table;
}

// Instances constructed from now on take the library found by bare name for the given tag.
inline void actAs(std::string_view tag)
{
    const auto digests = standInDigests();
    ccom::ExpectedDigests table;
    for (size_t i = 0; i < ccom::LIBRARY_TAGS.size(); ++i) {
        if (ccom::LIBRARY_TAGS[i] == tag) {
            table.library[i] = digests.at("ccom34");
        }
    }
    table.entropy = digests.at("scbrng");
    ccom::setExpectedDigests(table);
}

// Keeps the stand-in found by bare name loaded (so its counters live on) and reaches its controls.
// It stays mapped until the process ends: the stand-in keeps per-thread state, and a library with
// thread-local storage unloaded before exit leaves LeakSanitizer's exit-time scan reading freed
// thread-local blocks (its tracer crashes on a loaded machine).
class StandIn
{
public:
    StandIn() : m_handle(dlopen("libccom.so", RTLD_NOW | RTLD_NODELETE))
    {
        if (m_handle == nullptr) {
            throw std::runtime_error(std::string("libccom.so: ") + dlerror());
        }
        reset();
    }
    ~StandIn() { dlclose(m_handle); }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    void failNext(const char* function, int code)
    {
        call<void (*)(const char*, int)>("ccomtest_fail_next")(function, code);
    }
    int calls(const char* function) { return call<int (*)(const char*)>("ccomtest_calls")(function); }
    int openCount() { return call<int (*)()>("ccomtest_open_count")(); }
    void reportPartLength(int length) { call<void (*)(int)>("ccomtest_report_part_length")(length); }
    void setVersion(const char* text) { call<void (*)(const char*)>("ccomtest_set_version")(text); }
    void protectNextRawExport() { call<void (*)()>("ccomtest_protect_next_raw_export")(); }
    void reset() { call<void (*)()>("ccomtest_reset")(); }

private:
    template <typename Function> Function call(const char* name)
    {
        void* address = dlsym(m_handle, name);
        if (address == nullptr) {
            throw std::runtime_error(std::string("stand-in lacks ") + name);
        }
        return reinterpret_cast<Function>(address);
    }

    void* m_handle;
};

} // namespace ccomtest
