#include "csp/MessageProLock.h"

namespace mespro {

std::recursive_mutex& libraryMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

} // namespace mespro
