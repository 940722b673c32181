// The signingCertificateV2 reader over arbitrary DER, and the client attribute conversion over
// arbitrary records. Documented outcomes: Asn1DecodingError, UnsupportedAlgorithm and the
// out-of-range error of a short ESSCertIDv2; IncorrectPKCS9Attribute, the invalid-argument errors
// of the hex and time readers and the out-of-range error of a too large INTEGER.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pki/AlgorithmIds.h"
#include "pki/CmsSignUtils.h"
#include "pki/DerEncoding.h"
#include "pki/Pkcs9.h"
#include "pki/Pkcs9Builders.h"

namespace {

void readEss(const zs::Bytes& der)
{
    try {
        const pkcs9::EssCertIdV2 record(der);
        // What was read is written again and reads back the same.
        const pkcs9::EssCertIdV2 again(record.derEncoding());
        if (again.hashAlgorithm != record.hashAlgorithm || again.digest != record.digest ||
            again.issuerSerial != record.issuerSerial) {
            __builtin_trap();
        }
    } catch (const Asn1DecodingError&) {
    } catch (const UnsupportedAlgorithm&) {
    } catch (const std::out_of_range&) {
    }
}

// Records: tag byte, OID text, 0, value text, 0; repeated.
void convertRecords(const uint8_t* data, size_t size)
{
    std::vector<Pkcs9Attribute> records;
    size_t pos = 0;
    while (pos < size) {
        Pkcs9Attribute record;
        record.tag = data[pos++];
        while (pos < size && data[pos] != 0) {
            record.oid.push_back(static_cast<char>(data[pos++]));
        }
        ++pos;
        while (pos < size && data[pos] != 0) {
            record.value.push_back(static_cast<char>(data[pos++]));
        }
        ++pos;
        records.push_back(record);
    }
    try {
        const pkcs9::Attributes attributes = parseSignedAttributes(records);
        // Every accepted set encodes, and its encoding parses.
        const zs::Bytes encoding = attributes.derEncoding();
        pkcs9::Attributes parsed(Tlv(encoding).value());
    } catch (const IncorrectPKCS9Attribute&) {
    } catch (const Asn1DecodingError&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    if (data[0] & 1) {
        readEss(zs::Bytes(data + 1, data + size));
    } else {
        convertRecords(data + 1, size - 1);
    }
    return 0;
}
