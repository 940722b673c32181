#pragma once
// Facts about the machine the client runs on: names, the local IPv4 address, hardware addresses,
// the operating system.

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
};

// A system query failed; the text is the same in every language.
class InternalError : public std::exception
{
public:
    const char* what() const noexcept override;
};

// The node name.
std::string computerName();
// System name and release, word size, administrator rights.
OsCommonInfo getOsCommonInfo();
// True for the real user root, or when the effective user belongs to an administrator group.
bool isLocalAdmin();
// The numeric address of the first IPv4 interface that is up and not loopback; "" when none.
std::string localIp();
// The hardware addresses (upper-case hex) of the link-layer interfaces that are up and not
// loopback, in the system's order, repeats kept.
std::vector<std::string> macs();

} // namespace detector
