#include "pki/Pkcs9.h"

#include <vector>

#include "common/Messages.h"
#include "pki/DerEncoding.h"

const char* IncorrectPKCS9Attribute::what() const noexcept
{
    return pkcs::localization.text("PKCS-000001");
}

namespace pkcs9 {

SingleValuedException::SingleValuedException(const ObjectIdentifier& oid)
    : m_message(zs::replace(pkcs::localization.text("PKCS-004001"), oid.text()))
{
}

NoAttribute::NoAttribute(const ObjectIdentifier& oid)
    : m_message(zs::replace(pkcs::localization.text("PKCS-004002"), oid.text()))
{
}

Attributes::Attributes(const zs::Bytes& contents)
{
    for (const auto& element : der::readVector(contents, true)) {
        const std::vector<zs::Bytes> parts = der::getSequense(element, false);
        if (parts.size() != 2) {
            throw IncorrectPKCS9Attribute();
        }
        Values values = der::getSet(parts[1]);
        m_attributes[der::getObjectIdentifier(parts[0])] = std::move(values);
    }
}

Attributes::Values Attributes::getValues(const ObjectIdentifier& oid) const
{
    const auto it = m_attributes.find(oid);
    return it == m_attributes.end() ? Values{} : it->second;
}

zs::Bytes Attributes::getSingleValue(const ObjectIdentifier& oid) const
{
    const auto it = m_attributes.find(oid);
    if (it == m_attributes.end() || it->second.empty()) {
        throw NoAttribute(oid);
    }
    if (it->second.size() > 1) {
        throw SingleValuedException(oid);
    }
    return *it->second.begin();
}

void Attributes::insert(const ObjectIdentifier& oid, const Values& values)
{
    m_attributes[oid] = values;
}

void Attributes::insert(const ObjectIdentifier& oid, const zs::Bytes& value)
{
    m_attributes[oid].insert(value);
}

zs::Bytes Attributes::derEncoding() const
{
    DerSet encoded;
    for (const auto& [oid, values] : m_attributes) {
        encoded.insert(der::encode(std::vector<zs::Bytes>{der::encode(oid), der::encode(values)}));
    }
    return der::encode(encoded);
}

} // namespace pkcs9
