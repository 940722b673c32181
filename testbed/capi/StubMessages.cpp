// Message functions the layer binds but no test CSP operation needs yet.
#include "StubState.h"

using namespace stub;

namespace {

Bool notSupported(const char* function)
{
    const std::lock_guard lock(state().mutex);
    if (const auto failure = enter(function)) {
        return fail(*failure);
    }
    return fail(NTE_NOT_SUPPORTED);
}

} // namespace

Bool capistub_CryptEncryptMessage(EncryptMessageParaRecord*, Dword, const CertContextRecord**, const uint8_t*,
                                  Dword, uint8_t*, Dword*)
{
    return notSupported("CryptEncryptMessage");
}

Bool capistub_CryptDecryptMessage(DecryptMessageParaRecord*, const uint8_t*, Dword, uint8_t*, Dword*,
                                  const CertContextRecord**)
{
    return notSupported("CryptDecryptMessage");
}

Bool capistub_CryptVerifyDetachedMessageSignature(VerifyMessageParaRecord*, Dword, const uint8_t*, Dword,
                                                  Dword, const uint8_t**, Dword*, const CertContextRecord**)
{
    return notSupported("CryptVerifyDetachedMessageSignature");
}

Bool capistub_CryptVerifyMessageSignature(VerifyMessageParaRecord*, Dword, const uint8_t*, Dword, uint8_t*,
                                          Dword*, const CertContextRecord**)
{
    return notSupported("CryptVerifyMessageSignature");
}

Bool capistub_CertAddEncodedCertificateToStore(StoreHandle, Dword, const uint8_t*, Dword, Dword,
                                               const CertContextRecord**)
{
    return notSupported("CertAddEncodedCertificateToStore");
}
