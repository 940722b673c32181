#include "platform/NativeDetector.h"

#include <grp.h>
#include <netdb.h>
#include <netpacket/packet.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "common/Hex.h"
#include "jni/IpAdressingUnix.h"

namespace detector {
namespace {

// Group ids counted as administrator groups. Distribution-specific (on Debian 4 is adm and 998 a
// system group), but the client relies on these values.
constexpr std::array<gid_t, 3> ADMIN_GROUPS = {4, 27, 998};

utsname readUname()
{
    utsname names{};
    if (uname(&names) != 0) {
        throw InternalError();
    }
    return names;
}

long bufferSize(int name, long fallback)
{
    const long size = sysconf(name);
    return size > 0 ? size : fallback;
}

bool isAdminGroup(gid_t id)
{
    std::vector<char> buffer(static_cast<size_t>(bufferSize(_SC_GETGR_R_SIZE_MAX, 16384)));
    group entry{};
    group* found = nullptr;
    while (getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    return found != nullptr &&
           std::find(ADMIN_GROUPS.begin(), ADMIN_GROUPS.end(), found->gr_gid) != ADMIN_GROUPS.end();
}

} // namespace

const char* InternalError::what() const noexcept
{
    return "Внутренняя ошибка";
}

std::string computerName()
{
    return readUname().nodename;
}

OsCommonInfo getOsCommonInfo()
{
    const utsname names = readUname();
    OsCommonInfo info;
    info.type = names.sysname;
    info.version = names.release;
    info.bits = 64;
    info.isAdmin = isLocalAdmin();
    return info;
}

bool isLocalAdmin()
{
    if (getuid() == 0) {
        return true;
    }
    std::vector<char> buffer(static_cast<size_t>(bufferSize(_SC_GETPW_R_SIZE_MAX, 16384)));
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) {
        throw InternalError();
    }
    const long maxGroups = bufferSize(_SC_NGROUPS_MAX, 65536);
    std::vector<gid_t> groups(static_cast<size_t>(maxGroups), 0);
    int count = static_cast<int>(groups.size());
    // A list longer than the buffer reports -1 and the full count; only what was stored is read.
    getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
    const size_t stored = std::min(groups.size(), static_cast<size_t>(std::max(count, 0)));
    return std::any_of(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(stored), isAdminGroup);
}

std::string localIp()
{
    const IpAdapterAddresses list;
    for (const ifaddrs* entry = list.data(); entry != nullptr; entry = entry->ifa_next) {
        if (!isNeededInterface(entry, AF_INET)) {
            continue;
        }
        std::array<char, 1025> host{};
        if (getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host.data(), host.size(), nullptr, 0,
                        NI_NUMERICHOST) != 0) {
            throw InternalError();
        }
        return host.data();
    }
    return {};
}

std::vector<std::string> macs()
{
    const IpAdapterAddresses list;
    std::vector<std::string> result;
    for (const ifaddrs* entry = list.data(); entry != nullptr; entry = entry->ifa_next) {
        if (!isNeededInterface(entry, AF_PACKET)) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        const size_t length = std::min<size_t>(link->sll_halen, sizeof(link->sll_addr));
        if (length > 0) {
            result.push_back(conv::bytes_to_hex(zs::Bytes(link->sll_addr, link->sll_addr + length)));
        }
    }
    return result;
}

} // namespace detector
