#include "pki/SubjectDN.h"

#include <set>

#include "pki/Constants.h"
#include "common/Hex.h"
#include "common/Logger.h"
#include "pki/ParsePkcs10Error.h"
#include "pki/DerEncoding.h"

namespace {

struct Row
{
    OidLiteral oid;
    Asn1Tag tag;
    std::string SubjectDN::*field;
};

// Table order is also the order of the RDNs written.
const std::array<Row, SubjectDNParser::FIELD_COUNT>& rows()
{
    static const std::array<Row, SubjectDNParser::FIELD_COUNT> ROWS{{
        {cert::COUNTRY_NAME_OID, ASN1_PRINTABLE_STRING, &SubjectDN::countryName},
        {cert::STATE_OR_PROVINCE_NAME_OID, ASN1_UTF8_STRING, &SubjectDN::stateOrProvinceName},
        {cert::LOCALITY_NAME_OID, ASN1_UTF8_STRING, &SubjectDN::localityName},
        {cert::ORGANIZATION_NAME_OID, ASN1_UTF8_STRING, &SubjectDN::organizationName},
        {cert::ORGANIZATIONAL_UNIT_NAME_OID, ASN1_UTF8_STRING, &SubjectDN::organizationalUnitName},
        {cert::TITLE_OID, ASN1_UTF8_STRING, &SubjectDN::title},
        {cert::COMMON_NAME_OID, ASN1_UTF8_STRING, &SubjectDN::commonName},
        {cert::EMAIL_ADDRESS_OID, ASN1_IA5_STRING, &SubjectDN::emailAddress},
        {cert::SERIAL_NUMBER_OID, ASN1_PRINTABLE_STRING, &SubjectDN::serialNumber},
        {cert::PSEUDONYM_OID, ASN1_UTF8_STRING, &SubjectDN::pseudonym},
        {cert::POSTAL_ADDRESS_OID, ASN1_UTF8_STRING, &SubjectDN::postalAddress},
        {cert::UNSTRUCTURED_NAME_OID, ASN1_UTF8_STRING, &SubjectDN::unstructuredName},
        {cert::SURNAME_OID, ASN1_UTF8_STRING, &SubjectDN::surname},
        {cert::GIVENNAME_OID, ASN1_UTF8_STRING, &SubjectDN::givenName},
        {cert::STREET_ADDRESS_OID, ASN1_UTF8_STRING, &SubjectDN::streetAddress},
        {cert::INN_OID, ASN1_NUMERIC_STRING, &SubjectDN::inn},
        {cert::RNS_FSS_OID, ASN1_UTF8_STRING, &SubjectDN::rnsFss},
        {cert::KP_FSS_OID, ASN1_UTF8_STRING, &SubjectDN::kpFss},
        {cert::OGRN_OID, ASN1_NUMERIC_STRING, &SubjectDN::ogrn},
        {cert::SNILS_OID, ASN1_NUMERIC_STRING, &SubjectDN::snils},
        {cert::OGRNIP_OID, ASN1_NUMERIC_STRING, &SubjectDN::ogrnip},
    }};
    return ROWS;
}

} // namespace

SubjectDNParser::SubjectDNParser(const SubjectDN& subject)
{
    for (size_t i = 0; i < FIELD_COUNT; ++i) {
        const Row& row = rows()[i];
        m_fields[i] = Field{row.oid, row.tag, subject.*row.field};
    }
}

std::string SubjectDNParser::get(const ObjectIdentifier& oid) const
{
    for (const Field& field : m_fields) {
        if (field.oid == oid) {
            return field.value;
        }
    }
    zs::Logger("SubjectDNParser::get").error("Subject field not found, oid: " + oid.text());
    throw ParsePkcs10Error();
}

void SubjectDNParser::set(const zs::Bytes& oidDer, std::string_view text)
{
    for (Field& field : m_fields) {
        if (der::encode(field.oid) == oidDer) {
            field.value = std::string(text);
            return;
        }
    }
    zs::Logger("SubjectDNParser::set").warning("Subject field not found, oid: " + conv::bytes_to_hex(oidDer));
}

SubjectDN SubjectDNParser::parse(const zs::Bytes& name)
{
    const zs::Bytes postalDer = der::encode(cert::POSTAL_ADDRESS_OID);
    // An empty Name is valid: it is what a SubjectDN without texts encodes to.
    for (const zs::Bytes& rdn : der::getSequense(name, true)) {
        const DerSet attributes = der::getSet(rdn);
        if (attributes.size() != 1) {
            zs::Logger("SubjectDNParser::parse").error("Incorrect subject number info");
            throw ParsePkcs10Error();
        }
        const std::vector<zs::Bytes> typeAndValue = der::getSequense(*attributes.begin(), false);
        if (typeAndValue.size() != 2) {
            zs::Logger("SubjectDNParser::parse").error("Incorrect subject number info");
            throw ParsePkcs10Error();
        }
        zs::Bytes value = typeAndValue[1];
        if (typeAndValue[0] == postalDer) {
            value = der::getSequense(value, false).front(); // first postal line only
        }
        set(typeAndValue[0], der::parseString(value));
    }
    return toSubjectDN();
}

zs::Bytes SubjectDNParser::encode() const
{
    std::vector<zs::Bytes> rdns;
    for (const Field& field : m_fields) {
        if (field.value.empty()) {
            continue;
        }
        zs::Bytes value = der::encodeString(field.tag, field.value);
        if (field.oid == cert::POSTAL_ADDRESS_OID) {
            value = der::encode(std::vector<zs::Bytes>{value});
        }
        const zs::Bytes attribute = der::encode(std::vector<zs::Bytes>{der::encode(field.oid), value});
        rdns.push_back(der::encode(DerSet{attribute}));
    }
    return der::encode(rdns);
}

SubjectDN SubjectDNParser::toSubjectDN() const
{
    SubjectDN subject;
    for (const Row& row : rows()) {
        subject.*row.field = get(row.oid);
    }
    return subject;
}
