#include "pki/Tlv.h"

#include "common/Messages.h"

const char* Asn1DecodingError::what() const noexcept
{
    return asn1::localization.text("ASN1-001001");
}

Tlv::Tlv(uint8_t tag, zs::Bytes value) : m_tag(tag), m_value(std::move(value)) {}

Tlv::Tlv(std::span<const uint8_t> der)
{
    if (der.size() < 2) {
        throw Asn1DecodingError();
    }
    m_tag = der[0];
    const uint8_t first = der[1];
    uint64_t length = 0;
    size_t header = 2;
    if (first < 0x80) {
        length = first;
    } else if (first >= 0x81 && first <= 0x84) {
        // Longer forms than needed are accepted; the caller advances by parsedSize().
        const size_t count = first - 0x80u;
        if (der.size() < 2 + count) {
            throw Asn1DecodingError();
        }
        for (size_t i = 0; i < count; ++i) {
            length = (length << 8) | der[2 + i];
        }
        header += count;
    } else {
        // 0x80 (indefinite length, BER only) and more than four length octets.
        throw Asn1DecodingError();
    }
    if (length > der.size() - header) {
        throw Asn1DecodingError();
    }
    m_value.assign(der.begin() + static_cast<std::ptrdiff_t>(header),
                   der.begin() + static_cast<std::ptrdiff_t>(header + length));
    m_parsedSize = header + static_cast<size_t>(length);
}

zs::Bytes Tlv::dataLength() const
{
    return lengthOctets(m_value.size());
}

zs::Bytes lengthOctets(uint64_t n)
{
    if (n < 0x80) {
        return {static_cast<uint8_t>(n)};
    }
    size_t count = 1;
    while (count < 4 && (n >> (8 * count)) != 0) {
        ++count;
    }
    zs::Bytes out{static_cast<uint8_t>(0x80 + count)};
    for (size_t i = count; i > 0; --i) {
        out.push_back(static_cast<uint8_t>(n >> (8 * (i - 1))));
    }
    return out;
}

zs::Bytes Tlv::data() const
{
    const zs::Bytes length = dataLength();
    zs::Bytes out;
    out.reserve(1 + length.size() + m_value.size());
    out.push_back(m_tag);
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), m_value.begin(), m_value.end());
    return out;
}

zs::Bytes findTagValue(uint8_t tag, const zs::Bytes& records, uint8_t offset)
{
    size_t pos = offset;
    while (pos + 2 <= records.size()) {
        const size_t length = records[pos + 1];
        if (length > records.size() - pos - 2) {
            return {};
        }
        if (records[pos] == tag) {
            return zs::Bytes(records.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                             records.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length));
        }
        pos += 2 + length;
    }
    return {};
}
