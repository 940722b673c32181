#pragma once
// ASN.1 object identifier held as its dotted-decimal text.

#include <string>
#include <string_view>

class ObjectIdentifier
{
public:
    ObjectIdentifier() = default;
    ObjectIdentifier(std::string_view text) : m_text(text) {}

    std::string toString() const { return m_text; }
    const std::string& text() const noexcept { return m_text; }
    bool empty() const noexcept { return m_text.empty(); }

    bool operator==(const ObjectIdentifier& other) const noexcept { return m_text == other.m_text; }
    bool operator!=(const ObjectIdentifier& other) const noexcept { return m_text != other.m_text; }
    // Reverse byte-wise order of the texts: ordered maps keyed by identifiers iterate from the
    // greatest text to the smallest.
    bool operator<(const ObjectIdentifier& other) const noexcept { return other.m_text < m_text; }

private:
    std::string m_text;
};

// An object identifier known when the program is built, its dotted text in static storage: the
// constants of the library, which need no initialisation when it loads. Converts to ObjectIdentifier.
class OidLiteral
{
public:
    consteval OidLiteral(std::string_view text) : m_text(text) {}

    constexpr std::string_view text() const noexcept { return m_text; }
    std::string toString() const { return std::string(m_text); }
    operator ObjectIdentifier() const { return ObjectIdentifier(m_text); }

    friend bool operator==(OidLiteral a, OidLiteral b) noexcept { return a.m_text == b.m_text; }
    friend bool operator==(const ObjectIdentifier& a, OidLiteral b) noexcept { return a.text() == b.m_text; }

private:
    std::string_view m_text;
};
