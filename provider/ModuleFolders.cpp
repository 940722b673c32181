#include "provider/ModuleFolders.h"

#include <mutex>

namespace {

std::mutex g_foldersMutex;
std::string g_zoVedFolder;
std::string g_rutokenFolder;

void store(std::string* folder, std::string_view text)
{
    std::string copy(text);
    const std::lock_guard<std::mutex> lock(g_foldersMutex);
    folder->swap(copy);
}

std::string load(const std::string& folder)
{
    const std::lock_guard<std::mutex> lock(g_foldersMutex);
    return folder;
}

} // namespace

void setZoVedVizizoPkcs11Path(std::string_view folder)
{
    store(&g_zoVedFolder, folder);
}

void setRutokenPkcs11EcpPath(std::string_view folder)
{
    store(&g_rutokenFolder, folder);
}

std::string zoVedVizizoPkcs11Path()
{
    return load(g_zoVedFolder);
}

std::string rutokenPkcs11EcpPath()
{
    return load(g_rutokenFolder);
}
