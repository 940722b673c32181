#include "pki/DerEncoding.h"

#include <limits>
#include <stdexcept>

#include "common/Encoding.h"

namespace {

zs::Bytes element(uint8_t tag, zs::Bytes contents)
{
    return Tlv(tag, std::move(contents)).data();
}

Tlv expect(const zs::Bytes& encoding, uint8_t tag)
{
    Tlv tlv(encoding);
    if (tlv.tag() != tag) {
        throw Asn1DecodingError();
    }
    return tlv;
}

void appendBase128(zs::Bytes* out, uint32_t value)
{
    uint8_t groups[5];
    size_t count = 0;
    do {
        groups[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) {
        out->push_back(static_cast<uint8_t>(groups[--count] | 0x80));
    }
    out->push_back(groups[0]);
}

// An arc is decimal digits only and fits 32 bits unsigned.
uint32_t parseArc(std::string_view piece)
{
    uint64_t value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9') {
            throw Asn1DecodingError();
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > std::numeric_limits<uint32_t>::max()) {
            throw Asn1DecodingError();
        }
    }
    return static_cast<uint32_t>(value);
}

// Full UTF-8: one to four bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool isStrictUtf8(const zs::Bytes& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t c = text[i];
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (text.size() - i - 1 < extra) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const uint8_t cc = text[i + k];
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace

namespace der {

zs::Bytes encode()
{
    return {TAG_NULL, 0x00};
}

zs::Bytes encode(Boolean value)
{
    return {TAG_BOOLEAN, 0x01, static_cast<uint8_t>(value.value ? 0xFF : 0x00)};
}

zs::Bytes unsignedIntegerContents(uint64_t value)
{
    zs::Bytes contents = conv::int_to_binary(value);
    if (contents[0] & 0x80) {
        contents.insert(contents.begin(), 0x00);
    }
    return contents;
}

zs::Bytes encode(uint64_t value)
{
    return element(TAG_INTEGER, unsignedIntegerContents(value));
}

zs::Bytes encodeBinaryInt(const zs::Bytes& contents)
{
    return element(TAG_INTEGER, contents);
}

zs::Bytes encode(std::string_view text)
{
    return encodeString(ASN1_UTF8_STRING, text);
}

zs::Bytes encodeString(Asn1Tag tag, std::string_view text)
{
    return element(static_cast<uint8_t>(tag & 0xFF), zs::Bytes(text.begin(), text.end()));
}

zs::Bytes header(uint8_t tag, uint64_t length)
{
    zs::Bytes out{tag};
    const zs::Bytes octets = lengthOctets(length);
    out.insert(out.end(), octets.begin(), octets.end());
    return out;
}

zs::Bytes encode(const zs::Bytes& bytes)
{
    return element(TAG_OCTET_STRING, bytes);
}

zs::Bytes encode(const zs::Bytes& bytes, uint8_t unusedBits)
{
    if (unusedBits >= 8) {
        throw std::invalid_argument("incorrect unused bits count");
    }
    zs::Bytes contents;
    contents.reserve(bytes.size() + 1);
    contents.push_back(unusedBits);
    contents.insert(contents.end(), bytes.begin(), bytes.end());
    return element(TAG_BIT_STRING, std::move(contents));
}

zs::Bytes encode(const std::vector<zs::Bytes>& encodings)
{
    zs::Bytes contents;
    for (const auto& e : encodings) {
        contents.insert(contents.end(), e.begin(), e.end());
    }
    return element(TAG_SEQUENCE, std::move(contents));
}

zs::Bytes encode(const DerSet& encodings)
{
    zs::Bytes contents;
    for (const auto& e : encodings) {
        contents.insert(contents.end(), e.begin(), e.end());
    }
    return element(TAG_SET, std::move(contents));
}

zs::Bytes encode(const ObjectIdentifier& oid)
{
    const std::string& text = oid.text();
    if (text.empty()) {
        return {};
    }
    std::vector<uint32_t> arcs;
    size_t start = 0;
    while (start <= text.size()) {
        size_t dot = text.find('.', start);
        if (dot == std::string::npos) {
            dot = text.size();
        }
        if (dot > start) { // empty pieces ('1..2') are skipped
            arcs.push_back(parseArc(std::string_view(text).substr(start, dot - start)));
        }
        start = dot + 1;
    }
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) {
        throw Asn1DecodingError();
    }
    const uint64_t first = uint64_t{arcs[0]} * 40 + arcs[1];
    if (first > std::numeric_limits<uint32_t>::max()) {
        throw Asn1DecodingError();
    }
    zs::Bytes contents;
    appendBase128(&contents, static_cast<uint32_t>(first));
    for (size_t i = 2; i < arcs.size(); ++i) {
        appendBase128(&contents, arcs[i]);
    }
    return element(TAG_OID, std::move(contents));
}

