// Every accessor of a certificate parsed from arbitrary bytes: only the documented errors may come out.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "pki/AlgorithmIds.h"
#include "pki/Gost3410ECParams.h"
#include "pki/Tlv.h"
#include "pki/X509.h"

namespace {

template <typename F> void expectDocumented(F f)
{
    try {
        f();
    } catch (const Asn1DecodingError&) {
    } catch (const X509ParseError&) {
    } catch (const UnknownAlgorithm&) {
    } catch (const std::invalid_argument&) { // a time of the wrong shape ("ASN1-001002")
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const X509 cert(zs::Bytes(data, data + size));
    cert.version();
    cert.serial();
    cert.algorithm();
    cert.issuerName();
    cert.subjectName();
    expectDocumented([&] { cert.tbsVersion(); });
    expectDocumented([&] { cert.issuer(); });
    expectDocumented([&] { cert.subject(); });
    expectDocumented([&] {
        const ValidityPeriod validity = cert.validityPeriod();
        validity.notBefore.calendareDate();
        (void)(validity.notBefore < validity.notAfter);
    });
    expectDocumented([&] { cert.signAlgorithm(); });
    expectDocumented([&] { cert.gost3410ParamsOid(); });
    expectDocumented([&] { cert.gost3410ParamsName(); });
    expectDocumented([&] { cert.gostPublicKey(KeyByteOrder::STORE); });
    expectDocumented([&] { cert.rsaPublicKey(); });
    expectDocumented([&] { cert.publicKey(KeyByteOrder::X509).derEncoding(); });
    expectDocumented([&] { cert.signature(); });
    expectDocumented([&] {
        const std::vector<zs::Bytes> tbs = cert.tbsCertInfo();
        TbsCertificate({}, {}, {}, {}, {}, {}, tbs.back()).getSubjectKeyIdentyfier();
    });
    return 0;
}
