#include "platform/windows/WindowsDetector.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsVersionName, EveryRowForWorkstationsAndServers)
{
    struct Row
    {
        uint32_t major, minor, build;
        const char* workstation;
        const char* server;
    };
    const Row rows[] = {
        {5, 0, 2195, "2000", "2000"},
        {5, 1, 2600, "XP", "Server 2003"},
        {5, 2, 3790, "XP", "Server 2003"},
        {6, 0, 6002, "Vista", "Server 2008"},
        {6, 1, 7601, "7", "Server 2008 R2"},
        {6, 2, 9200, "8", "Server 2012"},
        {6, 3, 9600, "8.1", "Server 2012 R2"},
        {6, 4, 9841, "6.4", "Server 6.4"},
        {7, 0, 0, "7.0", "Server 7.0"},
        {4, 10, 1998, "4.10", "Server 4.10"},
        // Servers of version 10 by build; before the first release, the preview name.
        {10, 0, 10240, "10", "Server 2016 Technical Preview"},
        {10, 0, 14392, "10", "Server 2016 Technical Preview"},
        {10, 0, 14393, "10", "Server 2016"},
        {10, 0, 17763, "10", "Server 2019"},
        {10, 0, 19045, "10", "Server 2019"},
        {10, 0, 20348, "10", "Server 2022"},
        {10, 0, 21999, "10", "Server 2022"},
        {10, 0, 22000, "11", "Server 2022"},
        {10, 0, 22631, "11", "Server 2022"},
        {10, 0, 26100, "11", "Server 2025"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.major) + "." + std::to_string(row.minor) + "." + std::to_string(row.build));
        EXPECT_EQ(windowsVersionName(row.major, row.minor, row.build, false), row.workstation);
        EXPECT_EQ(windowsVersionName(row.major, row.minor, row.build, true), row.server);
    }
}

} // namespace
