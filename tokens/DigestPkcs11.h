#pragma once
// Digests on a given slot of any PKCS#11 module, each on a read-write session of its own.

#include <memory>
#include <string>
#include <string_view>

#include "provider/DigestEngine.h"
#include "tokens/Pkcs11.h"
#include "tokens/Pkcs11Helper.h"

class DigestPkcs11 : public DigestEngine
{
public:
    // Loads the module through its cached wrapper (Pkcs11LoadError when missing). The mode is kept
    // for the callers; sessions are read-write whatever it is.
    DigestPkcs11(const std::string& modulePath, CK_SLOT_ID slot, pkcs11::SessionMode mode);
    // Closes the session of the last init; failures are ignored.
    ~DigestPkcs11() override;

    // Closes the session of an earlier init, then opens a new one for this digest.
    void init(const AlgorithmId& algorithm, std::string_view paramSet) override;
    // DigestContextNotInitialized before init.
    void update(const zs::Bytes& data) override;
    // DigestContextNotInitialized before init; BIG reverses the module's bytes.
    zs::Bytes doFinal(DigestByteOrder order) override;

    CK_SLOT_ID slot() const { return m_slot; }
    pkcs11::SessionMode mode() const { return m_mode; }

private:
    void closeSession() noexcept;
    CK_SESSION_HANDLE session() const;

    std::shared_ptr<Pkcs11> m_pkcs11;
    CK_SLOT_ID m_slot;
    pkcs11::SessionMode m_mode;
    CK_SESSION_HANDLE m_session = 0;
};
