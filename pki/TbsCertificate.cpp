#include "pki/TbsCertificate.h"

#include "common/Constants.h"
#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"

zs::Bytes SubjectPublicKeyInfo::derEncodingAlgInfo() const
{
    std::vector<zs::Bytes> items{der::encode(algorithm.oid())};
    if (!publicKeyParamSet.empty()) {
        std::vector<zs::Bytes> params{der::encode(publicKeyParamSet)};
        const std::string& set = publicKeyParamSet.text();
        // The 2012 256-bit sets B, C and D are written without a digest parameter set.
        if (isSignAlgorithm(algorithm) && set != tc26_gost_3410::paramSetB_256 &&
            set != tc26_gost_3410::paramSetC_256 && set != tc26_gost_3410::paramSetD_256) {
            params.push_back(der::encode(digestParamSet));
        }
        items.push_back(der::encode(params));
    } else if (isDigestAlgorithm(algorithm) || algorithm.isRsa()) {
        items.push_back(der::encode());
    }
    return der::encode(items);
}

zs::Bytes SubjectPublicKeyInfo::derEncoding() const
{
    return der::encode(std::vector<zs::Bytes>{derEncodingAlgInfo(), key.derEncoding()});
}

TbsCertificate::TbsCertificate(zs::Bytes serial, ValidityPeriod validity, AlgorithmId algorithm,
                               IssuerInfo issuer, SubjectInfo subject, SubjectPublicKeyInfo keyInfo,
                               zs::Bytes extensions)
    : m_version(extensions.empty() ? 0 : 2), m_serial(std::move(serial)), m_validity(std::move(validity)),
      m_algorithm(std::move(algorithm)), m_issuer(std::move(issuer)), m_subject(std::move(subject)),
      m_keyInfo(std::move(keyInfo)), m_extensions(std::move(extensions))
{
}

zs::Bytes TbsCertificate::getSubjectKeyIdentyfier() const
{
    if (m_extensions.empty()) {
        return {};
    }
    const zs::Bytes list = Tlv(m_extensions).value();
    if (list.empty()) {
        return {};
    }
    for (const auto& extension : der::getSequense(list, true)) {
        const std::vector<zs::Bytes> fields = der::getSequense(extension, false);
        if (der::getObjectIdentifier(fields[0]) != cert::SUBJECT_KEY_IDENTIFIER) {
            continue;
        }
        // extnID, optional critical BOOLEAN, extnValue
        size_t value = 1;
        if (value < fields.size() && fields[value][0] == der::TAG_BOOLEAN) {
            ++value;
        }
        if (value >= fields.size()) {
            throw Asn1DecodingError();
        }
        return der::getOctetString(der::getOctetString(fields[value]));
    }
    return {};
}
