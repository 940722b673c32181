#include "pki/TbsCertificate.h"

#include <initializer_list>
#include <set>
#include <utility>

#include "pki/Constants.h"
#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "pki/Extensions.h"
#include "pki/Pkcs10.h"
#include "pki/Sha.h"
#include "pki/SubjectDN.h"

namespace {

constexpr uint8_t TAG_EXTENSIONS = 0xA3;
const zs::Bytes VERSION_3{0xA0, 0x03, 0x02, 0x01, 0x02};

// Contents of a non-negative INTEGER holding the unsigned big-endian number.
zs::Bytes nonNegativeInteger(const zs::Bytes& number)
{
    if (number.empty() || (number.front() & 0x80) != 0) {
        zs::Bytes contents{0x00};
        contents.insert(contents.end(), number.begin(), number.end());
        return contents;
    }
    return number;
}

// SEQUENCE { extnID 2.5.29.14, OCTET STRING { OCTET STRING { identifier } } }, never critical.
zs::Bytes subjectKeyIdentifierExtension(const PublicKey& key)
{
    const zs::Bytes identifier = sha1(key.isGost() ? key.gostKey() : key.derEncoding());
    return der::encode(Extension{cert::SUBJECT_KEY_IDENTIFIER, der::encode(identifier), false});
}

// The Extension encodings of the request's extensions, as the extensionRequest encoder writes them.
std::vector<zs::Bytes> extensionList(const Extensions& extensions)
{
    const std::vector<zs::Bytes> attribute = der::getSequense(Tlv(der::encode(extensions)).value(), false);
    if (attribute.size() < 2) {
        throw Asn1DecodingError();
    }
    const DerSet values = der::getSet(attribute[1]);
    if (values.empty()) {
        throw Asn1DecodingError();
    }
    // A request without extensions carries an empty Extensions SEQUENCE.
    return der::getSequense(*values.begin(), true);
}

zs::Bytes name(std::initializer_list<std::pair<OidLiteral, const std::string&>> attributes)
{
    std::vector<zs::Bytes> rdns;
    for (const auto& [type, text] : attributes) {
        addString(ASN1_UTF8_STRING, type, text, rdns);
    }
    return der::encode(rdns);
}

} // namespace

void addString(Asn1Tag stringType, const ObjectIdentifier& type, std::string_view text,
               std::vector<zs::Bytes>& rdns)
{
    const zs::Bytes attribute =
        der::encode(std::vector<zs::Bytes>{der::encode(type), der::encodeString(stringType, text)});
    rdns.push_back(der::encode(DerSet{attribute}));
}

zs::Bytes SubjectPublicKeyInfo::derEncodingAlgInfo() const
{
    std::vector<zs::Bytes> items{der::encode(algorithm.oid())};
    if (!publicKeyParamSet.empty()) {
        std::vector<zs::Bytes> params{der::encode(publicKeyParamSet)};
        const std::string& set = publicKeyParamSet.text();
        // The 2012 256-bit sets B, C and D are written without a digest parameter set.
        if (isSignAlgorithm(algorithm) && set != tc26_gost_3410::paramSetB_256 &&
            set != tc26_gost_3410::paramSetC_256 && set != tc26_gost_3410::paramSetD_256) {
            params.push_back(der::encode(digestParamSet));
        }
        items.push_back(der::encode(params));
    } else if (isDigestAlgorithm(algorithm) || algorithm.isRsa()) {
        items.push_back(der::encode());
    }
    return der::encode(items);
}

zs::Bytes SubjectPublicKeyInfo::derEncoding() const
{
    return der::encode(std::vector<zs::Bytes>{derEncodingAlgInfo(), key.derEncoding()});
}

