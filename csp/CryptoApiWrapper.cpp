#include "csp/CryptoApiWrapper.h"

#include <mutex>

namespace capi {

#if defined(__APPLE__)
std::string CSP_LIB_DIR = "/opt/cprocsp/lib/";
#else
std::string CSP_LIB_DIR = "/opt/cprocsp/lib/amd64/";
#endif

std::shared_ptr<Wrapper> Wrapper::m_instance;

namespace {

std::mutex& instanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string libraryPath(std::string_view name)
{
    return CSP_LIB_DIR + dll::makeLibraryName(name);
}

template <typename Function> void bind(Function& entry, const DynamicLibrary& library, std::string_view name)
{
    entry = library.getFunction<Function>(name);
}

} // namespace

Wrapper::Wrapper()
    : capi10(libraryPath("capi10")), capi20(libraryPath("capi20")), rdrsup(libraryPath("rdrsup"))
{
    bind(CryptAcquireContextA, capi10, "CryptAcquireContextA");
    bind(CryptReleaseContext, capi10, "CryptReleaseContext");
    bind(CryptGetProvParam, capi10, "CryptGetProvParam");
    bind(CryptSetProvParam, capi10, "CryptSetProvParam");
    bind(CryptGenKey, capi10, "CryptGenKey");
    bind(CryptGetUserKey, capi10, "CryptGetUserKey");
    bind(CryptImportKey, capi10, "CryptImportKey");
    bind(CryptDestroyKey, capi10, "CryptDestroyKey");
    bind(CryptGetKeyParam, capi10, "CryptGetKeyParam");
    bind(CryptSetKeyParam, capi10, "CryptSetKeyParam");
    bind(CryptExportKey, capi10, "CryptExportKey");
    bind(CryptCreateHash, capi10, "CryptCreateHash");
    bind(CryptDestroyHash, capi10, "CryptDestroyHash");
    bind(CryptHashData, capi10, "CryptHashData");
    bind(CryptSignHashA, capi10, "CryptSignHashA");
    bind(CryptVerifySignatureA, capi10, "CryptVerifySignatureA");
    bind(CryptGetHashParam, capi10, "CryptGetHashParam");
    bind(CryptSetHashParam, capi10, "CryptSetHashParam");
    bind(CryptEncryptMessage, capi20, "CryptEncryptMessage");
    bind(CryptDecryptMessage, capi20, "CryptDecryptMessage");
    bind(CryptVerifyDetachedMessageSignature, capi20, "CryptVerifyDetachedMessageSignature");
    bind(CryptVerifyMessageSignature, capi20, "CryptVerifyMessageSignature");
    bind(CertCreateCertificateContext, capi20, "CertCreateCertificateContext");
    bind(CertFreeCertificateContext, capi20, "CertFreeCertificateContext");
    bind(CertOpenStore, capi20, "CertOpenStore");
    bind(CertCloseStore, capi20, "CertCloseStore");
    bind(CertAddCertificateContextToStore, capi20, "CertAddCertificateContextToStore");
    bind(CertSetCertificateContextProperty, capi20, "CertSetCertificateContextProperty");
    bind(CertFindCertificateInStore, capi20, "CertFindCertificateInStore");
    bind(CertEnumCertificatesInStore, capi20, "CertEnumCertificatesInStore");
    bind(CertAddEncodedCertificateToStore, capi20, "CertAddEncodedCertificateToStore");
    // Older CSP releases export the thread's last error from libcapi10 only.
    try {
        bind(GetLastError, rdrsup, "GetLastError");
    } catch (const std::exception&) {
        bind(GetLastError, capi10, "GetLastError");
    }
}

std::shared_ptr<Wrapper> Wrapper::instance()
{
    const std::lock_guard lock(instanceMutex());
    if (!m_instance) {
        m_instance = std::shared_ptr<Wrapper>(new Wrapper());
    }
    return m_instance;
}

void setCspLibDir(std::string_view folder)
{
    std::shared_ptr<Wrapper> previous;
    const std::lock_guard lock(instanceMutex());
    CSP_LIB_DIR = folder;
    previous.swap(Wrapper::m_instance);
}

} // namespace capi
