#include "tokens/ModulePaths.h"

#include <string_view>

#include "common/DynamicLibrary.h"
#include "provider/ModuleFolders.h"

#if defined(__APPLE__)
#include "platform/macos/Jckt2Path.h"
#endif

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
#if defined(__APPLE__)
    return jckt2libPath("jcPKCS11-2");
#else
    return dll::makeLibraryName("jcPKCS11-2");
#endif
}
