#pragma once
// A cryptographic algorithm named by a display name and an object identifier.

#include <string>
#include <string_view>

#include "common/StringUtils.h"
#include "pki/ObjectIdentifier.h"

class AlgorithmId
{
public:
    constexpr AlgorithmId() = default;
    // Only from texts in static storage: the algorithms are the library's constants and table rows,
    // built when the program is, never at load.
    consteval AlgorithmId(std::string_view name, std::string_view oid) : m_name(name), m_oid(oid) {}
    consteval AlgorithmId(std::string_view name, OidLiteral oid) : m_name(name), m_oid(oid.text()) {}

    std::string name() const { return std::string(m_name); }
    ObjectIdentifier oid() const { return ObjectIdentifier(m_oid); }
    constexpr std::string_view oidText() const noexcept { return m_oid; }
    constexpr bool empty() const noexcept { return m_name.empty() && m_oid.empty(); }

    // The display name decides these and the NULL rule of derEncoding.
    constexpr bool isGost() const noexcept { return m_name.find("GOST") != std::string_view::npos; }
    constexpr bool isSha() const noexcept { return m_name.find("SHA") != std::string_view::npos; }
    constexpr bool isRsa() const noexcept { return m_name.find("RSA") != std::string_view::npos; }

    // SEQUENCE { OID, NULL }; bare SHA digests drop the NULL unless withNull is set.
    zs::Bytes derEncoding(bool withNull) const;

    // Equal when the encodings without the forced NULL are the same bytes: as the texts are the
    // library's own, written canonically, when the OID texts and the NULL rule are the same.
    constexpr bool operator==(const AlgorithmId& other) const noexcept
    {
        return m_oid == other.m_oid && writesNull(false) == other.writesNull(false);
    }
    constexpr bool operator!=(const AlgorithmId& other) const noexcept { return !(*this == other); }

private:
    constexpr bool writesNull(bool withNull) const noexcept { return withNull || !isSha() || isRsa(); }

    std::string_view m_name;
    std::string_view m_oid;
};
