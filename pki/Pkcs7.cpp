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
    pkcs7::checkFormat(m_format);
    std::vector<zs::Bytes> signedData{
        der::encode(uint64_t{1}),
        der::encode(m_digestAlgorithms),
        der::encode(m_contentInfo),
    };
    if (withCertificates && !m_certificates.empty()) {
        signedData.push_back(der::encodeExplicit(der::encode(m_certificates)));
    }
    DerSet signers;
    for (const auto& signer : m_signerInfos) {
        // Parsed signers go back byte for byte: re-encoding could change a signature's input.
        const zs::Bytes& original = signer.originalEncoding();
        signers.insert(original.empty() ? signer.derEncoding(m_format) : original);
    }
    signedData.push_back(der::encode(signers));
    return der::encode(std::vector<zs::Bytes>{
        der::encode(SIGNED_DATA_OID), Tlv(der::TAG_CONTEXT_0_CONSTRUCTED, der::encode(signedData)).data()});
}
