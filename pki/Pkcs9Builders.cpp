#include "pki/Pkcs9Builders.h"

#include "pki/Constants.h"
#include "common/Random.h"
#include "pki/AlgorithmIds.h"
#include "pki/Asn1Time.h"
#include "pki/DerEncoding.h"
#include "pki/Pkcs7.h"
#include "pki/Tlv.h"

namespace pkcs9 {

namespace {

constexpr unsigned CONTENT_ID_RANDOM_BYTES = 16;
constexpr uint8_t TAG_DIRECTORY_NAME = 0xA4;

} // namespace

EssCertIdV2::EssCertIdV2(const zs::Bytes& der)
{
    const auto outer = der::getSequense(der, false);
    const auto certs = der::getSequense(outer.front(), false);
    const auto id = der::getSequense(certs.front(), false);
    size_t next = 0;
    if (Tlv(id.front()).tag() == der::TAG_OCTET_STRING) {
        // hashAlgorithm DEFAULT sha256: DER leaves it out.
        hashAlgorithm = SHA_256;
    } else {
        const auto algorithm = der::getSequense(id.front(), false);
        hashAlgorithm = findDigestAlgorithmId(der::getObjectIdentifier(algorithm.front()));
        next = 1;
    }
    digest = der::getOctetString(id.at(next));
    if (next + 1 < id.size()) {
        issuerSerial = der::getSequense(id[next + 1], false);
    }
}

zs::Bytes EssCertIdV2::derEncoding() const
{
    const zs::Bytes algorithm = der::encode(std::vector<zs::Bytes>{der::encode(hashAlgorithm.oid())});
    const zs::Bytes id =
        der::encode(std::vector<zs::Bytes>{algorithm, der::encode(digest), der::encode(issuerSerial)});
    return der::encode(std::vector<zs::Bytes>{der::encode(std::vector<zs::Bytes>{id})});
}

zs::Bytes contentIdentifier(const zs::Bytes& prefix)
{
    zs::Bytes id = prefix;
    const zs::Bytes time = Asn1Time(Asn1Time::GENERALIZED_TIME).derEncoding();
    id.insert(id.end(), time.begin(), time.end());
    const zs::Bytes random = zs::getRandomBytes(CONTENT_ID_RANDOM_BYTES);
    id.insert(id.end(), random.begin(), random.end());
    return id;
}

EssCertIdV2 signingCertificateV2(const X509& certificate, const zs::Bytes& hash)
{
    AlgorithmId algorithm = getDigestAlgorithm(certificate.algorithm());
    const zs::Bytes generalNames =
        der::encode(std::vector<zs::Bytes>{Tlv(TAG_DIRECTORY_NAME, certificate.issuer()).data()});
    return EssCertIdV2(std::move(algorithm), hash,
                       {generalNames, der::encodeBinaryInt(certificate.serial())});
}

DerSet contentReference(const std::vector<zs::Bytes>& messages, bool velmoMode)
{
    const pkcs7::Format format = pkcs7::formatOf(velmoMode);
    DerSet references;
    for (const auto& message : messages) {
        const Pkcs7 cms(message, format);
        const zs::Bytes contentType = cms.contentType();
        for (const auto& signer : cms.signerInfos()) {
            const zs::Bytes contentId = signer.attributes().getSingleValue(oid::CONTENT_IDENTIFIER);
            references.insert(der::encode(
                std::vector<zs::Bytes>{contentType, contentId, der::encode(signer.signature(format))}));
        }
    }
    return references;
}

Attributes generateSignedAttributes(const zs::Bytes& messageDigest, const Attributes& attributes,
                                    bool addSigningTime, const EssCertIdV2& signingCertificate,
                                    const zs::Bytes& contentId, const DerSet& references)
{
    Attributes result = attributes;
    result.insert(oid::CONTENT_TYPE, der::encode(oid::DATA));
    result.insert(oid::MESSAGE_DIGEST, der::encode(messageDigest));
    if (addSigningTime && !result.contains(oid::SIGNING_TIME)) {
        result.insert(oid::SIGNING_TIME, Asn1Time().derEncoding());
    }
    if (!signingCertificate.digest.empty() && !result.contains(oid::SIGNING_CERTIFICATE_V2)) {
        result.insert(oid::SIGNING_CERTIFICATE_V2, signingCertificate.derEncoding());
    }
    if (!contentId.empty() && !result.contains(oid::CONTENT_IDENTIFIER)) {
        result.insert(oid::CONTENT_IDENTIFIER, der::encode(contentId));
    }
    if (!references.empty()) {
        result.insert(oid::CONTENT_REFERENCE, references);
    }
    return result;
}

} // namespace pkcs9
