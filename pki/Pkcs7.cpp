#include "pki/Pkcs7.h"

#include "pki/Constants.h"
#include "common/Messages.h"
#include "pki/DerEncoding.h"
#include "pki/Tlv.h"

namespace {

const ObjectIdentifier SIGNED_DATA_OID{"1.2.840.113549.1.7.2"};

[[noreturn]] void fail(const char* detailId)
{
    throw ParseCmsContainerError(pkcs::localization.text(detailId));
}

} // namespace

Pkcs7::Pkcs7(const zs::Bytes& der, pkcs7::Format format) : m_format(format)
{
    std::vector<zs::Bytes> elements = der::getSequense(der, false);
    if (elements.size() >= 2 && elements[0] == der::encode(SIGNED_DATA_OID)) {
        elements = der::getSequense(Tlv(elements[1]).value(), false);
    }
    if (elements.size() < 4) {
        fail("PKCS-001001");
    }
    const DerSet digestAlgorithms = der::getSet(elements[1]);
    m_digestAlgorithms = digestAlgorithms;
    m_contentInfo = der::readVector(Tlv(elements[2]).value(), false);

    size_t signersAt = 3;
    if (elements[3].front() == der::TAG_CONTEXT_0_CONSTRUCTED) {
        for (auto& certificate : der::readVector(Tlv(elements[3]).value(), true)) {
            m_certificates.insert(std::move(certificate));
        }
        signersAt = 4;
        if (elements.size() <= signersAt) {
            fail("PKCS-001001");
        }
    }
    // A crls field (or anything else) in the signers' place is not a SET and fails here.
    for (const auto& signer : der::getSet(elements[signersAt])) {
        m_signerInfos.emplace_back(signer, m_certificates, m_format);
    }
    if (m_signerInfos.empty()) {
        fail("PKCS-001002");
    }
}

Pkcs7::Pkcs7(const std::vector<SignerInfo>& signerInfos, pkcs7::Format format)
    : m_contentInfo{der::encode(pkcs9::oid::DATA)}, m_signerInfos(signerInfos), m_format(format)
{
    for (const auto& signer : m_signerInfos) {
        m_digestAlgorithms.insert(signer.digestAlgorithmId().derEncoding(false));
        if (m_format == pkcs7::STANDARD) {
            const X509 certificate = signer.x509();
            if (!certificate.empty()) {
                m_certificates.insert(certificate.data());
            }
        }
    }
}

Pkcs7::Pkcs7(uint64_t serial, const AlgorithmId& signAlgorithm, const X509& certificate,
             const zs::Bytes& signature, const pkcs9::Attributes& attributes, bool velmoMode,
             const AlgorithmId& digestAlgorithm)
    : Pkcs7(std::vector<SignerInfo>{SignerInfo(serial, signAlgorithm, certificate, signature, attributes,
                                               pkcs7::formatOf(velmoMode), digestAlgorithm)},
            pkcs7::formatOf(velmoMode))
{
}

Pkcs7::Pkcs7(const X509& certificate, const zs::Bytes& signature, const pkcs9::Attributes& attributes,
             pkcs7::Format format)
    : Pkcs7(std::vector<SignerInfo>{SignerInfo(certificate, signature, attributes, format)}, format)
{
}

zs::Bytes Pkcs7::contentType() const
{
    return m_contentInfo.empty() ? zs::Bytes{} : m_contentInfo.front();
}

zs::Bytes Pkcs7::content() const
{
    if (m_contentInfo.size() != 2) {
        return {};
    }
    return der::getOctetString(Tlv(m_contentInfo[1]).value());
}

void Pkcs7::setContent(const zs::Bytes& data)
{
    m_contentInfo = {der::encode(pkcs9::oid::DATA),
                     Tlv(der::TAG_CONTEXT_0_CONSTRUCTED, der::encode(data)).data()};
}

void Pkcs7::addSignerInfo(const SignerInfo& signerInfo)
{
    m_signerInfos.push_back(signerInfo);
    // An empty certificate joins the set too: alone it still makes derEncoding write A0 00.
    m_certificates.insert(signerInfo.x509().data());
    m_digestAlgorithms.insert(signerInfo.digestAlgorithmId().derEncoding(false));
}

zs::Bytes Pkcs7::derEncoding(bool withCertificates) const
{
    return encode(withCertificates, der::encode(m_contentInfo), {});
}

zs::Bytes Pkcs7::derEncoding(bool withCertificates, std::span<const uint8_t> content) const
{
    // SEQUENCE { id-data, [0] { OCTET STRING } } up to the content octets.
    const zs::Bytes type = der::encode(pkcs9::oid::DATA);
    const zs::Bytes octetString = der::header(der::TAG_OCTET_STRING, content.size());
    const zs::Bytes explicitTag = der::header(der::TAG_CONTEXT_0_CONSTRUCTED, octetString.size() + content.size());
    zs::Bytes head =
        der::header(der::TAG_SEQUENCE, type.size() + explicitTag.size() + octetString.size() + content.size());
    for (const zs::Bytes* part : {&type, &explicitTag, &octetString}) {
        head.insert(head.end(), part->begin(), part->end());
    }
    return encode(withCertificates, head, content);
}

zs::Bytes Pkcs7::encode(bool withCertificates, const zs::Bytes& head, std::span<const uint8_t> tail) const
{
    pkcs7::checkFormat(m_format);
    const zs::Bytes version = der::encode(uint64_t{1});
    const zs::Bytes digestAlgorithms = der::encode(m_digestAlgorithms);
    zs::Bytes certificates;
    if (withCertificates && !m_certificates.empty()) {
        certificates = der::encodeExplicit(der::encode(m_certificates));
    }
    DerSet signers;
    for (const auto& signer : m_signerInfos) {
        // Parsed signers go back byte for byte: re-encoding could change a signature's input.
        const zs::Bytes& original = signer.originalEncoding();
        signers.insert(original.empty() ? signer.derEncoding(m_format) : original);
    }
    const zs::Bytes signerInfos = der::encode(signers);

    // ContentInfo { signedData, [0] SignedData { version, digestAlgorithms, encapContentInfo,
    // [0] certificates, signerInfos } }, each header written for the length of what follows it.
    const uint64_t signedDataLength = version.size() + digestAlgorithms.size() + head.size() + tail.size() +
                                      certificates.size() + signerInfos.size();
    const zs::Bytes signedData = der::header(der::TAG_SEQUENCE, signedDataLength);
    const zs::Bytes explicitTag = der::header(der::TAG_CONTEXT_0_CONSTRUCTED, signedData.size() + signedDataLength);
    const zs::Bytes type = der::encode(SIGNED_DATA_OID);
    const uint64_t contentInfoLength = type.size() + explicitTag.size() + signedData.size() + signedDataLength;
    const zs::Bytes contentInfo = der::header(der::TAG_SEQUENCE, contentInfoLength);

    zs::Bytes out;
    out.reserve(contentInfo.size() + contentInfoLength);
    for (const zs::Bytes* part : {&contentInfo, &type, &explicitTag, &signedData, &version, &digestAlgorithms, &head}) {
        out.insert(out.end(), part->begin(), part->end());
    }
    out.insert(out.end(), tail.begin(), tail.end());
    out.insert(out.end(), certificates.begin(), certificates.end());
    out.insert(out.end(), signerInfos.begin(), signerInfos.end());
    return out;
}