zs::Bytes encodeExplicit(const zs::Bytes& encoding)
{
    zs::Bytes out = encoding;
    if (!out.empty()) {
        out[0] = TAG_CONTEXT_0_CONSTRUCTED;
    }
    return out;
}

zs::Bytes encodeImplicit(const zs::Bytes& encoding)
{
    zs::Bytes out = encoding;
    if (!out.empty()) {
        out[0] = TAG_CONTEXT_0;
    }
    return out;
}

zs::Bytes getBinaryInt(const zs::Bytes& encoding)
{
    return expect(encoding, TAG_INTEGER).value();
}

zs::Bytes getOctetString(const zs::Bytes& encoding)
{
    return expect(encoding, TAG_OCTET_STRING).value();
}

zs::Bytes getBitString(const zs::Bytes& encoding)
{
    const Tlv tlv = expect(encoding, TAG_BIT_STRING);
    const zs::Bytes& v = tlv.valueRef();
    if (v.empty() || v[0] > 7 || (v.size() == 1 && v[0] != 0)) {
        throw Asn1DecodingError();
    }
    return zs::Bytes(v.begin() + 1, v.end());
}

ObjectIdentifier getObjectIdentifier(const zs::Bytes& encoding)
{
    const Tlv tlv = expect(encoding, TAG_OID);
    const zs::Bytes& v = tlv.valueRef();
    if (v.empty() || (v.back() & 0x80)) {
        throw Asn1DecodingError(); // empty or truncated last subidentifier
    }
    std::string text;
    uint64_t value = 0;
    bool first = true;
    for (const uint8_t b : v) {
        value = (value << 7) | (b & 0x7Fu);
        if (value > std::numeric_limits<uint32_t>::max()) {
            throw Asn1DecodingError();
        }
        if (b & 0x80) {
            continue;
        }
        if (first) {
            const uint64_t top = value < 40 ? 0 : (value < 80 ? 1 : 2);
            text = std::to_string(top) + '.' + std::to_string(value - top * 40);
            first = false;
        } else {
            text += '.';
            text += std::to_string(value);
        }
        value = 0;
    }
    return ObjectIdentifier(text);
}

std::vector<zs::Bytes> readVector(const zs::Bytes& bytes, bool allowEmpty)
{
    if (bytes.empty()) {
        if (!allowEmpty) {
            throw Asn1DecodingError();
        }
        return {};
    }
    std::vector<zs::Bytes> out;
    std::span<const uint8_t> rest(bytes);
    while (!rest.empty()) {
        const Tlv tlv(rest);
        out.push_back(tlv.data());
        // Advance by the bytes the element really took, whatever its length form.
        rest = rest.subspan(tlv.parsedSize());
    }
    return out;
}

std::vector<zs::Bytes> getSequense(const zs::Bytes& encoding, bool allowEmpty)
{
    return readVector(expect(encoding, TAG_SEQUENCE).valueRef(), allowEmpty);
}

DerSet getSet(const zs::Bytes& encoding)
{
    const std::vector<zs::Bytes> items = readVector(expect(encoding, TAG_SET).valueRef(), false);
    return DerSet(items.begin(), items.end());
}

std::string parseString(const zs::Bytes& encoding)
{
    const Tlv tlv(encoding);
    const zs::Bytes& v = tlv.valueRef();
    if (tlv.tag() == TAG_BMP_STRING) {
        std::wstring wide;
        wide.reserve(v.size() / 2);
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            wide.push_back(static_cast<wchar_t>((v[i] << 8) | v[i + 1]));
        }
        return encoding::utf16_to_utf8(wide);
    }
    if (isStrictUtf8(v)) {
        return std::string(v.begin(), v.end());
    }
    return encoding::cp1251_to_utf8(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
}

} // namespace der

namespace conv {

zs::Bytes int_to_binary(uint64_t value)
{
    zs::Bytes out;
    for (int shift = 56; shift >= 0; shift -= 8) {
        const auto b = static_cast<uint8_t>(value >> shift);
        if (!out.empty() || b != 0) {
            out.push_back(b);
        }
    }
    if (out.empty()) {
        out.push_back(0x00);
    }
    return out;
}

uint64_t binary_to_int(const zs::Bytes& bytes)
{
    uint64_t value = 0;
    const size_t n = bytes.size() < 8 ? bytes.size() : 8;
    for (size_t i = 0; i < n; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

zs::Bytes bool_to_binary(bool value)
{
    return {static_cast<uint8_t>(value ? 0xFF : 0x00)};
}

} // namespace conv
