#pragma once
// A cryptographic algorithm named by a display name and an object identifier.

#include <string>
#include <string_view>

#include "common/StringUtils.h"
#include "pki/ObjectIdentifier.h"

class AlgorithmId
{
public:
    AlgorithmId() = default;
    AlgorithmId(std::string_view name, std::string_view oid) : m_name(name), m_oid(oid) {}

    std::string name() const { return m_name; }
    ObjectIdentifier oid() const { return m_oid; }
    bool empty() const noexcept { return m_name.empty() && m_oid.empty(); }

    // The display name decides these and the NULL rule of derEncoding.
    bool isGost() const noexcept { return m_name.find("GOST") != std::string::npos; }
    bool isSha() const noexcept { return m_name.find("SHA") != std::string::npos; }
    bool isRsa() const noexcept { return m_name.find("RSA") != std::string::npos; }

    // SEQUENCE { OID, NULL }; bare SHA digests drop the NULL unless withNull is set.
    zs::Bytes derEncoding(bool withNull) const;

    // Equal when the encodings without the forced NULL are the same bytes.
    bool operator==(const AlgorithmId& other) const;
    bool operator!=(const AlgorithmId& other) const { return !(*this == other); }

private:
    std::string m_name;
    ObjectIdentifier m_oid;
};
