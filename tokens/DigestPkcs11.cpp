#include "tokens/DigestPkcs11.h"

#include "common/CryptoProviderErrors.h"
#include "tokens/ModuleDigest.h"

DigestPkcs11::DigestPkcs11(const std::string& modulePath, CK_SLOT_ID slot, pkcs11::SessionMode mode)
    : m_pkcs11(Pkcs11::instance(modulePath, true)), m_slot(slot), m_mode(mode)
{
}

DigestPkcs11::~DigestPkcs11()
{
    closeSession();
}

void DigestPkcs11::closeSession() noexcept
{
    if (m_session == 0) {
        return;
    }
    try {
        m_pkcs11->closeSession(m_session);
    } catch (...) {
        // The token may be gone, and its sessions with it.
    }
    m_session = 0;
}

CK_SESSION_HANDLE DigestPkcs11::session() const
{
    if (m_session == 0) {
        throw DigestContextNotInitialized();
    }
    return m_session;
}

void DigestPkcs11::init(const AlgorithmId& algorithm, std::string_view paramSet)
{
    pkcs11::refuseTestParamSet(algorithm, paramSet);
    closeSession();
    m_session = m_pkcs11->openSession(m_slot, CKF_RW_SESSION | CKF_SERIAL_SESSION);
    try {
        pkcs11::digestInit(*m_pkcs11, m_session, algorithm);
    } catch (...) {
        closeSession();
        throw;
    }
}

void DigestPkcs11::update(const zs::Bytes& data)
{
    pkcs11::digestUpdate(*m_pkcs11, session(), data);
}

zs::Bytes DigestPkcs11::doFinal(DigestByteOrder order)
{
    return pkcs11::digestFinal(*m_pkcs11, session(), order);
}
