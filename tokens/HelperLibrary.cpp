#include "tokens/HelperLibrary.h"

std::shared_ptr<DynamicLibrary> HelperLibrary::load(std::string_view file)
{
    const std::lock_guard lock(m_mutex);
    if (!m_library) {
        m_library = std::make_shared<DynamicLibrary>(file);
    }
    return m_library;
}

std::shared_ptr<DynamicLibrary> HelperLibrary::loaded() const
{
    const std::lock_guard lock(m_mutex);
    return m_library;
}
