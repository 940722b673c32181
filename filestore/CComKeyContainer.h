#pragma once
// The four byte strings that make up a CryptoCom PSE; their contents are the library's.
// An empty part is encoded as 04 00.

#include "common/StringUtils.h"

namespace ccom {

class KeyContainer
{
public:
    KeyContainer() = default;
    KeyContainer(zs::Bytes mk, zs::Bytes masks, zs::Bytes kek, zs::Bytes rnd);
    // From its DER form, SEQUENCE of four OCTET STRINGs (mk, masks, kek, rnd). Another tag, or one
    // of four elements that is not an OCTET STRING: Asn1DecodingError. Another number of elements
    // gives an empty container.
    explicit KeyContainer(const zs::Bytes& der);
    KeyContainer(const KeyContainer&) = default;
    // Zeroises the parts it replaces.
    KeyContainer& operator=(const KeyContainer& other);
    ~KeyContainer();

    zs::Bytes mk() const { return m_mk; }
    zs::Bytes masks() const { return m_masks; }
    zs::Bytes kek() const { return m_kek; }
    zs::Bytes rnd() const { return m_rnd; }
    // Each setter zeroises the part it replaces.
    void setMk(const zs::Bytes& value) { replace(&m_mk, value); }
    void setMasks(const zs::Bytes& value) { replace(&m_masks, value); }
    void setKek(const zs::Bytes& value) { replace(&m_kek, value); }
    void setRnd(const zs::Bytes& value) { replace(&m_rnd, value); }

    // Usable only with all four parts.
    bool empty() const;
    // Zeroes and empties the four parts.
    void clear();

    // The random state (rnd) changes with use and is left out.
    bool operator==(const KeyContainer& other) const;
    bool operator!=(const KeyContainer& other) const { return !(*this == other); }

    zs::Bytes derEncoding() const;

private:
    static void replace(zs::Bytes* part, const zs::Bytes& value);

    zs::Bytes m_mk;
    zs::Bytes m_masks;
    zs::Bytes m_kek;
    zs::Bytes m_rnd;
};

} // namespace ccom
