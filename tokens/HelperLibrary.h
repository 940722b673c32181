#pragma once
// A library that is loaded once per process and kept loaded: the first load that succeeds wins,
// a failed load leaves nothing behind, so the next caller tries again.

#include <memory>
#include <mutex>
#include <string_view>

#include "common/DynamicLibrary.h"

class HelperLibrary
{
public:
    // The loaded library, loading it now if needed (LoadLibraryError when it cannot be loaded).
    // Safe against concurrent first calls: exactly one handle is ever kept.
    std::shared_ptr<DynamicLibrary> load(std::string_view file);
    std::shared_ptr<DynamicLibrary> loaded() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<DynamicLibrary> m_library;
};
