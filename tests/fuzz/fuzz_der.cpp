// DER reader, OID decoder and the algorithm lookups over arbitrary bytes: only Asn1DecodingError
// and UnknownAlgorithm may come out.
#include <cstddef>
#include <cstdint>

#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"

namespace {

void walk(const zs::Bytes& encoding, int depth)
{
    if (depth > 8) {
        return;
    }
    const Tlv tlv(encoding);
    if (tlv.data().size() > encoding.size()) {
        __builtin_trap();
    }
    switch (tlv.tag()) {
    case 0x30:
    case 0x31:
    case 0xA0:
    case 0xA3:
        for (const auto& item : der::readVector(tlv.value(), true)) {
            try {
                walk(item, depth + 1);
            } catch (const Asn1DecodingError&) {
            }
        }
        break;
    case 0x06: {
        const ObjectIdentifier oid = der::getObjectIdentifier(encoding);
        // A decoded identifier must encode and decode back to the same text.
        if (der::getObjectIdentifier(der::encode(oid)) != oid) {
            __builtin_trap();
        }
        break;
    }
    case 0x03:
        der::getBitString(encoding);
        break;
    default:
        der::parseString(encoding);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes input(data, data + size);
    try {
        walk(input, 0);
    } catch (const Asn1DecodingError&) {
    }
    try {
        der::getSet(input);
    } catch (const Asn1DecodingError&) {
    }
    try {
        findSignAlgorithmId(input);
    } catch (const UnknownAlgorithm&) {
    }
    try {
        findDigestAlgorithmId(input);
    } catch (const UnknownAlgorithm&) {
    }
    findTagValue(0x96, input, size > 0 ? data[0] : 0);
    return 0;
}
