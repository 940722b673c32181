#include "common/Random.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/FdGuard.h"
#include "common/Messages.h"

namespace zs {

const char* GetRandomError::what() const noexcept
{
    return localization.text("ZS-0014");
}

namespace detail {

Bytes readRandomBytes(const char* devicePath, unsigned int n)
{
    Bytes bytes(n);
    // Unbuffered reads: no random bytes beyond the n asked for are left behind in a stream buffer.
    const FdGuard device(::open(devicePath, O_RDONLY | O_CLOEXEC));
    if (device.get() < 0) {
        throw GetRandomError();
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(device.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            secureZero(&bytes);
            throw GetRandomError();
        }
        done += static_cast<size_t>(got);
    }
    return bytes;
}

} // namespace detail

Bytes getRandomBytes(unsigned int n)
{
    return detail::readRandomBytes("/dev/urandom", n);
}

} // namespace zs
