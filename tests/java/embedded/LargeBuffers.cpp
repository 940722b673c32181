#include "tests/java/embedded/LargeBuffers.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<size_t> g_threshold{0};
std::atomic<int> g_count{0};

} // namespace

namespace largebuffers {

void arm(size_t threshold)
{
    g_threshold = threshold;
    g_count = 0;
    g_armed = true;
}

int disarm()
{
    g_armed = false;
    return g_count.load();
}

} // namespace largebuffers

void* operator new(size_t size)
{
    if (g_armed.load(std::memory_order_relaxed) && size >= g_threshold.load(std::memory_order_relaxed)) {
        g_count.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    operator delete(block);
}

void operator delete(void* block, size_t) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, size_t) noexcept
{
    operator delete(block);
}
