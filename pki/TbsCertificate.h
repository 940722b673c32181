#pragma once
// Fields of an X.509 TBSCertificate kept as separate values, and the value types that travel
// with it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/Asn1Time.h"
#include "pki/DerEncoding.h"
#include "pki/ObjectIdentifier.h"
#include "pki/PublicKey.h"

struct ValidityPeriod
{
    Asn1Time notBefore{std::string_view()};
    Asn1Time notAfter{std::string_view()};
};

struct IssuerInfo
{
    std::string country;
    std::string locality;
    std::string organization;
    std::string commonName;
};

struct SubjectInfo
{
    std::string locality;
    std::string stateOrProvince;
    std::string country;
    std::string givenName;
    std::string surname;
    std::string commonName;
};

struct SubjectPublicKeyInfo
{
    AlgorithmId algorithm;
    ObjectIdentifier publicKeyParamSet; // empty when the key has none
    ObjectIdentifier digestParamSet;    // empty when the key has none
    PublicKey key{zs::Bytes{}};

    // AlgorithmIdentifier of the key with its GOST parameter sets, or NULL for digest and RSA ids.
    zs::Bytes derEncodingAlgInfo() const;
    // SEQUENCE { derEncodingAlgInfo(), subjectPublicKey BIT STRING }
    zs::Bytes derEncoding() const;
};

class TbsCertificate
{
public:
    // Element positions in a TBSCertificate that carries an explicit version.
    enum TbsFieldType : uint8_t {
        VERSION = 0,
        SERIAL_NUMBER = 1,
        SIGNATURE_ALGORITHM = 2,
        ISSUER = 3,
        VALIDITY = 4,
        SUBJECT = 5,
        SUBJECT_PUBLIC_KEY_INFO = 6,
    };

    TbsCertificate() = default;
    // Version 2 with extensions, 0 without.
    TbsCertificate(zs::Bytes serial, ValidityPeriod validity, AlgorithmId algorithm, IssuerInfo issuer,
                   SubjectInfo subject, SubjectPublicKeyInfo keyInfo, zs::Bytes extensions);
    // For a self-signed certificate from a DER PKCS#10 request. The serial is an unsigned big-endian
    // number; it is stored as non-negative INTEGER contents (00 in front of a top bit). The request's
    // extensions come first in the extensions field, then the subject key identifier. Errors reading
    // the request (ParsePkcs10Error, Asn1DecodingError, UnknownAlgorithm, UnknownPublicKeyType,
    // UnsupportedAlgorithm) pass through.
    TbsCertificate(const zs::Bytes& request, const zs::Bytes& serial, ValidityPeriod validity);

    uint8_t version() const { return m_version; }
    zs::Bytes serialNumber() const { return m_serial; }
    ValidityPeriod validityPeriod() const { return m_validity; }
    AlgorithmId algorithm() const { return m_algorithm; }
    IssuerInfo issuerInfo() const { return m_issuer; }
    SubjectInfo subjectInfo() const { return m_subject; }
    SubjectPublicKeyInfo subjectKeyInfo() const { return m_keyInfo; }
    // The complete [3] extensions field, empty when there is none.
    zs::Bytes certExtensions() const { return m_extensions; }

    // The key identifier of the subject-key-identifier extension, or empty when there is none.
    // A malformed extensions field throws Asn1DecodingError.
    zs::Bytes getSubjectKeyIdentyfier() const;

    // The TBSCertificate: always version 3, the serial as stored, both algorithm identifiers without
    // parameters, fixed issuer and subject RDN layouts in UTF8String.
    zs::Bytes derEncoding() const;

private:
    uint8_t m_version = 2;
    zs::Bytes m_serial;
    ValidityPeriod m_validity;
    AlgorithmId m_algorithm;
    IssuerInfo m_issuer;
    SubjectInfo m_subject;
    SubjectPublicKeyInfo m_keyInfo;
    zs::Bytes m_extensions;
};

// Appends the RDN SET { SEQUENCE { type, text as a string of the given kind } } to the list; the RDN is
// written even for an empty text.
void addString(Asn1Tag stringType, const ObjectIdentifier& type, std::string_view text,
               std::vector<zs::Bytes>& rdns);
