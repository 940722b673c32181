#include "pki/X509.h"

#include <algorithm>

#include "pki/Constants.h"
#include "common/Messages.h"
#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "pki/Gost3410ECParams.h"

namespace {

std::string commonName(const zs::Bytes& name)
{
    const zs::Bytes cnOid = der::encode(cert::COMMON_NAME_OID);
    for (const auto& rdn : der::getSequense(name, false)) {
        // Only the attribute that sorts first in a multi-valued RDN is looked at.
        const std::vector<zs::Bytes> atv = der::getSequense(*der::getSet(rdn).begin(), false);
        if (atv.front() == cnOid) {
            return der::parseString(atv.back());
        }
    }
    throw X509ParseError();
}

} // namespace

const char* X509ParseError::what() const noexcept
{
    return x509::localization.text("X509-002001");
}

zs::Bytes getCertIdByKeyId(uint8_t keyId)
{
    return {0x00, keyId};
}

uint64_t getKeyIdByCertId(const zs::Bytes& certId)
{
    return conv::binary_to_int(certId);
}

X509::X509(zs::Bytes id, zs::Bytes der) : m_id(std::move(id)), m_data(std::move(der))
{
    try {
        m_version = static_cast<uint8_t>(tbsVersion());
    } catch (...) {
        m_version = 2;
    }
}

X509::X509(zs::Bytes der) : X509(defaultCertId(), std::move(der)) {}

X509::X509(zs::Bytes id, const zs::Bytes& tbsDer, const ObjectIdentifier& algorithm,
           const zs::Bytes& signature)
    : X509(std::move(id),
           der::encode(std::vector<zs::Bytes>{
               tbsDer, der::encode(std::vector<zs::Bytes>{der::encode(algorithm)}), signature}))
{
}

X509::X509(zs::Bytes id, const TbsCertificate& tbs, const ObjectIdentifier& algorithm,
           const zs::Bytes& signature)
    : X509(std::move(id), tbs.derEncoding(), algorithm, signature)
{
}

X509::X509(zs::Bytes id, const TbsCertificate& tbs, const zs::Bytes& signature)
    : X509(std::move(id), tbs.derEncoding(), tbs.algorithm().oid(), signature)
{
}

zs::Bytes X509::version() const
{
    return conv::int_to_binary(m_version);
}

size_t X509::tbsPos(TbsCertificate::TbsFieldType field) const
{
    if (m_version != 0 || field == TbsCertificate::VERSION) {
        return field;
    }
    return static_cast<size_t>(field) - 1;
}

std::vector<zs::Bytes> X509::certInfo() const
{
    std::vector<zs::Bytes> info = der::getSequense(m_data, false);
    if (info.size() < 2) {
        throw X509ParseError();
    }
    return info;
}

zs::Bytes X509::tbsCertificate() const
{
    return certInfo().front();
}

std::vector<zs::Bytes> X509::tbsCertInfo() const
{
    std::vector<zs::Bytes> info = der::getSequense(tbsCertificate(), false);
    if (info.size() < 6) {
        throw X509ParseError();
    }
    return info;
}

uint64_t X509::tbsVersion() const
{
    const std::vector<zs::Bytes> info = tbsCertInfo();
    if (info.size() == 8) {
        // [0] { INTEGER version }; the tags are not checked.
        return conv::binary_to_int(Tlv(Tlv(info[0]).value()).value());
    }
    if (info.size() == 6) {
        return 0;
    }
    throw X509ParseError();
}

zs::Bytes X509::tbsField(TbsCertificate::TbsFieldType field) const
{
    std::vector<zs::Bytes> info = tbsCertInfo();
    const size_t pos = tbsPos(field);
    if (pos >= info.size()) {
        throw X509ParseError();
    }
    return std::move(info[pos]);
}

zs::Bytes X509::serial() const
{
    try {
        return der::getBinaryInt(tbsField(TbsCertificate::SERIAL_NUMBER));
    } catch (...) {
        return {};
    }
}

