#pragma once
// Digests on the software slot 0 of the system's token module, which needs no card. Each engine
// has a read-only session of its own, so digests of different engines never share an operation.

#include <memory>
#include <string_view>

#include "provider/DigestEngine.h"
#include "tokens/Pkcs11.h"

class DigestVizizo : public DigestEngine
{
public:
    // Loads the module through its cached wrapper (Pkcs11LoadError when missing) and opens the session.
    DigestVizizo();
    // Closes the session; failures are ignored.
    ~DigestVizizo() override;

    // A session the module no longer knows, or one still holding an unfinished digest of this
    // engine, is replaced once.
    void init(const AlgorithmId& algorithm, std::string_view paramSet) override;
    void update(const zs::Bytes& data) override;
    // The module's bytes; BIG reverses them.
    zs::Bytes doFinal(DigestByteOrder order) override;

    // The module's software slot, which needs no card.
    static constexpr CK_SLOT_ID SOFTWARE_SLOT = 0;

private:

    void openSession();
    void closeSessionQuietly() noexcept;

    std::shared_ptr<Pkcs11> m_pkcs11;
    CK_SESSION_HANDLE m_session = 0;
};
