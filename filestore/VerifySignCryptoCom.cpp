#include "filestore/VerifySignCryptoCom.h"

#include <memory>

#include "filestore/CryptoCom.h"
#include "filestore/DigestCcom.h"
#include "pki/AlgorithmIds.h"
#include "provider/DigestEngineFactory.h"
#include "provider/VerifySignFactories.h"

namespace {

[[maybe_unused]] const bool installed = (installCryptoComVerifyEngines(), true);

} // namespace

bool VerifySignCryptoCom::verifyGostSign(const zs::Bytes& data, const zs::Bytes& signature,
                                         const zs::Bytes& publicKey, const AlgorithmId& signAlgorithm,
                                         std::string_view paramsOid, bool velmo)
{
    const zs::Bytes hash =
        digest(data, getDigestAlgorithm(signAlgorithm), DigestByteOrder::BIG, gost3411::paramSet(velmo));
    return CryptoCom::instance("")->verifySign(hash, signature, publicKey, signAlgorithm, paramsOid);
}

void installCryptoComVerifyEngines()
{
    crypto::registerDigestEngineMaker(crypto::DigestFamily::CRYPTOCOM, [](std::string_view) {
        return std::shared_ptr<DigestEngine>(std::make_shared<DigestCcom>());
    });
    crypto::registerCryptoComVerifier([](std::string_view cryptoType) {
        return std::shared_ptr<VerifySignEngine>(
            std::make_shared<VerifySignCryptoCom>(getDigestEngine(cryptoType)));
    });
}
