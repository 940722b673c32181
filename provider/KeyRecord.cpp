#include "provider/KeyRecord.h"

#include <utility>

#include "common/CryptoProviderErrors.h"
#include "pki/AlgorithmIds.h"
#include "pki/Gost3410ECParams.h"

KeyRecord::KeyRecord(std::string_view alias, const AlgorithmId& signAlgorithm, std::string_view algParamsOid,
                     std::string_view cryptoType, const X509& x509)
    : m_alias(alias), m_signAlgorithm(signAlgorithm), m_algParamsOid(algParamsOid), m_cryptoType(cryptoType),
      m_x509(x509)
{
    if (!signAlgorithm.empty()) {
        m_digestAlgorithm = getDigestAlgorithm(signAlgorithm);
    }
}

void KeyRecord::setAlias(std::string_view alias)
{
    m_alias = zs::trim(alias);
}

void KeyRecord::setSignAlgorithm(const AlgorithmId& signAlgorithm)
{
    if (signAlgorithm.empty()) {
        m_signAlgorithm = signAlgorithm;
        return;
    }
    AlgorithmId digest = getDigestAlgorithm(signAlgorithm);
    m_signAlgorithm = signAlgorithm;
    m_digestAlgorithm = std::move(digest);
}

void KeyRecord::check() const
{
    emptyAliasCheck();
    if (m_signAlgorithm.oid().toString().empty()) {
        throw UnknownAlgorithm();
    }
    emptyKeyAlgParams();
}

void KeyRecord::emptyAliasCheck() const
{
    if (zs::trim(m_alias).empty()) {
        throw EmptyKeyAlias();
    }
}

void KeyRecord::emptyKeyAlgParams() const
{
    if (m_signAlgorithm.isGost() && m_algParamsOid.empty()) {
        throw Gost3410ECParamsEmpty();
    }
}

std::string fullKeyAlias(std::string_view storeId, std::string_view alias)
{
    std::string result(storeId);
    result.push_back('_');
    result.append(alias);
    return result;
}

AlgorithmId findSignAlgorithmIdByParamsId(std::string_view paramsOid)
{
    // The CryptoPro 2001-era sets are taken as GOST R 34.10-2012 256-bit keys.
    static const std::pair<std::string_view, const AlgorithmId*> TABLE[] = {
        {"1.2.643.2.2.35.1", &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN},
        {"1.2.643.2.2.35.2", &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN},
        {"1.2.643.2.2.35.3", &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN},
        {"1.2.643.2.2.36.0", &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN},
        {"1.2.643.2.2.36.1", &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN},
        {"1.2.643.7.1.2.1.1.1", &GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN},
        {"1.2.643.7.1.2.1.2.1", &GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN},
        {"1.2.643.7.1.2.1.2.2", &GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN},
        {"1.2.643.7.1.2.1.2.3", &GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN},
        {"1.2.840.113549.1.1.1", &RSA_ENCRYPTION},
    };
    for (const auto& [oid, algorithm] : TABLE) {
        if (oid == paramsOid) {
            return *algorithm;
        }
    }
    throw UnsupportedAlgorithm(paramsOid);
}
