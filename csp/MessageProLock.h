#pragma once
// The lock around MessagePro library state: the loaded key, certificates, request subject and
// extensions are one set per process, shared by every container.

#include <mutex>

namespace mespro {

// Recursive: a container operation may run others of the same container while holding it.
std::recursive_mutex& libraryMutex();

} // namespace mespro
