#include "jni/IpAdressingUnix.h"

#include <net/if.h>

#include "platform/NativeDetector.h"

IpAdapterAddresses::IpAdapterAddresses()
{
    if (getifaddrs(&m_list) != 0) {
        throw detector::InternalError();
    }
}

IpAdapterAddresses::~IpAdapterAddresses()
{
    if (m_list != nullptr) {
        freeifaddrs(m_list);
    }
}

bool isNeededInterface(const ifaddrs* entry, int family) noexcept
{
    return entry != nullptr && entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == family &&
           (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_LOOPBACK) == 0;
}
