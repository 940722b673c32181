#include "pki/SignerInfo.h"

#include <stdexcept>
#include <vector>

#include "pki/Constants.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/CmsErrors.h"
#include "pki/DerEncoding.h"
#include "pki/Tlv.h"

namespace pkcs7 {

zs::Bytes exchangeHalves(const zs::Bytes& signature)
{
    const auto half = static_cast<std::ptrdiff_t>(signature.size() / 2);
    zs::Bytes out(signature.end() - half, signature.end());
    out.insert(out.end(), signature.begin(), signature.end() - half);
    return out;
}

void checkFormat(Format format)
{
    if (format != VELMO && format != STANDARD && format != MESSAGE_PRO) {
        throw std::invalid_argument(pkcs::localization.text("PKCS-002004"));
    }
}

} // namespace pkcs7

namespace {

const zs::Bytes EMPTY_NAME{0x30, 0x00};

bool exchanged(pkcs7::Format format, const AlgorithmId& signAlgorithm)
{
    return format != pkcs7::VELMO && signAlgorithm.isGost();
}

ObjectIdentifier algorithmOid(const zs::Bytes& algorithmIdentifier)
{
    return der::getObjectIdentifier(der::getSequense(algorithmIdentifier, false).front());
}

// A signer id with the empty issuer Name (Velmo format) is matched by serial only; any other
// by issuer and serial, so equal serials of different issuers cannot be confused.
bool matches(const X509& certificate, const zs::Bytes& issuer, const zs::Bytes& serial)
{
    const zs::Bytes certificateSerial = certificate.serial();
    if (certificateSerial.empty() || certificateSerial != serial) {
        return false; // empty: the certificate does not parse
    }
    if (issuer == EMPTY_NAME) {
        return true;
    }
    try {
        return certificate.issuer() == issuer;
    } catch (...) {
        return false; // a certificate that does not parse matches nothing
    }
}

} // namespace

SignerInfo::SignerInfo(const zs::Bytes& der, const DerSet& certificates, pkcs7::Format format)
{
    const std::vector<zs::Bytes> elements = der::getSequense(der, false);
    if (elements.size() < 5) {
        throw ParseCmsContainerError(pkcs::localization.text("PKCS-001001"));
    }
    const bool withAttributes = elements.size() == 6;
    const zs::Bytes& signAlgorithm = elements[withAttributes ? 4 : 3];
    const zs::Bytes& signature = elements[withAttributes ? 5 : 4];

    const std::vector<zs::Bytes> signerId = der::getSequense(elements[1], false);
    if (signerId.size() < 2) {
        throw ParseCmsContainerError(pkcs::localization.text("PKCS-002001"));
    }
    m_digestAlgorithm = findDigestAlgorithmId(algorithmOid(elements[2]));
    m_serial = der::getBinaryInt(signerId[1]);

    if (withAttributes) {
        m_attributes = pkcs9::Attributes(Tlv(elements[3]).value());
        if (!m_attributes.contains(pkcs9::oid::MESSAGE_DIGEST)) {
            throw ParseCmsContainerError(pkcs::localization.text("PKCS-002002"));
        }
    }
    m_signAlgorithm = findSignAlgorithmId(algorithmOid(signAlgorithm));

    m_signature = der::getOctetString(signature);
    if (m_signature.empty()) {
        throw ParseCmsContainerError(pkcs::localization.text("PKCS-002003"));
    }
    if (exchanged(format, m_signAlgorithm)) {
        m_signature = pkcs7::exchangeHalves(m_signature);
    }

    for (const auto& encoding : certificates) {
        X509 certificate(encoding);
        if (matches(certificate, signerId[0], m_serial)) {
            m_certificate = std::move(certificate);
            break;
        }
    }
    m_original = der;
    m_original.resize(Tlv(der).parsedSize());
}

