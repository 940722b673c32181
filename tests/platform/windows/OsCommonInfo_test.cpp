#include <gtest/gtest.h>

#include "platform/NativeDetector.h"
#include "platform/windows/WindowsDetector.h"
#include "platform/windows/WmiSession.h"
#include "tests/platform/windows/FakeWindowsTest.h"

namespace {

using OsCommonInfoTest = FakeWindowsTest;

TEST_F(OsCommonInfoTest, ReportedSixTwoTakesTheNumbersOfWmi)
{
    fake().version = {6, 2, 9200, 0, 0, 1};
    fake().versionText = u"10.0.22631";
    const detector::OsCommonInfo info = detector::getOsCommonInfo();
    EXPECT_EQ(info.type, "Windows");
    EXPECT_EQ(info.version, "11");
    EXPECT_FALSE(info.isServer);
    EXPECT_EQ(info.servicePack, "0.0");
    const std::vector<std::string> expected = {
        "GetVersionExW",
        "CoInitializeEx(0)",
        "CoInitializeSecurity(-1,0,3,0)",
        "CoCreateInstance",
        "ConnectServer(ROOT\\CIMV2)",
        "CoSetProxyBlanket(10,0,3,3,0)",
        "ExecQuery(WQL,SELECT * FROM Win32_OperatingSystem,48)",
        "Next(-1)",
        "Get(version)",
        "Release(object)",
        "Release(enumerator)",
        "Release(services)",
        "Release(locator)",
        "CoUninitialize",
    };
    EXPECT_EQ(fake().log, expected);
    EXPECT_TRUE(fake().alive.empty());
}

TEST_F(OsCommonInfoTest, OtherVersionsSkipWmi)
{
    struct Row
    {
        winsys::VersionInfo version;
        const char* name;
    };
    // A process with a manifest is told 10.0: minor 0 is below 2.
    const Row rows[] = {
        {{10, 0, 19045, 0, 0, 1}, "10"},
        {{10, 0, 17763, 0, 0, 3}, "Server 2019"},
        {{6, 1, 7601, 1, 0, 1}, "7"},
        {{5, 1, 2600, 3, 0, 1}, "XP"},
    };
    for (const Row& row : rows) {
        fake().reset();
        fake().version = row.version;
        EXPECT_EQ(detector::getOsCommonInfo().version, row.name);
        EXPECT_EQ(fake().log, std::vector<std::string>{"GetVersionExW"});
    }
}

TEST_F(OsCommonInfoTest, ServicePackAndServerFlagComeFromGetVersionEx)
{
    struct Row
    {
        uint16_t spMajor, spMinor;
        uint8_t productType;
        const char* servicePack;
        bool server;
    };
    const Row rows[] = {
        {0, 0, 1, "0.0", false},
        {1, 0, 1, "1.0", false},
        {2, 1, 2, "2.1", true}, // domain controller
        {0, 0, 3, "0.0", true},
    };
    for (const Row& row : rows) {
        fake().reset();
        fake().version = {6, 3, 9600, row.spMajor, row.spMinor, row.productType};
        fake().versionText = u"10.0.20348";
        const detector::OsCommonInfo info = detector::getOsCommonInfo();
        EXPECT_EQ(info.servicePack, row.servicePack);
        EXPECT_EQ(info.isServer, row.server);
        EXPECT_EQ(info.version, row.server ? "Server 2022" : "10");
    }
}

TEST_F(OsCommonInfoTest, VersionTextReadAsStoiDoes)
{
    struct Row
    {
        const char16_t* text;
        bool ok;
        uint32_t major, minor, build;
    };
    const Row rows[] = {
        {u"10.0.19045", true, 10, 0, 19045},
        {u" 10.+0.19045abc", true, 10, 0, 19045},
        {u"10..0.19045", true, 10, 0, 19045}, // an empty item is skipped
        {u"6.3.9600.1", true, 6, 3, 9600},
        {u"10.0", false, 0, 0, 0},
        {u"", false, 0, 0, 0},
        {u"10.x.19045", false, 0, 0, 0},
        {u"10.0.99999999999", false, 0, 0, 0},
        {u"-1.0.1", false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        fake().reset();
        fake().versionText = row.text;
        uint32_t major = 0;
        uint32_t minor = 0;
        uint32_t build = 0;
        {
            WmiSession session;
            if (row.ok) {
                wmiOsVersion(session, major, minor, build);
                EXPECT_EQ(major, row.major);
                EXPECT_EQ(minor, row.minor);
                EXPECT_EQ(build, row.build);
            } else {
                EXPECT_THROW(wmiOsVersion(session, major, minor, build), detector::InternalError);
            }
        }
        EXPECT_TRUE(fake().alive.empty());
        EXPECT_EQ(fake().apartments, 0);
    }
}

TEST_F(OsCommonInfoTest, EveryFailureOfTheQueryIsAnInternalErrorWithCleanUp)
{
    const char* steps[] = {"CoInitializeEx", "CoInitializeSecurity", "CoCreateInstance", "ConnectServer",
                           "CoSetProxyBlanket", "ExecQuery", "Next", "Get"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        fake().reset();
        fake().version = {6, 2, 9200, 0, 0, 1};
        fake().results[step] = winfake::E_FAIL_;
        EXPECT_THROW(detector::getOsCommonInfo(), detector::InternalError);
        EXPECT_TRUE(fake().alive.empty());
        EXPECT_EQ(fake().releaseErrors, 0);
        EXPECT_EQ(fake().apartments, 0);
    }
    // No object, and a version that is not text.
    fake().reset();
    fake().version = {6, 2, 9200, 0, 0, 1};
    fake().nextReturns = 0;
    EXPECT_THROW(detector::getOsCommonInfo(), detector::InternalError);
    fake().reset();
    fake().version = {6, 2, 9200, 0, 0, 1};
    fake().versionText.reset();
    EXPECT_THROW(detector::getOsCommonInfo(), detector::InternalError);
    EXPECT_TRUE(fake().alive.empty());
    EXPECT_EQ(fake().apartments, 0);
    std::string what = detector::InternalError().what();
    EXPECT_EQ(what, "Внутренняя ошибка");
}

TEST_F(OsCommonInfoTest, SecurityAlreadySetIsAcceptedOtherAnswersAreNot)
{
    fake().version = {6, 2, 9200, 0, 0, 1};
    fake().results["CoInitializeSecurity"] = winsys::RPC_E_TOO_LATE_;
    EXPECT_EQ(detector::getOsCommonInfo().version, "10");
    // COM already initialised for the multithreaded apartment answers S_FALSE, still to be balanced.
    fake().reset();
    fake().version = {6, 2, 9200, 0, 0, 1};
    fake().results["CoInitializeEx"] = winfake::S_FALSE_;
    EXPECT_EQ(detector::getOsCommonInfo().version, "10");
    EXPECT_EQ(fake().apartments, 0);
    fake().reset();
    fake().version = {6, 2, 9200, 0, 0, 1};
    fake().results["CoInitializeSecurity"] = winfake::S_FALSE_;
    EXPECT_THROW(detector::getOsCommonInfo(), detector::InternalError);
    EXPECT_EQ(fake().apartments, 0);
}

// Without a fall-back to the numbers of GetVersionExW: a single-threaded thread fails from 6.2 on.
TEST_F(OsCommonInfoTest, SingleThreadedApartmentFailsTheWmiPathOnly)
{
    fake().threadInSta = true;
    fake().version = {6, 2, 9200, 0, 0, 1};
    EXPECT_THROW(detector::getOsCommonInfo(), detector::InternalError);
    EXPECT_EQ(fake().apartments, 0);
    fake().reset();
    fake().threadInSta = true;
    fake().version = {6, 1, 7601, 1, 0, 1};
    EXPECT_EQ(detector::getOsCommonInfo().version, "7");
}

TEST_F(OsCommonInfoTest, FailingGetVersionExIsAnInternalError)
{
    fake().versionOk = false;
    EXPECT_THROW(detector::getOsCommonInfo(), detector::InternalError);
}

} // namespace
