#pragma once
// A shared library loaded at run time, with lookup of its exported functions by name.

#include <exception>
#include <string>
#include <string_view>

namespace dll {

#if defined(_WIN32)
inline constexpr std::string_view PREFIX = "";
inline constexpr std::string_view EXTENSION = "dll";
#elif defined(__APPLE__)
inline constexpr std::string_view PREFIX = "lib";
inline constexpr std::string_view EXTENSION = "dylib";
#else
inline constexpr std::string_view PREFIX = "lib";
inline constexpr std::string_view EXTENSION = "so";
#endif

// Platform file name of a base name ("vardo" -> "libvardo.so"); no folder is added, so a bare
// result is found through the system's library search.
std::string makeLibraryName(std::string_view name);

} // namespace dll

// The library at a path could not be loaded ("ZS-0009"); text fixed at construction.
class LoadLibraryError : public std::exception
{
public:
    explicit LoadLibraryError(std::string_view path);
    const char* what() const noexcept override;

private:
    std::string m_text;
};

// Not copyable: callers share one loaded library through a shared pointer.
class DynamicLibrary
{
public:
    explicit DynamicLibrary(std::string_view path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    void* get() const { return m_handle; }

    // Address of an exported symbol; std::runtime_error ("ZS-0003") naming it when missing.
    void* getFunction(std::string_view name) const;

    template <typename Function> Function getFunction(std::string_view name) const
    {
        return reinterpret_cast<Function>(getFunction(name));
    }

    // Path of the file the loader took the library from, found through the exported symbol name
    // (std::invalid_argument for an empty name, "ZS-0003" when missing, "ZS-0002" when unknown).
    std::string getPath(std::string_view name) const;

private:
    void* m_handle;
    std::string m_path;
};
