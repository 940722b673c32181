#pragma once
// Values of the signed attributes the system adds to a CMS signer (contentIdentifier,
// signingCertificateV2, contentReference) and the assembly of one signer's attribute set.

#include <set>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/Pkcs9.h"
#include "pki/X509.h"
#include "pki/DerEncoding.h"

namespace pkcs9 {

// One ESSCertIDv2 of a SigningCertificateV2 value. An empty digest means "no attribute".
struct EssCertIdV2
{
    AlgorithmId hashAlgorithm;
    zs::Bytes digest;
    // DER of GeneralNames, then DER of the serial-number INTEGER.
    std::vector<zs::Bytes> issuerSerial;

    EssCertIdV2() = default;
    EssCertIdV2(AlgorithmId algorithm, zs::Bytes hash, std::vector<zs::Bytes> issuerAndSerial)
        : hashAlgorithm(std::move(algorithm)), digest(std::move(hash)),
          issuerSerial(std::move(issuerAndSerial))
    {
    }
    // The first ESSCertIDv2 of a SigningCertificateV2 value; an omitted hashAlgorithm is SHA-256,
    // an omitted issuerSerial gives an empty list.
    explicit EssCertIdV2(const zs::Bytes& der);

    // SEQUENCE { SEQUENCE { ESSCertIDv2 } }; the hash algorithm is always written, without NULL.
    zs::Bytes derEncoding() const;
};

// Prefix, GeneralizedTime of now (17 bytes of DER), 16 random bytes.
zs::Bytes contentIdentifier(const zs::Bytes& prefix);

// The record for a certificate whose hash the caller computed with the digest paired with the
// certificate's own signature algorithm.
EssCertIdV2 signingCertificateV2(const X509& certificate, const zs::Bytes& hash);

// One ContentReference per signer of each message, read in the format of the mode.
DerSet contentReference(const std::vector<zs::Bytes>& messages, bool velmoMode);

// contentType (id-data) and messageDigest added to the caller's attributes; signingTime,
// signingCertificateV2 and contentIdentifier only where the caller has none; the references,
// when there are any, replace the caller's contentReference.
Attributes generateSignedAttributes(const zs::Bytes& messageDigest, const Attributes& attributes,
                                    bool addSigningTime, const EssCertIdV2& signingCertificate,
                                    const zs::Bytes& contentId, const DerSet& references);

} // namespace pkcs9
