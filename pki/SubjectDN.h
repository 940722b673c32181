#pragma once
// The 21 subject attributes of a certification request and their DER X.500 Name.

#include <array>
#include <string>
#include <string_view>

#include "common/StringUtils.h"
#include "pki/DerEncoding.h"
#include "pki/ObjectIdentifier.h"

// Subject texts (UTF-8); an empty text means the attribute is absent.
class SubjectDN
{
public:
    std::string countryName;
    std::string stateOrProvinceName;
    std::string localityName;
    std::string organizationName;
    std::string organizationalUnitName;
    std::string title;
    std::string commonName;
    std::string emailAddress;
    std::string serialNumber;
    std::string pseudonym;
    std::string postalAddress;
    std::string unstructuredName;
    std::string surname;
    std::string givenName;
    std::string streetAddress;
    std::string inn;
    std::string rnsFss;
    std::string kpFss;
    std::string ogrn;
    std::string snils;
    std::string ogrnip;

    bool operator==(const SubjectDN&) const = default;
};

// Writes a SubjectDN as a Name (one attribute per RDN, table order, empty texts left out) and reads
// a Name back into the same fields.
class SubjectDNParser
{
public:
    struct Field
    {
        ObjectIdentifier oid;
        Asn1Tag tag;
        std::string value;
    };

    static constexpr size_t FIELD_COUNT = 21;

    explicit SubjectDNParser(const SubjectDN& subject);

    // Text of the attribute; an OID outside the table throws ParsePkcs10Error.
    std::string get(const ObjectIdentifier& oid) const;
    // Replaces the text of the attribute whose OID encodes to exactly these bytes; unknown OIDs
    // change nothing.
    void set(const zs::Bytes& oidDer, std::string_view text);
    // Reads the Name into the table and returns all fields. Attributes the Name does not mention keep
    // the texts the parser was built with; the empty Name 30 00 is accepted.
    SubjectDN parse(const zs::Bytes& name);
    zs::Bytes encode() const;

private:
    SubjectDN toSubjectDN() const;

    std::array<Field, FIELD_COUNT> m_fields;
};
