#include "platform/windows/WindowsDetector.h"

namespace {

struct Row
{
    uint32_t major;
    uint32_t minor;
    const char* workstation;
    const char* server;
};

// Versions known by their major and minor numbers.
constexpr Row NAMES[] = {
    {5, 0, "2000", "2000"},         {5, 1, "XP", "Server 2003"},     {6, 0, "Vista", "Server 2008"},
    {6, 1, "7", "Server 2008 R2"}, {6, 2, "8", "Server 2012"},      {6, 3, "8.1", "Server 2012 R2"},
};

// Servers of version 10 by their first build; before the first of them, the preview name.
struct ServerBuild
{
    uint32_t build;
    const char* name;
};
constexpr ServerBuild SERVERS_10[] = {
    {26100, "Server 2025"},
    {20348, "Server 2022"},
    {17763, "Server 2019"},
    {14393, "Server 2016"},
};

const char* server10(uint32_t build)
{
    for (const ServerBuild& row : SERVERS_10) {
        if (build >= row.build) {
            return row.name;
        }
    }
    return "Server 2016 Technical Preview";
}

} // namespace

std::string windowsVersionName(uint32_t major, uint32_t minor, uint32_t build, bool isServer)
{
    if (major == 10) {
        if (isServer) {
            return server10(build);
        }
        return build < 22000 ? "10" : "11";
    }
    // 5.1 and 5.2 (XP x64, Server 2003): every minor but 0 reads as 1.
    const uint32_t rowMinor = major == 5 && minor != 0 ? 1 : minor;
    for (const Row& row : NAMES) {
        if (row.major == major && row.minor == rowMinor) {
            return isServer ? row.server : row.workstation;
        }
    }
    const std::string number = std::to_string(major) + "." + std::to_string(minor);
    return isServer ? "Server " + number : number;
}
