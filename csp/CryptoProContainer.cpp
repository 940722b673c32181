#include "csp/CryptoProContainer.h"

#include <string>

#include "common/CryptoProviderErrors.h"
#include "common/DynamicLibrary.h"

namespace {

#if defined(__APPLE__)
constexpr std::string_view CSP_FOLDER = "/opt/cprocsp/lib/";
#else
constexpr std::string_view CSP_FOLDER = "/opt/cprocsp/lib/amd64/";
#endif

} // namespace

void CryptoProContainer::checkInstalled()
{
    try {
        const DynamicLibrary capi(std::string(CSP_FOLDER) + dll::makeLibraryName("capi10"));
    } catch (const LoadLibraryError&) {
        throw CryptoProCSPLoadError();
    }
    // The CSP's libraries are there, but this build has no CryptoAPI binding to open its provider
    // with, so the CSP cannot be used.
    throw CryptoProCSPLoadError();
}
