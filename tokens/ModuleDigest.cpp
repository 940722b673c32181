#include "tokens/ModuleDigest.h"

#include <algorithm>

#include "common/CryptoProviderErrors.h"
#include "pki/AlgorithmIds.h"
#include "tokens/Pkcs11Helper.h"

namespace pkcs11 {

void refuseTestParamSet(const AlgorithmId& algorithm, std::string_view paramSet)
{
    if (isGost2001(algorithm) && paramSet == gost3411::TEST_PARAM_SET.text()) {
        throw FunctionNotImplemented();
    }
}

void digestInit(const Pkcs11& module, CK_SESSION_HANDLE session, const AlgorithmId& algorithm)
{
    CK_MECHANISM mechanism{digestAlgorithm(algorithm), nullptr, 0};
    ENSURE_SUCCESS(module.get()->C_DigestInit(session, &mechanism));
}

void digestUpdate(const Pkcs11& module, CK_SESSION_HANDLE session, const zs::Bytes& data)
{
    ENSURE_SUCCESS(module.get()->C_DigestUpdate(session, const_cast<uint8_t*>(data.data()),
                                                static_cast<CK_ULONG>(data.size())));
}

zs::Bytes digestFinal(const Pkcs11& module, CK_SESSION_HANDLE session, DigestByteOrder order)
{
    CK_ULONG length = 0;
    ENSURE_SUCCESS(module.get()->C_DigestFinal(session, nullptr, &length));
    zs::Bytes digest(length, 0);
    ENSURE_SUCCESS(module.get()->C_DigestFinal(session, digest.data(), &length));
    digest.resize(std::min<size_t>(length, digest.size()));
    if (order == DigestByteOrder::BIG) {
        std::reverse(digest.begin(), digest.end());
    }
    return digest;
}

} // namespace pkcs11
