#pragma once
// Signed attributes of one CMS signer: attribute type -> set of complete DER values.

#include <exception>
#include <map>
#include <set>
#include <string>

#include "common/StringUtils.h"
#include "pki/ObjectIdentifier.h"
#include "pki/DerEncoding.h"

// An attribute that has the wrong shape or that a caller may not supply.
class IncorrectPKCS9Attribute : public std::exception
{
public:
    const char* what() const noexcept override;
};

namespace pkcs9 {

// A single-valued attribute that carries several values.
class SingleValuedException : public std::exception
{
public:
    explicit SingleValuedException(const ObjectIdentifier& oid);
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// The attribute asked for is not there.
class NoAttribute : public std::exception
{
public:
    explicit NoAttribute(const ObjectIdentifier& oid);
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

class Attributes
{
public:
    using Values = DerSet;
    using Map = std::map<ObjectIdentifier, Values>;

    Attributes() = default;
    // The contents of a signed-attributes field: concatenated Attribute SEQUENCEs. A type that
    // occurs twice keeps the values of its later occurrence.
    explicit Attributes(const zs::Bytes& contents);

    bool empty() const noexcept { return m_attributes.empty(); }
    bool contains(const ObjectIdentifier& oid) const { return m_attributes.count(oid) != 0; }
    Map get() const { return m_attributes; }
    Values getValues(const ObjectIdentifier& oid) const;
    // Throws NoAttribute for none and SingleValuedException for several values.
    zs::Bytes getSingleValue(const ObjectIdentifier& oid) const;

    // Replaces the whole value set of the type.
    void insert(const ObjectIdentifier& oid, const Values& values);
    // Adds one complete DER value to the type's set.
    void insert(const ObjectIdentifier& oid, const zs::Bytes& value);

    // DER SET OF Attribute, the attributes ordered by their whole encodings.
    zs::Bytes derEncoding() const;

    bool operator==(const Attributes& other) const { return m_attributes == other.m_attributes; }
    bool operator!=(const Attributes& other) const { return !(*this == other); }

private:
    Map m_attributes;
};

} // namespace pkcs9
