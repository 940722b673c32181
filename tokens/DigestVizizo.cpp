#include "tokens/DigestVizizo.h"

#include "common/Pkcs11Exception.h"
#include "tokens/ModuleDigest.h"
#include "tokens/ModulePaths.h"

DigestVizizo::DigestVizizo() : m_pkcs11(Pkcs11::instance(pkcs11Zoved(), true))
{
    // Refreshes the module's slots; the list itself is not needed.
    (void)m_pkcs11->slotList(false);
    openSession();
}

DigestVizizo::~DigestVizizo()
{
    closeSessionQuietly();
}

void DigestVizizo::closeSessionQuietly() noexcept
{
    try {
        m_pkcs11->closeSession(m_session);
    } catch (...) {
        // The module may have dropped the session already.
    }
    m_session = 0;
}

void DigestVizizo::openSession()
{
    m_session = m_pkcs11->openSession(SOFTWARE_SLOT, CKF_SERIAL_SESSION);
}

void DigestVizizo::init(const AlgorithmId& algorithm, std::string_view paramSet)
{
    pkcs11::refuseTestParamSet(algorithm, paramSet);
    try {
        pkcs11::digestInit(*m_pkcs11, m_session, algorithm);
    } catch (const pkcs11::Exception& e) {
        if (e.code() == CKR_OPERATION_ACTIVE) {
            // A digest of this engine that was never finished: start over on a fresh session.
            closeSessionQuietly();
        } else if (e.code() != CKR_SESSION_HANDLE_INVALID) {
            throw;
        }
        openSession();
        pkcs11::digestInit(*m_pkcs11, m_session, algorithm);
    }
}

void DigestVizizo::update(const zs::Bytes& data)
{
    pkcs11::digestUpdate(*m_pkcs11, m_session, data);
}

zs::Bytes DigestVizizo::doFinal(DigestByteOrder order)
{
    return pkcs11::digestFinal(*m_pkcs11, m_session, order);
}
