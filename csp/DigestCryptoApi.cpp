#include "csp/DigestCryptoApi.h"

#include <algorithm>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "csp/CryptoApiHash.h"
#include "csp/CryptoApiProvider.h"
#include "pki/AlgorithmIds.h"

namespace {

constexpr capi::Dword HP_OID = 10; // the hash's parameter-set OID

} // namespace

DigestCryptoApi::~DigestCryptoApi()
{
    m_hash.reset();
    m_provider.reset();
}

capi::PROV_TYPE DigestCryptoApi::providerTypeByAlgorithm(const AlgorithmId& algorithm) const
{
    if (isGost2001(algorithm)) {
        return 75;
    }
    if (isGost2012_256(algorithm)) {
        return 80;
    }
    if (isGost2012_512(algorithm)) {
        return 81;
    }
    if (algorithm.isSha()) {
        return 80;
    }
    throw UnsupportedAlgorithm(algorithm.name());
}

void DigestCryptoApi::init(const AlgorithmId& algorithm, std::string_view paramSet)
{
    const capi::PROV_TYPE type = providerTypeByAlgorithm(algorithm);
    capi::getDigestAlgorithmId(algorithm); // digests no CSP computes are refused before the CSP
    auto provider = std::make_shared<capi::Provider>(std::string_view{}, type, capi::CRYPT_VERIFYCONTEXT);
    auto hash = std::make_shared<capi::Hash>(provider->get(), algorithm);
    if (algorithm == GOST_R_3411_1994 && paramSet != gost3411::CRYPTOPRO_PARAM_SET.text()) {
        const std::string test = gost3411::TEST_PARAM_SET.toString();
        hash->setParam(HP_OID, reinterpret_cast<const uint8_t*>(test.c_str()), 0);
    }
    // The old hash goes before the context it was made in.
    m_hash = std::move(hash);
    m_provider = std::move(provider);
}

void DigestCryptoApi::update(const zs::Bytes& data)
{
    if (!m_hash) {
        throw DigestContextNotInitialized();
    }
    m_hash->update(data);
}

zs::Bytes DigestCryptoApi::doFinal(DigestByteOrder order)
{
    if (!m_hash) {
        throw DigestContextNotInitialized();
    }
    zs::Bytes value = m_hash->doFinal();
    if (order == DigestByteOrder::BIG) {
        std::reverse(value.begin(), value.end());
    }
    return value;
}
