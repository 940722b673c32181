#pragma once
// PKCS#10 certification requests: the CertificationRequestInfo a key signs, the signed request, and
// its PEM form.

#include <cstdint>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/Extensions.h"
#include "pki/ObjectIdentifier.h"
#include "pki/ParsePkcs10Error.h"
#include "pki/SubjectDN.h"
#include "pki/TbsCertificate.h"

class Pkcs10
{
public:
    // The CertificationRequestInfo to be signed.
    struct Info
    {
        uint64_t version = 0;
        SubjectDN subject;
        SubjectPublicKeyInfo publicKeyInfo;
        Extensions extensions;

        // SEQUENCE { version, subject Name, SubjectPublicKeyInfo, [0] extensionRequest attribute }.
        zs::Bytes derEncoding() const;
    };

    // Parses a DER request; bytes after it are ignored. Wrong element counts throw ParsePkcs10Error,
    // malformed DER Asn1DecodingError, an unsupported signature algorithm UnknownAlgorithm.
    explicit Pkcs10(const zs::Bytes& der);
    // Assembles a signed request from its signature algorithm, CertificationRequestInfo and signature.
    Pkcs10(const AlgorithmId& signAlgorithm, const zs::Bytes& certRequestInfo, const zs::Bytes& signature);

    // SEQUENCE { info, SEQUENCE { algorithm OID, NULL }, BIT STRING { signature } }.
    zs::Bytes derEncoding() const;
    // The CertificationRequestInfo the signature covers.
    zs::Bytes certRequestInfo() const;
    ObjectIdentifier signAlgorithmOid() const { return m_signAlgorithmOid; }
    zs::Bytes signature() const { return m_signature; }

    SubjectPublicKeyInfo publicKeyInfo() const;
    SubjectDN subject() const;
    Extensions extensions() const;

private:
    std::vector<zs::Bytes> m_infoElements; // version, subject, subjectPKInfo, attributes
    ObjectIdentifier m_signAlgorithmOid;
    zs::Bytes m_signature;
};

namespace pkcs10 {

// True when the bytes hold a "CERTIFICATE REQUEST" or "NEW CERTIFICATE REQUEST" begin line.
bool isPemFormat(const zs::Bytes& bytes);
// DER of the first request in the text. Text without a begin line and its matching end line
// throws std::invalid_argument with the text of "X509-001002"; a bad body throws as
// conv::base64_to_binary does.
zs::Bytes pem_to_der(const zs::Bytes& bytes);
// The request's PEM text: the begin line, the Base64 of the DER in lines of 64 characters (the last
// one shorter), each ended by a line feed, then the end line without a line feed after it.
zs::Bytes der_to_pem(const zs::Bytes& der);

} // namespace pkcs10
