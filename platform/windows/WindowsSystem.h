#pragma once
// The Windows calls of the Windows specifics, one virtual function each, in plain types sized as
// Windows has them, so that the logic over them compiles on every platform. The Windows build binds
// them to Win32 (platform/windows/win32/); the tests bind a scriptable fake of their own.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace winsys {

using HResult = int32_t;
using Handle = void*;
// A COM interface pointer; every one obtained is given back through System::release.
struct ComObject;

constexpr HResult S_OK_ = 0;
constexpr HResult RPC_E_TOO_LATE_ = static_cast<HResult>(0x80010119U);
constexpr uint32_t COINIT_MULTITHREADED_ = 0;
constexpr uint32_t VER_NT_WORKSTATION_ = 1;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER_ = 122;
constexpr uint32_t ERROR_BUFFER_OVERFLOW_ = 111;
constexpr uint32_t ERROR_MORE_DATA_ = 234;
constexpr uint32_t ERROR_NO_DATA_ = 232;
constexpr uint32_t PROCESS_QUERY_INFORMATION_ = 0x400;
constexpr uint32_t TOKEN_QUERY_ = 8;
constexpr uint32_t TOKEN_GROUPS_CLASS = 2;
constexpr uint32_t AF_INET_ = 2;
constexpr uint32_t GAA_FLAG_SKIP_MULTICAST_ = 4;
constexpr uint32_t IF_OPER_STATUS_UP = 1;
constexpr int32_t CSIDL_PROGRAM_FILES_ = 38;
constexpr size_t MAX_PATH_ = 260;

// The fields of OSVERSIONINFOEXW that are read.
struct VersionInfo
{
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint16_t servicePackMajor = 0;
    uint16_t servicePackMinor = 0;
    uint8_t productType = 0;
};

// The layout of TOKEN_GROUPS and SID_AND_ATTRIBUTES, which GetTokenInformation writes for
// TokenGroups: the count, then the entries at ENTRIES_OFFSET.
struct SidAndAttributes
{
    void* sid;
    uint32_t attributes;
};
struct TokenGroupsHead
{
    uint32_t groupCount;
    SidAndAttributes first;
};
constexpr size_t TOKEN_GROUPS_ENTRIES_OFFSET = offsetof(TokenGroupsHead, first);

// One IP_ADAPTER_ADDRESSES record of the list, as far as it is read.
struct Adapter
{
    uint32_t operStatus = 0;
    // sin_addr of the first unicast address (network byte order as stored); none without one.
    std::optional<uint32_t> firstUnicastIpv4;
    // The first PhysicalAddressLength bytes of PhysicalAddress.
    std::vector<uint8_t> physicalAddress;
};

class System
{
public:
    virtual ~System() = default;

    // GetVersionExW with an OSVERSIONINFOEXW (size 284); false when it fails.
    virtual bool getVersionEx(VersionInfo& info) = 0;
    virtual uint32_t getLastError() = 0;
    // GetComputerNameExA; size in and out as the call has it.
    virtual bool getComputerNameEx(uint32_t format, char* buffer, uint32_t& size) = 0;

    // Process token and SIDs.
    virtual Handle getCurrentProcess() = 0;
    // OpenProcess, handle not inherited; null when it fails.
    virtual Handle openProcess(uint32_t access, uint32_t processId) = 0;
    virtual bool openProcessToken(Handle process, uint32_t access, Handle& token) = 0;
    virtual bool getTokenInformation(Handle token, uint32_t infoClass, void* buffer, uint32_t length,
                                     uint32_t& returnLength) = 0;
    virtual void closeHandle(Handle handle) = 0;
    virtual bool allocateAndInitializeSid(const std::array<uint8_t, 6>& authority,
                                          std::span<const uint32_t> subAuthorities, void*& sid) = 0;
    virtual bool equalSid(void* first, void* second) = 0;
    virtual void freeSid(void* sid) = 0;

    // COM and WMI.
    virtual HResult coInitializeEx(uint32_t coInit) = 0;
    virtual void coUninitialize() = 0;
    // No security descriptor, no authentication list, no capabilities list.
    virtual HResult coInitializeSecurity(int32_t authnServices, uint32_t authnLevel, uint32_t impLevel,
                                         uint32_t capabilities) = 0;
    // CoCreateInstance of the WMI locator class, in-process, for IWbemLocator.
    virtual HResult createWbemLocator(ComObject*& locator) = 0;
    // IWbemLocator::ConnectServer with no user, password, locale, authority or context; flags 0.
    virtual HResult connectServer(ComObject* locator, std::u16string_view nameSpace, ComObject*& services) = 0;
    // CoSetProxyBlanket with no server principal and no identity.
    virtual HResult setProxyBlanket(ComObject* services, uint32_t authnService, uint32_t authzService,
                                    uint32_t authnLevel, uint32_t impLevel, uint32_t capabilities) = 0;
    virtual HResult execQuery(ComObject* services, std::u16string_view language, std::u16string_view query,
                              int32_t flags, ComObject*& enumerator) = 0;
    virtual HResult next(ComObject* enumerator, int32_t timeout, ComObject*& object, uint32_t& returned) = 0;
    // IWbemClassObject::Get with flags 0. A BSTR value is copied up to its terminating zero into
    // text; any other type leaves text empty. The VARIANT is cleared on every path.
    virtual HResult getProperty(ComObject* object, std::u16string_view name,
                                std::optional<std::u16string>& text) = 0;
    virtual void release(ComObject* object) = 0;

    // GetAdaptersAddresses with no reserved pointer; size in and out as the call has it.
    virtual uint32_t getAdaptersAddresses(uint32_t family, uint32_t flags, void* buffer, uint32_t& size) = 0;
    // The records of a list that getAdaptersAddresses wrote, in list order.
    virtual std::vector<Adapter> adapters(const void* buffer) = 0;
    virtual std::string inetNtoa(uint32_t address) = 0;

    // SHGetFolderPathW with no window and no token; path holds MAX_PATH_ wide characters.
    virtual HResult getFolderPath(int32_t folder, uint32_t flags, char16_t* path) = 0;

    virtual Handle getModuleHandle(const char* name) = 0;
    // FormatMessageA with FORMAT_MESSAGE_ALLOCATE_BUFFER among the flags: buffer receives the
    // allocated text (or stays null); the result is its length.
    virtual uint32_t formatMessage(uint32_t flags, Handle module, uint32_t messageId, uint32_t languageId,
                                   char*& buffer) = 0;
    virtual void localFree(void* memory) = 0;

    virtual Handle findWindow(const char* className, const char* title) = 0;
    virtual bool setForegroundWindow(Handle window) = 0;
    // Sleeps on a steady clock.
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// The binding of this build.
System& api();

} // namespace winsys