TbsCertificate::TbsCertificate(zs::Bytes serial, ValidityPeriod validity, AlgorithmId algorithm,
                               IssuerInfo issuer, SubjectInfo subject, SubjectPublicKeyInfo keyInfo,
                               zs::Bytes extensions)
    : m_version(extensions.empty() ? 0 : 2), m_serial(std::move(serial)), m_validity(std::move(validity)),
      m_algorithm(std::move(algorithm)), m_issuer(std::move(issuer)), m_subject(std::move(subject)),
      m_keyInfo(std::move(keyInfo)), m_extensions(std::move(extensions))
{
}

zs::Bytes TbsCertificate::getSubjectKeyIdentyfier() const
{
    if (m_extensions.empty()) {
        return {};
    }
    const zs::Bytes list = Tlv(m_extensions).value();
    if (list.empty()) {
        return {};
    }
    for (const auto& extension : der::getSequense(list, true)) {
        const std::vector<zs::Bytes> fields = der::getSequense(extension, false);
        if (der::getObjectIdentifier(fields[0]) != cert::SUBJECT_KEY_IDENTIFIER) {
            continue;
        }
        // extnID, optional critical BOOLEAN, extnValue
        size_t value = 1;
        if (value < fields.size() && fields[value][0] == der::TAG_BOOLEAN) {
            ++value;
        }
        if (value >= fields.size()) {
            throw Asn1DecodingError();
        }
        return der::getOctetString(der::getOctetString(fields[value]));
    }
    return {};
}

TbsCertificate::TbsCertificate(const zs::Bytes& request, const zs::Bytes& serial, ValidityPeriod validity)
    : m_serial(nonNegativeInteger(serial)), m_validity(std::move(validity))
{
    const Pkcs10 pkcs10(request);
    const SubjectDN subject = pkcs10.subject();
    m_algorithm = findSignAlgorithmId(pkcs10.signAlgorithmOid());
    // Issuer differs from subject (O = CN) on purpose: issued certificates and their server expect it.
    m_issuer = IssuerInfo{subject.countryName, subject.localityName, subject.commonName, subject.commonName};
    m_subject =
        SubjectInfo{subject.localityName, subject.stateOrProvinceName, subject.countryName, subject.givenName,
                    subject.surname,      subject.commonName};
    m_keyInfo = pkcs10.publicKeyInfo();

    std::vector<zs::Bytes> extensions = extensionList(pkcs10.extensions());
    extensions.push_back(subjectKeyIdentifierExtension(m_keyInfo.key));
    m_extensions = Tlv(TAG_EXTENSIONS, der::encode(extensions)).data();
    m_version = 2;
}

zs::Bytes TbsCertificate::derEncoding() const
{
    const zs::Bytes algorithm = der::encode(std::vector<zs::Bytes>{der::encode(m_algorithm.oid())});
    const zs::Bytes validity = der::encode(
        std::vector<zs::Bytes>{m_validity.notBefore.derEncoding(), m_validity.notAfter.derEncoding()});
    const zs::Bytes issuer = name({{cert::COUNTRY_NAME_OID, m_issuer.country},
                                   {cert::LOCALITY_NAME_OID, m_issuer.locality},
                                   {cert::ORGANIZATION_NAME_OID, m_issuer.organization},
                                   {cert::COMMON_NAME_OID, m_issuer.commonName}});
    const zs::Bytes subject = name({{cert::LOCALITY_NAME_OID, m_subject.locality},
                                    {cert::STATE_OR_PROVINCE_NAME_OID, m_subject.stateOrProvince},
                                    {cert::COUNTRY_NAME_OID, m_subject.country},
                                    {cert::GIVENNAME_OID, m_subject.givenName},
                                    {cert::SURNAME_OID, m_subject.surname},
                                    {cert::COMMON_NAME_OID, m_subject.commonName}});
    std::vector<zs::Bytes> elements{VERSION_3, der::encodeBinaryInt(m_serial), algorithm, issuer, validity,
                                    subject,   m_keyInfo.derEncoding()};
    if (!m_extensions.empty()) {
        elements.push_back(m_extensions);
    }
    return der::encode(elements);
}
