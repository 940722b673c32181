// Self-signed certificate from arbitrary request bytes: the first byte gives the length of the serial
// (at most 9 bytes) that follows it, the rest is the DER request. Only the request code's documented
// errors may come out; a certificate that is built must read back as written.
#include <cstddef>
#include <cstdint>

#include "pki/AlgorithmIds.h"
#include "pki/DerEncoding.h"
#include "pki/Pkcs10.h"
#include "pki/PublicKey.h"
#include "pki/TbsCertificate.h"
#include "pki/X509.h"

namespace {

void issue(const zs::Bytes& request, const zs::Bytes& serial)
{
    const ValidityPeriod validity{Asn1Time(std::string_view("250101000000Z")),
                                  Asn1Time(std::string_view("20510101000000Z"))};
    const TbsCertificate tbs(request, serial, validity);
    const zs::Bytes tbsDer = tbs.derEncoding();
    const X509 certificate(X509::defaultCertId(), tbs, der::encode(zs::Bytes{0x01, 0x02}, 0));
    const zs::Bytes stored = tbs.serialNumber();
    if (certificate.tbsCertificate() != tbsDer || certificate.serial() != stored || stored.empty() ||
        (stored[0] & 0x80) != 0 || tbs.getSubjectKeyIdentyfier().size() != 20 ||
        certificate.version() != zs::Bytes{0x02}) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const size_t serialLength = data[0] % 10 < size - 1 ? data[0] % 10 : size - 1;
    const zs::Bytes serial(data + 1, data + 1 + serialLength);
    const zs::Bytes request(data + 1 + serialLength, data + size);
    try {
        issue(request, serial);
    } catch (const ParsePkcs10Error&) {
    } catch (const Asn1DecodingError&) {
    } catch (const UnknownAlgorithm&) {
    } catch (const UnsupportedAlgorithm&) {
    } catch (const UnknownPublicKeyType&) {
    }
    return 0;
}
