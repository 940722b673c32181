#pragma once
// Owners of a CryptoAPI certificate context and of a system certificate store.

#include <memory>
#include <string>

#include "common/StringUtils.h"
#include "csp/CryptoApiTypes.h"

namespace capi {

class CertContext
{
public:
    // No context: the start of a store walk.
    CertContext() = default;
    // A new context of a DER certificate.
    explicit CertContext(const zs::Bytes& der);
    // Takes a context the CSP returned; a null one reports the thread's last error.
    explicit CertContext(const CertContextRecord* context);
    ~CertContext();
    CertContext(const CertContext&) = delete;
    CertContext& operator=(const CertContext&) = delete;

    const CertContextRecord* get() const { return m_context; }
    const CertContextRecord** getPtr() { return &m_context; }
    // A copy of the encoded certificate; empty for a null or empty context.
    zs::Bytes encoded() const;
    // Steps to the store's next certificate (its first from a null context); false at the end.
    bool enumCertificatesInStore(StoreHandle store);

private:
    const CertContextRecord* m_context = nullptr;
};

class CertStore
{
public:
    // The current user's system store of that name ("MY").
    explicit CertStore(const std::wstring& name);
    ~CertStore();
    CertStore(const CertStore&) = delete;
    CertStore& operator=(const CertStore&) = delete;

    StoreHandle get() const { return m_store; }
    StoreHandle* getPtr() { return &m_store; }
    // The store's copy of the certificate, or null when it holds none; bytes that are no
    // certificate throw.
    std::unique_ptr<CertContext> findCertificate(const zs::Bytes& der) const;

private:
    StoreHandle m_store = nullptr;
};

} // namespace capi