SignerInfo::SignerInfo(zs::Bytes serial, zs::Bytes signature, pkcs9::Attributes attributes,
                       AlgorithmId signAlgorithm, AlgorithmId digestAlgorithm, X509 certificate,
                       pkcs7::Format /*format*/)
    : m_serial(std::move(serial)), m_signature(std::move(signature)), m_attributes(std::move(attributes)),
      m_digestAlgorithm(std::move(digestAlgorithm)), m_signAlgorithm(std::move(signAlgorithm)),
      m_certificate(std::move(certificate))
{
    if (conv::binary_to_int(m_serial) == 0) {
        zs::Bytes certificateSerial = m_certificate.serial();
        if (!certificateSerial.empty()) {
            m_serial = std::move(certificateSerial);
        }
    }
}

namespace {

AlgorithmId keyStoreDigest(const AlgorithmId& signAlgorithm, const AlgorithmId& digestAlgorithm)
{
    return signAlgorithm.isRsa() && !digestAlgorithm.empty() ? digestAlgorithm
                                                             : getDigestAlgorithm(signAlgorithm);
}

AlgorithmId certificateDigest(const X509& certificate, const AlgorithmId& keyAlgorithm)
{
    return getDigestAlgorithm(keyAlgorithm.isRsa() ? certificate.algorithm() : keyAlgorithm);
}

} // namespace

// Without a certificate the serial is the key's external id, written as the DER INTEGER of the
// unsigned number (ids of 2^63 and more get their 00 sign octet).
SignerInfo::SignerInfo(uint64_t serial, const AlgorithmId& signAlgorithm, const X509& certificate,
                       const zs::Bytes& signature, const pkcs9::Attributes& attributes, pkcs7::Format format,
                       const AlgorithmId& digestAlgorithm)
    : SignerInfo(certificate.empty() ? der::unsignedIntegerContents(serial) : certificate.serial(), signature,
                 attributes, signAlgorithm, keyStoreDigest(signAlgorithm, digestAlgorithm), certificate,
                 format)
{
}

SignerInfo::SignerInfo(const X509& certificate, const zs::Bytes& signature,
                       const pkcs9::Attributes& attributes, pkcs7::Format format)
    : SignerInfo(certificate.serial(), signature, attributes, certificate.signAlgorithm(),
                 certificateDigest(certificate, certificate.signAlgorithm()), certificate, format)
{
}

zs::Bytes SignerInfo::signature(pkcs7::Format format) const
{
    return exchanged(format, m_signAlgorithm) ? pkcs7::exchangeHalves(m_signature) : m_signature;
}

zs::Bytes SignerInfo::digest() const
{
    if (!m_attributes.contains(pkcs9::oid::MESSAGE_DIGEST)) {
        return {};
    }
    return der::getOctetString(m_attributes.getSingleValue(pkcs9::oid::MESSAGE_DIGEST));
}

zs::Bytes SignerInfo::derEncoding(pkcs7::Format format) const
{
    pkcs7::checkFormat(format);
    zs::Bytes issuer = EMPTY_NAME;
    zs::Bytes serial = m_serial;
    if (format == pkcs7::MESSAGE_PRO) {
        issuer = m_certificate.issuer();
        serial = m_certificate.serial();
    } else if (format == pkcs7::STANDARD && !m_certificate.empty()) {
        issuer = m_certificate.issuer();
    }
    std::vector<zs::Bytes> elements{
        der::encode(uint64_t{1}),
        // Serial contents as stored: a key's external id must reach the peer byte for byte.
        der::encode(std::vector<zs::Bytes>{issuer, der::encodeBinaryInt(serial)}),
        m_digestAlgorithm.derEncoding(false),
    };
    if (!m_attributes.empty()) {
        elements.push_back(der::encodeExplicit(m_attributes.derEncoding()));
    }
    elements.push_back(getPublicKeyAlgorithmBySign(m_signAlgorithm).derEncoding(false));
    elements.push_back(der::encode(signature(format)));
    return der::encode(elements);
}
