#pragma once
// An X.509 certificate: its DER, the certificate id that ties it to a key in a key store, and its
// version. Every accessor parses the stored DER afresh.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/Endian.h"
#include "pki/PublicKey.h"
#include "pki/TbsCertificate.h"

class X509ParseError : public std::exception
{
public:
    const char* what() const noexcept override;
};

// The id {0x00, k} of the certificate of key number k.
zs::Bytes getCertIdByKeyId(uint8_t keyId);
// 0 for an empty id, else the id read big-endian (its first 8 bytes).
uint64_t getKeyIdByCertId(const zs::Bytes& certId);

class X509
{
public:
    // The id of a certificate that was given none.
    static zs::Bytes defaultCertId() { return {0x00}; }

    X509() = default;
    // The version is read from the DER; a DER that does not tell it leaves version 2 and throws nothing.
    X509(zs::Bytes id, zs::Bytes der);
    explicit X509(zs::Bytes der);
    // Assembles SEQUENCE { tbs, SEQUENCE { algorithm }, signature }, the signature being the complete
    // signatureValue BIT STRING; the parts are copied as they are.
    X509(zs::Bytes id, const zs::Bytes& tbsDer, const ObjectIdentifier& algorithm,
         const zs::Bytes& signature);
    X509(zs::Bytes id, const TbsCertificate& tbs, const ObjectIdentifier& algorithm,
         const zs::Bytes& signature);
    // Signed with the TBSCertificate's own signature algorithm.
    X509(zs::Bytes id, const TbsCertificate& tbs, const zs::Bytes& signature);

    bool empty() const { return m_data.empty(); }
    // Equal DER; ids and versions are not compared.
    bool operator==(const X509& other) const { return m_data == other.m_data; }
    bool operator!=(const X509& other) const { return !(*this == other); }

    zs::Bytes id() const { return m_id; }
    void setId(const zs::Bytes& id) { m_id = id; }
    zs::Bytes data() const { return m_data; }
    // Big-endian without leading zeros; version 1 (value 0) gives 00.
    zs::Bytes version() const;
    // Element index of a TBSCertificate field for the stored version.
    size_t tbsPos(TbsCertificate::TbsFieldType field) const;

    std::vector<zs::Bytes> certInfo() const;
    zs::Bytes tbsCertificate() const;
    std::vector<zs::Bytes> tbsCertInfo() const;
    uint64_t tbsVersion() const;

    // Contents of the serialNumber INTEGER as encoded; empty on any failure.
    zs::Bytes serial() const;
    // Signature algorithm of the TBSCertificate; empty on any failure.
    AlgorithmId algorithm() const;
    zs::Bytes issuer() const;
    ValidityPeriod validityPeriod() const;
    zs::Bytes subject() const;
    std::vector<zs::Bytes> keyInfo() const;
    // Public-key algorithm of the SubjectPublicKeyInfo.
    AlgorithmId signAlgorithm() const;
    // publicKeyParamSet; "" for NULL parameters; the algorithm OID when there are no parameters.
    std::string gost3410ParamsOid() const;
    std::string gost3410ParamsName() const;
    // STORE reverses each half of the key as the certificate carries it.
    zs::Bytes gostPublicKey(KeyByteOrder order) const;
    RsaPublicKey rsaPublicKey() const;
    PublicKey publicKey(KeyByteOrder order) const;
    zs::Bytes signature() const;
    // Common name as UTF-8; "" on any failure.
    std::string issuerName() const;
    std::string subjectName() const;

private:
    zs::Bytes tbsField(TbsCertificate::TbsFieldType field) const;

    uint8_t m_version = 2;
    zs::Bytes m_id = defaultCertId();
    zs::Bytes m_data;
};
