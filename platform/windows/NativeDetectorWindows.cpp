#include <cstring>
#include <memory>

#include "common/CodedErrors.h"
#include "common/Encoding.h"
#include "common/Hex.h"
#include "platform/NativeDetector.h"
#include "platform/windows/IpAdapterAddresses.h"
#include "platform/windows/WindowsDetector.h"
#include "platform/windows/WindowsSystem.h"
#include "platform/windows/WmiSession.h"

namespace {

struct HandleClose
{
    void operator()(void* handle) const { winsys::api().closeHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleClose>;

struct SidFree
{
    void operator()(void* sid) const { winsys::api().freeSid(sid); }
};

// S-1-5-32-544, BUILTIN\Administrators.
constexpr std::array<uint8_t, 6> SECURITY_NT_AUTHORITY = {0, 0, 0, 0, 0, 5};
constexpr uint32_t ADMINISTRATORS_RIDS[] = {32, 544};

} // namespace

std::string computerNameEx(uint32_t format)
{
    winsys::System& system = winsys::api();
    uint32_t size = 0;
    if (!system.getComputerNameEx(format, nullptr, size)) {
        const uint32_t error = system.getLastError();
        if (error != winsys::ERROR_MORE_DATA_) {
            throw SystemError(error, "get computer name error");
        }
    }
    std::string name(size, '\0');
    if (!system.getComputerNameEx(format, name.data(), size)) {
        throw SystemError(system.getLastError(), "get computer name error");
    }
    return name.substr(0, name.find('\0'));
}

namespace detector {

const char* InternalError::what() const noexcept
{
    return "Внутренняя ошибка";
}

zs::Bytes tokenInformation(uint32_t infoClass, uint32_t processId)
{
    winsys::System& system = winsys::api();
    // The pseudo-handle of the current process needs no closing.
    OwnedHandle opened;
    winsys::Handle process = system.getCurrentProcess();
    if (processId != 0) {
        opened.reset(system.openProcess(winsys::PROCESS_QUERY_INFORMATION_, processId));
        if (!opened) {
            throw InternalError();
        }
        process = opened.get();
    }
    winsys::Handle rawToken = nullptr;
    if (!system.openProcessToken(process, winsys::TOKEN_QUERY_, rawToken)) {
        throw InternalError();
    }
    const OwnedHandle token(rawToken);
    uint32_t length = 0;
    if (!system.getTokenInformation(token.get(), infoClass, nullptr, 0, length) &&
        system.getLastError() != winsys::ERROR_INSUFFICIENT_BUFFER_) {
        throw InternalError();
    }
    zs::Bytes information(length, 0);
    if (!system.getTokenInformation(token.get(), infoClass, information.data(), length, length)) {
        throw InternalError();
    }
    return information;
}

bool isLocalAdmin()
{
    winsys::System& system = winsys::api();
    const zs::Bytes groups = tokenInformation(winsys::TOKEN_GROUPS_CLASS, 0);
    void* rawSid = nullptr;
    if (!system.allocateAndInitializeSid(SECURITY_NT_AUTHORITY, ADMINISTRATORS_RIDS, rawSid)) {
        throw InternalError();
    }
    const std::unique_ptr<void, SidFree> administrators(rawSid);
    uint32_t count = 0;
    if (groups.size() < sizeof(count)) {
        throw InternalError();
    }
    std::memcpy(&count, groups.data(), sizeof(count));
    constexpr size_t ENTRY = sizeof(winsys::SidAndAttributes);
    if ((groups.size() - winsys::TOKEN_GROUPS_ENTRIES_OFFSET) / ENTRY < count) {
        throw InternalError();
    }
    for (uint32_t i = 0; i < count; ++i) {
        winsys::SidAndAttributes entry{};
        std::memcpy(&entry, groups.data() + winsys::TOKEN_GROUPS_ENTRIES_OFFSET + i * ENTRY, ENTRY);
        // The attributes are not read: a deny-only entry, as in the filtered token of an
        // administrator who is not elevated, counts as membership.
        if (system.equalSid(entry.sid, administrators.get())) {
            return true;
        }
    }
    return false;
}

OsCommonInfo getOsCommonInfo()
{
    winsys::VersionInfo version;
    if (!winsys::api().getVersionEx(version)) {
        throw InternalError();
    }
    uint32_t major = version.major;
    uint32_t minor = version.minor;
    uint32_t build = version.build;
    // Without a compatibility manifest Windows 8 and later report 6.2; WMI tells the truth. A WMI
    // failure fails the call on purpose, although the numbers above are at hand: they may be the
    // compatibility ones.
    if (major >= 6 && minor >= 2) {
        WmiSession session;
        wmiOsVersion(session, major, minor, build);
    }
    OsCommonInfo info;
    info.type = "Windows";
    info.isAdmin = isLocalAdmin();
    info.isServer = version.productType != winsys::VER_NT_WORKSTATION_;
    info.version = windowsVersionName(major, minor, build, info.isServer);
    info.servicePack = std::to_string(version.servicePackMajor) + "." + std::to_string(version.servicePackMinor);
    return info;
}

std::string computerName()
{
    constexpr uint32_t COMPUTER_NAME_NETBIOS = 0;
    return encoding::cp1251_to_utf8(computerNameEx(COMPUTER_NAME_NETBIOS));
}

std::string localIp()
{
    const IpAdapterAddresses list;
    for (const winsys::Adapter& adapter : list.adapters()) {
        // Nothing else is tested: a loopback adapter listed first is taken.
        if (adapter.operStatus == winsys::IF_OPER_STATUS_UP && adapter.firstUnicastIpv4) {
            return winsys::api().inetNtoa(*adapter.firstUnicastIpv4);
        }
    }
    return {};
}

std::vector<std::string> macs()
{
    const IpAdapterAddresses list;
    std::vector<std::string> result;
    for (const winsys::Adapter& adapter : list.adapters()) {
        if (adapter.operStatus == winsys::IF_OPER_STATUS_UP && !adapter.physicalAddress.empty()) {
            result.push_back(conv::bytes_to_hex(adapter.physicalAddress));
        }
    }
    return result;
}

} // namespace detector
