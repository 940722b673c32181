#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <stdexcept>

#include "common/CodedErrors.h"
#include "common/Messages.h"
#include "platform/NativeDetector.h"
#include "platform/windows/SpecialFolders.h"
#include "platform/windows/WindowsDetector.h"
#include "tests/platform/windows/FakeWindowsTest.h"

namespace {

using DetectorTest = FakeWindowsTest;

constexpr uint32_t SE_GROUP_ENABLED = 0x4;
constexpr uint32_t SE_GROUP_USE_FOR_DENY_ONLY = 0x10;

TEST_F(DetectorTest, AdministratorsGroupInTheProcessToken)
{
    struct Row
    {
        std::vector<std::pair<std::string, uint32_t>> groups;
        bool admin;
    };
    const Row rows[] = {
        {{{"S-1-1-0", SE_GROUP_ENABLED}, {"S-1-5-32-544", SE_GROUP_ENABLED}}, true},
        {{{"S-1-1-0", SE_GROUP_ENABLED}, {"S-1-5-32-545", SE_GROUP_ENABLED}}, false},
        {{}, false},
        // The filtered token of an administrator who is not elevated still counts.
        {{{"S-1-5-32-544", SE_GROUP_USE_FOR_DENY_ONLY}}, true},
    };
    for (const Row& row : rows) {
        fake().reset();
        fake().groups = row.groups;
        EXPECT_EQ(detector::isLocalAdmin(), row.admin);
        EXPECT_EQ(fake().sidsAlive, 0);
        EXPECT_EQ(fake().handlesAlive, 0);
    }
}

TEST_F(DetectorTest, AdministratorCheckFailures)
{
    fake().groups = {{"S-1-5-32-544", SE_GROUP_ENABLED}};
    fake().sidAllocationFails = true;
    EXPECT_THROW(detector::isLocalAdmin(), detector::InternalError);
    EXPECT_EQ(fake().handlesAlive, 0);
    fake().reset();
    fake().openTokenFails = true;
    EXPECT_THROW(detector::isLocalAdmin(), detector::InternalError);
    EXPECT_EQ(fake().sidsAlive, 0);
    // Another process that cannot be opened.
    fake().reset();
    EXPECT_THROW(detector::tokenInformation(winsys::TOKEN_GROUPS_CLASS, 4242), detector::InternalError);
}

winsys::Adapter adapter(uint32_t status, const char* ip, std::vector<uint8_t> mac)
{
    winsys::Adapter result;
    result.operStatus = status;
    if (ip != nullptr) {
        in_addr address{};
        inet_pton(AF_INET, ip, &address);
        result.firstUnicastIpv4 = address.s_addr;
    }
    result.physicalAddress = std::move(mac);
    return result;
}

constexpr uint32_t UP = 1;
constexpr uint32_t DOWN = 2;

TEST_F(DetectorTest, AdaptersInTheirOrder)
{
    const std::vector<uint8_t> mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    fake().adapterList = {
        adapter(DOWN, "10.0.0.9", {0xAA, 0xBB}),
        adapter(UP, nullptr, mac),
        adapter(UP, "192.168.1.20", {}),
        adapter(UP, "192.168.1.21", mac),
        adapter(UP, "10.1.1.1", {0x02, 0x00, 0x00, 0x00, 0x00, 0x01}),
    };
    EXPECT_EQ(detector::localIp(), "192.168.1.20");
    EXPECT_EQ(detector::macs(), (std::vector<std::string>{"001A2B3C4D5E", "001A2B3C4D5E", "020000000001"}));
    // A loopback adapter that comes first is taken.
    fake().adapterList.insert(fake().adapterList.begin(), adapter(UP, "127.0.0.1", {}));
    EXPECT_EQ(detector::localIp(), "127.0.0.1");
}

TEST_F(DetectorTest, NoAdapterUpAndNoIpv4Adapter)
{
    fake().adapterList = {adapter(DOWN, "10.0.0.9", {0xAA})};
    EXPECT_EQ(detector::localIp(), "");
    EXPECT_TRUE(detector::macs().empty());
    fake().adaptersSizeAnswer = winsys::ERROR_NO_DATA_;
    EXPECT_THROW(detector::localIp(), detector::InternalError);
    EXPECT_THROW(detector::macs(), detector::InternalError);
    fake().adaptersSizeAnswer = 0;
    EXPECT_THROW(detector::macs(), detector::InternalError);
}

TEST_F(DetectorTest, ComputerName)
{
    fake().computerName = "\xD1\xC5\xD0\xC2\xC5\xD0-1";
    EXPECT_EQ(detector::computerName(), "СЕРВЕР-1");
    EXPECT_EQ(fake().log.front(), "GetComputerNameExA(0)");
    EXPECT_EQ(computerNameEx(3), "\xD1\xC5\xD0\xC2\xC5\xD0-1");
    constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
    fake().computerNameError = ERROR_INVALID_PARAMETER;
    try {
        detector::computerName();
        FAIL() << "no error";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.code(), ERROR_INVALID_PARAMETER);
        EXPECT_STREQ(error.what(), "get computer name error");
    }
}

TEST_F(DetectorTest, SpecialFolders)
{
    fake().folderPath = u"C:\\Programme (\u00FCber)";
    EXPECT_EQ(filesys::programFilesFolder(), "C:\\Programme (über)");
    EXPECT_EQ(fake().folderAsked, 38);
    fake().folderResult = winfake::E_FAIL_;
    for (const Language language : {Language::RUSSIAN, Language::ENGLISH}) {
        zs::localization.setLanguage(language);
        try {
            filesys::specialFolderPath(26);
            FAIL() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), language == Language::RUSSIAN ? "Ошибка получения полного пути к каталогу"
                                                                     : "Error getting full directory path");
        }
    }
    zs::localization.setLanguage(Language::RUSSIAN);
}

} // namespace
