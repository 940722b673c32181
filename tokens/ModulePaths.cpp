#include "tokens/ModulePaths.h"

#include <string_view>

#include "common/DynamicLibrary.h"
#include "provider/ModuleFolders.h"

namespace {

// No separator check: a folder ending in "/" gives a doubled one, which the loader accepts.
std::string inFolder(const std::string& folder, std::string_view baseName)
{
    std::string file = dll::makeLibraryName(baseName);
    if (folder.empty()) {
        return file;
    }
    return folder + "/" + file;
}

} // namespace

std::string pkcs11Zoved()
{
    return inFolder(zoVedVizizoPkcs11Path(), "vardo");
}

std::string pkcs11Rutoken()
{
    return inFolder(rutokenPkcs11EcpPath(), "rtpkcs11ecp");
}

std::string pkcs11jcPKCS11()
{
    return dll::makeLibraryName("jcPKCS11-2");
}
