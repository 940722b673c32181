#include <string>

#include "common/Encoding.h"
#include "csp/CryptoApi.h"
#include "csp/CryptoApiCert.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiWrapper.h"

namespace capi {

namespace {

constexpr Dword CERT_KEY_PROV_INFO_PROP_ID = 2;
constexpr Dword CERT_SET_KEY_CONTEXT_PROP_ID = 1;
constexpr Dword CRYPT_E_EXISTS = 0x80092005;

} // namespace

void installCertificateToSystemStore(PROV_TYPE type, std::string_view container, uint32_t keySpec,
                                     const zs::Bytes& certificate)
{
    std::wstring name = encoding::utf8_to_utf16(container);
    const KeyProvInfoRecord info{name.data(), nullptr, type,   CERT_SET_KEY_CONTEXT_PROP_ID,
                                 0,           nullptr, keySpec};
    const CertStore store(L"MY");
    const CertContext context(certificate);
    if (Wrapper::instance()->CertSetCertificateContextProperty(context.get(), CERT_KEY_PROV_INFO_PROP_ID, 0,
                                                               &info) == 0) {
        handleError();
    }
    if (Wrapper::instance()->CertAddCertificateContextToStore(store.get(), context.get(), ADD_NEW, nullptr) ==
            0 &&
        Wrapper::instance()->GetLastError() != CRYPT_E_EXISTS) {
        handleError();
    }
}

} // namespace capi
