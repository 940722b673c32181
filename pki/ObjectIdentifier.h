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
