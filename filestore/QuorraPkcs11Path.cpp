#include "filestore/QuorraPkcs11Path.h"

#include <mutex>

namespace {
std::mutex g_pathMutex;
std::string g_pkcs11Path;
} // namespace

void setQuorraPkcs11Path(std::string_view folder)
{
    std::string copy(folder);
    const std::lock_guard<std::mutex> lock(g_pathMutex);
    g_pkcs11Path.swap(copy);
}

std::string quorraPkcs11Path()
{
    const std::lock_guard<std::mutex> lock(g_pathMutex);
    return g_pkcs11Path;
}
