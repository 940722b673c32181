#pragma once
// A per-thread integer kept in a POSIX thread key instead of thread-local storage. The stand-ins
// are loaded and unloaded many times in one process; a thread-local block of an unloaded library
// is left behind for LeakSanitizer's exit-time scan, whose tracer then crashes.

#include <pthread.h>

#include <cstdint>

namespace testbed {

class PerThreadValue
{
public:
    PerThreadValue() { pthread_key_create(&m_key, nullptr); }
    ~PerThreadValue() { pthread_key_delete(m_key); }
    PerThreadValue(const PerThreadValue&) = delete;
    PerThreadValue& operator=(const PerThreadValue&) = delete;

    intptr_t get() const { return reinterpret_cast<intptr_t>(pthread_getspecific(m_key)); }
    void set(intptr_t value) { pthread_setspecific(m_key, reinterpret_cast<void*>(value)); }

private:
    pthread_key_t m_key{};
};

} // namespace testbed
