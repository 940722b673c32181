#pragma once
// The IPv4 adapter list of GetAdaptersAddresses (multicast addresses skipped), in one buffer owned
// by the object.

#include <vector>

#include "common/StringUtils.h"
#include "platform/windows/WindowsSystem.h"

class IpAdapterAddresses
{
public:
    // Throws detector::InternalError, also when the machine has no IPv4 adapter.
    IpAdapterAddresses();

    // The adapters in the system's order.
    std::vector<winsys::Adapter> adapters() const;

private:
    // Allocated by operator new, so aligned for the records the call writes.
    zs::Bytes m_buffer;
};
