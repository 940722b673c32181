/*
 * Replaces the global operator new and delete so that every heap release in the test binary passes
 * through scan before free. arm copies a pattern into fixed storage and clears the hit count;
 * scan, only while armed, searches the whole usable size of each released block and counts blocks
 * that contain it; disarm stops scanning and returns the count. new allocates with malloc so
 * malloc_usable_size applies to each block.
 */
#include "tests/wipe/FreedMemoryScanner.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Fixed storage: the scanner itself must not allocate while it runs inside operator delete.
constexpr size_t MAX_PATTERN = 256;
unsigned char g_pattern[MAX_PATTERN];
size_t g_patternSize = 0;
std::atomic<bool> g_armed{false};
std::atomic<size_t> g_hits{0};

// The usable size can exceed the size requested, so leftover bytes past the requested end are
// searched as well.
void scan(void* block)
{
    if (block == nullptr || !g_armed.load()) {
        return;
    }
    const size_t size = malloc_usable_size(block);
    // A block smaller than the pattern cannot hold it and is not searched.
    if (size >= g_patternSize && memmem(block, size, g_pattern, g_patternSize) != nullptr) {
        ++g_hits;
    }
}

} // namespace

namespace wipetest {

void arm(const std::vector<unsigned char>& pattern)
{
    // Aborts rather than throwing, since the pattern must fit the fixed buffer.
    if (pattern.empty() || pattern.size() > MAX_PATTERN) {
        std::abort();
    }
    std::memcpy(g_pattern, pattern.data(), pattern.size());
    g_patternSize = pattern.size();
    g_hits = 0;
    g_armed = true;
}

size_t disarm()
{
    g_armed = false;
    return g_hits.load();
}

} // namespace wipetest

void* operator new(size_t size)
{
    // A zero-byte request gets one byte, so each call returns a distinct non-null block.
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
    // Searched before free, while the contents are still intact.
    scan(block);
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    operator delete(block);
}

// The sized forms ignore the size and reach the same scan.
void operator delete(void* block, size_t) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, size_t) noexcept
{
    operator delete(block);
}
