#pragma once
// The system's list of network interfaces, owned for the lifetime of the object.

#include <ifaddrs.h>

class IpAdapterAddresses
{
public:
    // Reads the list; detector::InternalError when the system cannot give it.
    IpAdapterAddresses();
    ~IpAdapterAddresses();
    IpAdapterAddresses(const IpAdapterAddresses&) = delete;
    IpAdapterAddresses& operator=(const IpAdapterAddresses&) = delete;

    // The first entry; null for an empty list.
    const ifaddrs* data() const noexcept { return m_list; }

private:
    ifaddrs* m_list = nullptr;
};

// True when the entry exists, has an address of the family, is up and is not the loopback.
bool isNeededInterface(const ifaddrs* entry, int family) noexcept;
