#pragma once
// Facts about the machine the client runs on: names, the local IPv4 address, hardware addresses,
// the operating system. One interface for every build: jni/NativeDetectorUnix.cpp implements it
// over POSIX, platform/windows/ over the Windows system calls.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace detector {

struct OsCommonInfo
{
    std::string type;
    std::string version;
    uint8_t bits = 0;
    bool isAdmin = false;
    // Filled by the Windows build only.
    bool isServer = false;
    std::string servicePack;
};

// A system query failed; the text is the same in every language.
class InternalError : public std::exception
{
public:
    const char* what() const noexcept override;
};

// The node name (POSIX) or the NetBIOS name (Windows), as UTF-8.
std::string computerName();
// System name and version, administrator rights; word size (POSIX), server flag and service pack
// (Windows).
OsCommonInfo getOsCommonInfo();
// POSIX: the real user root, or the effective user in an administrator group. Windows: the process
// token lists the Administrators group.
bool isLocalAdmin();
// The dotted address of the first IPv4 interface that is up (POSIX: and not loopback); "" when none.
std::string localIp();
// The hardware addresses (upper-case hex) of the interfaces that are up (POSIX: and not loopback),
// in the system's order, repeats kept.
std::vector<std::string> macs();

} // namespace detector
