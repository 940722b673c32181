#pragma once
// The DER subset of ASN.1: encoders that return one complete element and readers that take the
// first element of their input (bytes after it are ignored).

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/StringUtils.h"
#include "pki/ObjectIdentifier.h"
#include "pki/Tlv.h"

// The members of a DER SET OF, in the order of their encodings as octet strings.
using DerSet = std::set<zs::Bytes, zs::BytesOrder>;

// ASN.1 universal tag numbers; the low byte is the tag byte written by der::encodeString.
enum Asn1Tag : uint32_t {
    ASN1_BOOLEAN = 1,
    ASN1_INTEGER = 2,
    ASN1_BIT_STRING = 3,
    ASN1_OCTET_STRING = 4,
    ASN1_NULL = 5,
    ASN1_OBJECT_IDENTIFIER = 6,
    ASN1_UTF8_STRING = 12,
    ASN1_SEQUENCE = 16,
    ASN1_SET = 17,
    ASN1_NUMERIC_STRING = 18,
    ASN1_PRINTABLE_STRING = 19,
    ASN1_T61_STRING = 20,
    ASN1_VIDEOTEX_STRING = 21,
    ASN1_IA5_STRING = 22,
    ASN1_UTC_TIME = 23,
    ASN1_GENERALIZED_TIME = 24,
    ASN1_VISIBLE_STRING = 26,
    ASN1_UNIVERSAL_STRING = 28,
    ASN1_BMP_STRING = 30,
};

namespace der {

constexpr uint8_t TAG_BOOLEAN = 0x01;
constexpr uint8_t TAG_INTEGER = 0x02;
constexpr uint8_t TAG_BIT_STRING = 0x03;
constexpr uint8_t TAG_OCTET_STRING = 0x04;
constexpr uint8_t TAG_NULL = 0x05;
constexpr uint8_t TAG_OID = 0x06;
constexpr uint8_t TAG_UTF8_STRING = 0x0C;
constexpr uint8_t TAG_BMP_STRING = 0x1E;
constexpr uint8_t TAG_SEQUENCE = 0x30;
constexpr uint8_t TAG_SET = 0x31;
constexpr uint8_t TAG_CONTEXT_0 = 0x80;
constexpr uint8_t TAG_CONTEXT_0_CONSTRUCTED = 0xA0;

// Keeps der::encode of a boolean apart from the integer overload.
struct Boolean
{
    explicit Boolean(bool v) : value(v) {}
    bool value;
};

zs::Bytes encode();                                   // NULL
zs::Bytes encode(Boolean value);                      // BOOLEAN
zs::Bytes encode(uint64_t value);                     // non-negative INTEGER
// Contents of the DER INTEGER of an unsigned value: fewest bytes, 00 in front of a top bit.
zs::Bytes unsignedIntegerContents(uint64_t value);
zs::Bytes encodeBinaryInt(const zs::Bytes& contents); // INTEGER with the contents as given
zs::Bytes encode(std::string_view text);              // UTF8String
zs::Bytes encodeString(Asn1Tag tag, std::string_view text);
zs::Bytes encode(const zs::Bytes& bytes);                     // OCTET STRING
zs::Bytes encode(const zs::Bytes& bytes, uint8_t unusedBits); // BIT STRING
zs::Bytes encode(const std::vector<zs::Bytes>& encodings);    // SEQUENCE
zs::Bytes encode(const DerSet& encodings);       // SET, in byte-wise order
zs::Bytes encode(const ObjectIdentifier& oid);                // empty for the empty identifier
// Tag and length octets of an element with contents of the length: for elements written piece by
// piece.
zs::Bytes header(uint8_t tag, uint64_t length);
// Replace the tag byte by [0] constructed / [0] primitive; no new element is wrapped around.
zs::Bytes encodeExplicit(const zs::Bytes& encoding);
zs::Bytes encodeImplicit(const zs::Bytes& encoding);

zs::Bytes getBinaryInt(const zs::Bytes& encoding);
zs::Bytes getOctetString(const zs::Bytes& encoding);
zs::Bytes getBitString(const zs::Bytes& encoding);
ObjectIdentifier getObjectIdentifier(const zs::Bytes& encoding);
std::vector<zs::Bytes> getSequense(const zs::Bytes& encoding, bool allowEmpty);
DerSet getSet(const zs::Bytes& encoding);
// String value of any element as UTF-8: BMPString from UTF-16, other kinds as UTF-8 when valid,
// otherwise as Windows-1251.
std::string parseString(const zs::Bytes& encoding);
// The complete encodings of the consecutive elements that make up the bytes.
std::vector<zs::Bytes> readVector(const zs::Bytes& bytes, bool allowEmpty);

} // namespace der

namespace conv {

// Big-endian in the fewest bytes; 0 gives 00. No sign byte.
zs::Bytes int_to_binary(uint64_t value);
// Big-endian; only the first 8 bytes count; empty gives 0.
uint64_t binary_to_int(const zs::Bytes& bytes);
zs::Bytes bool_to_binary(bool value);

} // namespace conv