AlgorithmId X509::algorithm() const
{
    try {
        const auto alg = der::getSequense(tbsField(TbsCertificate::SIGNATURE_ALGORITHM), false);
        return findSignAlgorithmId(alg.front());
    } catch (...) {
        return {};
    }
}

zs::Bytes X509::issuer() const
{
    return tbsField(TbsCertificate::ISSUER);
}

ValidityPeriod X509::validityPeriod() const
{
    const auto times = der::getSequense(tbsField(TbsCertificate::VALIDITY), false);
    const zs::Bytes notBefore = Tlv(times.front()).value();
    const zs::Bytes notAfter = Tlv(times.back()).value();
    return {Asn1Time(std::string_view(reinterpret_cast<const char*>(notBefore.data()), notBefore.size())),
            Asn1Time(std::string_view(reinterpret_cast<const char*>(notAfter.data()), notAfter.size()))};
}

zs::Bytes X509::subject() const
{
    return tbsField(TbsCertificate::SUBJECT);
}

std::vector<zs::Bytes> X509::keyInfo() const
{
    return der::getSequense(tbsField(TbsCertificate::SUBJECT_PUBLIC_KEY_INFO), false);
}

AlgorithmId X509::signAlgorithm() const
{
    return findSignAlgorithmId(der::getSequense(keyInfo().front(), false).front());
}

std::string X509::gost3410ParamsOid() const
{
    const zs::Bytes params = der::getSequense(keyInfo().front(), false).back();
    if (params[0] == der::TAG_SEQUENCE) {
        return der::getObjectIdentifier(der::getSequense(params, false).front()).toString();
    }
    if (params[0] == der::TAG_NULL) {
        return {};
    }
    return der::getObjectIdentifier(params).toString();
}

std::string X509::gost3410ParamsName() const
{
    return gost3410ParamName(signAlgorithm(), gost3410ParamsOid());
}

zs::Bytes X509::gostPublicKey(KeyByteOrder order) const
{
    const Tlv key(der::getBitString(keyInfo().back()));
    zs::Bytes bytes =
        key.tag() == der::TAG_SEQUENCE ? der::readVector(key.value(), false).front() : key.value();
    if (order == KeyByteOrder::STORE) {
        const auto half = static_cast<std::ptrdiff_t>(bytes.size() / 2);
        std::reverse(bytes.begin(), bytes.begin() + half);
        std::reverse(bytes.begin() + half, bytes.end());
    }
    return bytes;
}

RsaPublicKey X509::rsaPublicKey() const
{
    const auto items = der::getSequense(der::getBitString(keyInfo().back()), false);
    if (items.size() < 2) {
        throw Asn1DecodingError();
    }
    zs::Bytes modulus = der::getBinaryInt(items[0]);
    const auto firstNonZero = std::find_if(modulus.begin(), modulus.end(), [](uint8_t b) { return b != 0; });
    modulus.erase(modulus.begin(),
                  firstNonZero == modulus.end() && !modulus.empty() ? modulus.end() - 1 : firstNonZero);
    return {modulus, conv::binary_to_int(der::getBinaryInt(items[1]))};
}

PublicKey X509::publicKey(KeyByteOrder order) const
{
    const AlgorithmId algorithm = signAlgorithm();
    if (algorithm.isGost()) {
        return PublicKey(gostPublicKey(order));
    }
    if (algorithm.isRsa()) {
        return PublicKey(rsaPublicKey());
    }
    throw UnknownAlgorithm();
}

zs::Bytes X509::signature() const
{
    return der::getBitString(certInfo().back());
}

std::string X509::issuerName() const
{
    try {
        return commonName(issuer());
    } catch (...) {
        return {};
    }
}

std::string X509::subjectName() const
{
    try {
        return commonName(subject());
    } catch (...) {
        return {};
    }
}
