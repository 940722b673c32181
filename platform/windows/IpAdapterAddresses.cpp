#include "platform/windows/IpAdapterAddresses.h"

#include "platform/NativeDetector.h"

IpAdapterAddresses::IpAdapterAddresses()
{
    winsys::System& system = winsys::api();
    uint32_t size = 0;
    if (system.getAdaptersAddresses(winsys::AF_INET_, winsys::GAA_FLAG_SKIP_MULTICAST_, nullptr, size) !=
        winsys::ERROR_BUFFER_OVERFLOW_) {
        throw detector::InternalError();
    }
    m_buffer.assign(size, 0);
    if (system.getAdaptersAddresses(winsys::AF_INET_, winsys::GAA_FLAG_SKIP_MULTICAST_, m_buffer.data(), size) != 0) {
        throw detector::InternalError();
    }
}

std::vector<winsys::Adapter> IpAdapterAddresses::adapters() const
{
    return winsys::api().adapters(m_buffer.data());
}
