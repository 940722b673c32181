#include <stdexcept>

#include "csp/CryptoApi.h"
#include "csp/CryptoApiBlob.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiHash.h"
#include "csp/CryptoApiKey.h"
#include "csp/CryptoApiProvider.h"
#include "csp/CryptoApiWrapper.h"
#include "pki/AlgorithmIds.h"

namespace capi {

namespace {

constexpr PROV_TYPE GOST_VERIFY_TYPE = 75;
constexpr PROV_TYPE RSA_VERIFY_TYPE = 24;

bool verifySignature(const zs::Bytes& data, const zs::Bytes& signature, PROV_TYPE type, const zs::Bytes& blob,
                     const AlgorithmId& digest)
{
    if (data.empty() || signature.empty()) {
        throw std::invalid_argument("Empty data");
    }
    // Declared in this order so that the hash and key go before their context.
    const Provider provider({}, type, CRYPT_VERIFYCONTEXT);
    const Key key(provider.get(), blob);
    const Hash hash(provider.get(), digest);
    hash.update(data);
    if (Wrapper::instance()->CryptVerifySignatureA(
            hash.get(), signature.data(), static_cast<Dword>(signature.size()), key.get(), nullptr, 0) != 0) {
        return true;
    }
    try {
        handleError();
    } catch (const WrongSign&) {
        return false;
    }
}

} // namespace

bool verifySign(const zs::Bytes& data, const zs::Bytes& publicKey, const AlgorithmId& signAlgorithm,
                std::string_view paramSetOid, const zs::Bytes& signature)
{
    if (publicKey.empty()) {
        throw std::invalid_argument("Public key is empty");
    }
    const zs::Bytes blob = makePublicKeyBlob(signAlgorithm, ObjectIdentifier(paramSetOid), publicKey);
    // The CSP hashes the data itself; 2012 keys are checked in a 2001 context too.
    return verifySignature(data, reverseHalves(signature), GOST_VERIFY_TYPE, blob,
                           getDigestAlgorithm(signAlgorithm));
}

bool verifyRsaSign(const zs::Bytes& data, const zs::Bytes& signature, const RsaPublicKey& key,
                   const AlgorithmId& digest)
{
    if (key.empty()) {
        throw std::invalid_argument("Public key is empty");
    }
    // CryptoAPI takes RSA values least significant byte first.
    const zs::Bytes reversed(signature.rbegin(), signature.rend());
    return verifySignature(data, reversed, RSA_VERIFY_TYPE, makeRsaPublicKeyBlob(key), digest);
}

} // namespace capi
