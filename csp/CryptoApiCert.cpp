#include "csp/CryptoApiCert.h"

#include "csp/CryptoApiError.h"
#include "csp/CryptoApiWrapper.h"

namespace capi {

CertContext::CertContext(const zs::Bytes& der)
{
    m_context = Wrapper::instance()->CertCreateCertificateContext(ENCODING_X509_PKCS7, der.data(),
                                                                  static_cast<Dword>(der.size()));
    if (m_context == nullptr) {
        handleError();
    }
}

CertContext::CertContext(const CertContextRecord* context) : m_context(context)
{
    if (m_context == nullptr) {
        handleError();
    }
}

CertContext::~CertContext()
{
    if (m_context != nullptr) {
        try {
            Wrapper::instance()->CertFreeCertificateContext(m_context);
        } catch (...) {
        }
    }
}

zs::Bytes CertContext::encoded() const
{
    if (m_context == nullptr || m_context->encodedSize == 0 || m_context->encoded == nullptr) {
        return {};
    }
    return zs::Bytes(m_context->encoded, m_context->encoded + m_context->encodedSize);
}

bool CertContext::enumCertificatesInStore(StoreHandle store)
{
    // The call releases the context it is given.
    m_context = Wrapper::instance()->CertEnumCertificatesInStore(store, m_context);
    return m_context != nullptr;
}

CertStore::CertStore(const std::wstring& name)
{
    m_store = Wrapper::instance()->CertOpenStore(storeProvider(STORE_PROV_SYSTEM_W), ENCODING_X509_PKCS7, 0,
                                                 STORE_CURRENT_USER, name.c_str());
    if (m_store == nullptr) {
        handleError();
    }
}

CertStore::~CertStore()
{
    if (m_store != nullptr) {
        try {
            Wrapper::instance()->CertCloseStore(m_store, 0);
        } catch (...) {
        }
    }
}

std::unique_ptr<CertContext> CertStore::findCertificate(const zs::Bytes& der) const
{
    const CertContext wanted(der);
    try {
        return std::make_unique<CertContext>(Wrapper::instance()->CertFindCertificateInStore(
            m_store, ENCODING_X509_PKCS7, 0, FIND_EXISTING, wanted.get(), nullptr));
    } catch (const Error&) {
        return nullptr;
    }
}

} // namespace capi
