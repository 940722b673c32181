#pragma once
// One signer of a CMS SignedData message: version 1, IssuerAndSerialNumber signer id, optional
// signed attributes, no unsigned attributes.

#include <set>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/Pkcs7Format.h"
#include "pki/Pkcs9.h"
#include "pki/X509.h"
#include "pki/DerEncoding.h"

class SignerInfo
{
public:
    // Parses one SignerInfo and picks its certificate out of the message's certificates.
    SignerInfo(const zs::Bytes& der, const DerSet& certificates, pkcs7::Format format);
    // The signature is taken in the key stores' order. A zero serial is replaced by the
    // certificate's serial when it has one.
    SignerInfo(zs::Bytes serial, zs::Bytes signature, pkcs9::Attributes attributes, AlgorithmId signAlgorithm,
               AlgorithmId digestAlgorithm, X509 certificate, pkcs7::Format format);
    // Key-store form: the serial number is used only when there is no certificate; the digest
    // algorithm only for RSA signers and only when not empty.
    SignerInfo(uint64_t serial, const AlgorithmId& signAlgorithm, const X509& certificate,
               const zs::Bytes& signature, const pkcs9::Attributes& attributes, pkcs7::Format format,
               const AlgorithmId& digestAlgorithm);
    // Algorithms and serial from the certificate.
    SignerInfo(const X509& certificate, const zs::Bytes& signature, const pkcs9::Attributes& attributes,
               pkcs7::Format format);

    zs::Bytes serial() const { return m_serial; }
    // The GOST halves are exchanged for every format but VELMO.
    zs::Bytes signature(pkcs7::Format format) const;
    AlgorithmId digestAlgorithmId() const { return m_digestAlgorithm; }
    AlgorithmId signAlgorithmId() const { return m_signAlgorithm; }
    // Octets of the messageDigest attribute; empty without one.
    zs::Bytes digest() const;
    X509 x509() const { return m_certificate; }
    pkcs9::Attributes attributes() const { return m_attributes; }

    // The SignerInfo written in the format; throws std::invalid_argument for an unknown format.
    zs::Bytes derEncoding(pkcs7::Format format) const;
    // The bytes a parsed signer came in; empty for a signer built here.
    const zs::Bytes& originalEncoding() const noexcept { return m_original; }

private:
    zs::Bytes m_serial;
    zs::Bytes m_signature;
    pkcs9::Attributes m_attributes;
    AlgorithmId m_digestAlgorithm;
    AlgorithmId m_signAlgorithm;
    X509 m_certificate;
    zs::Bytes m_original;
};

namespace pkcs7 {

// Last half in front of the first (h = n / 2 rounded down: the last h bytes, then the first n - h).
zs::Bytes exchangeHalves(const zs::Bytes& signature);
// Throws std::invalid_argument with "PKCS-002004" for a format other than 0, 1 and 2.
void checkFormat(Format format);

} // namespace pkcs7
