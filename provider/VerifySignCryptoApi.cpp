#include "provider/VerifySignCryptoApi.h"

#include "common/CryptoProviderErrors.h"
#include "pki/AlgorithmIds.h"
#include "provider/CspServices.h"

bool VerifySignCryptoApi::verifyGostSign(const zs::Bytes& data, const zs::Bytes& signature,
                                         const zs::Bytes& publicKey, const AlgorithmId& signAlgorithm,
                                         std::string_view paramsOid, bool velmo)
{
    if (velmo && isGost2001(signAlgorithm)) {
        throw FunctionNotImplemented();
    }
    return crypto::cspServices()->verifySign(data, publicKey, signAlgorithm, paramsOid, signature);
}

bool VerifySignCryptoApi::verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature,
                                        const RsaPublicKey& key, const AlgorithmId& digestAlgorithm)
{
    return crypto::cspServices()->verifyRsaSign(data, signature, key, digestAlgorithm);
}
