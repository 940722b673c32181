#include "common/DynamicLibrary.h"

#include <stdexcept>

#include <dlfcn.h>

#include "common/Messages.h"
#include "common/StringUtils.h"

namespace dll {

std::string makeLibraryName(std::string_view name)
{
    return zs::replace("%1%2.%3", PREFIX, name, EXTENSION);
}

} // namespace dll

LoadLibraryError::LoadLibraryError(std::string_view path)
    : m_text(zs::replace(zs::localization.text("ZS-0009"), path))
{
}

const char* LoadLibraryError::what() const noexcept
{
    return m_text.c_str();
}

DynamicLibrary::DynamicLibrary(std::string_view path) : m_handle(nullptr), m_path(path)
{
    m_handle = dlopen(m_path.c_str(), RTLD_LAZY);
    if (m_handle == nullptr) {
        throw LoadLibraryError(path);
    }
}

DynamicLibrary::~DynamicLibrary()
{
    dlclose(m_handle);
}

void* DynamicLibrary::getFunction(std::string_view name) const
{
    const std::string symbol(name);
    void* address = dlsym(m_handle, symbol.c_str());
    if (address == nullptr) {
        throw std::runtime_error(zs::replace(zs::localization.text("ZS-0003"), symbol));
    }
    return address;
}

std::string DynamicLibrary::getPath(std::string_view name) const
{
    if (name.empty()) {
        throw std::invalid_argument("Function name is empty");
    }
    void* address = getFunction(name);
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        throw std::runtime_error(zs::replace(zs::localization.text("ZS-0002"), m_path));
    }
    return info.dli_fname;
}
