#pragma once
// The process-wide table of the CryptoAPI entry points the layer calls, loaded on first use from
// the CSP's three libraries.

#include <memory>
#include <string>
#include <string_view>

#include "common/DynamicLibrary.h"
#include "csp/CryptoApiTypes.h"

namespace capi {

// Folder of the CSP's libraries, ending with "/".
extern std::string CSP_LIB_DIR;

struct Wrapper
{
    CryptAcquireContextAFn CryptAcquireContextA = nullptr;
    CryptReleaseContextFn CryptReleaseContext = nullptr;
    CryptGetProvParamFn CryptGetProvParam = nullptr;
    CryptSetProvParamFn CryptSetProvParam = nullptr;
    CryptGenKeyFn CryptGenKey = nullptr;
    CryptGetUserKeyFn CryptGetUserKey = nullptr;
    CryptImportKeyFn CryptImportKey = nullptr;
    CryptDestroyKeyFn CryptDestroyKey = nullptr;
    CryptGetKeyParamFn CryptGetKeyParam = nullptr;
    CryptSetKeyParamFn CryptSetKeyParam = nullptr;
    CryptExportKeyFn CryptExportKey = nullptr;
    CryptCreateHashFn CryptCreateHash = nullptr;
    CryptDestroyHashFn CryptDestroyHash = nullptr;
    CryptHashDataFn CryptHashData = nullptr;
    CryptSignHashAFn CryptSignHashA = nullptr;
    CryptVerifySignatureAFn CryptVerifySignatureA = nullptr;
    CryptGetHashParamFn CryptGetHashParam = nullptr;
    CryptSetHashParamFn CryptSetHashParam = nullptr;
    GetLastErrorFn GetLastError = nullptr;
    CryptEncryptMessageFn CryptEncryptMessage = nullptr;
    CryptDecryptMessageFn CryptDecryptMessage = nullptr;
    CryptVerifyDetachedMessageSignatureFn CryptVerifyDetachedMessageSignature = nullptr;
    CryptVerifyMessageSignatureFn CryptVerifyMessageSignature = nullptr;
    CertCreateCertificateContextFn CertCreateCertificateContext = nullptr;
    CertFreeCertificateContextFn CertFreeCertificateContext = nullptr;
    CertOpenStoreFn CertOpenStore = nullptr;
    CertCloseStoreFn CertCloseStore = nullptr;
    CertAddCertificateContextToStoreFn CertAddCertificateContextToStore = nullptr;
    CertSetCertificateContextPropertyFn CertSetCertificateContextProperty = nullptr;
    CertFindCertificateInStoreFn CertFindCertificateInStore = nullptr;
    CertEnumCertificatesInStoreFn CertEnumCertificatesInStore = nullptr;
    CertAddEncodedCertificateToStoreFn CertAddEncodedCertificateToStore = nullptr;

    // Declared after the entry points: destroyed first, in the reverse order of loading.
    DynamicLibrary capi10;
    DynamicLibrary capi20;
    DynamicLibrary rdrsup;

    // The one table, built on first use; a failed build leaves nothing behind, so the next call
    // loads again. Callers keep the pointer only for the duration of one call.
    static std::shared_ptr<Wrapper> instance();

    Wrapper(const Wrapper&) = delete;
    Wrapper& operator=(const Wrapper&) = delete;

private:
    Wrapper();
    friend void setCspLibDir(std::string_view folder);
    static std::shared_ptr<Wrapper> m_instance;
};

// Test seam: points the layer at other CSP libraries. The table in use is dropped, so the next
// call loads from the new folder; calls still running keep the old table until they return.
void setCspLibDir(std::string_view folder);

} // namespace capi
