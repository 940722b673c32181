// Certification request reader over arbitrary bytes, as DER and as PEM: only the request code's
// documented errors may come out (ParsePkcs10Error, Asn1DecodingError, UnknownAlgorithm,
// UnknownPublicKeyType, and std::invalid_argument of the PEM and Base64 readers).
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "pki/AlgorithmIds.h"
#include "pki/Pkcs10.h"
#include "pki/PublicKey.h"

namespace {

template <typename F> void expected(F&& f)
{
    try {
        f();
    } catch (const ParsePkcs10Error&) {
    } catch (const Asn1DecodingError&) {
    } catch (const UnknownAlgorithm&) {
    } catch (const UnknownPublicKeyType&) {
    }
}

void readRequest(const zs::Bytes& der)
{
    const Pkcs10 request(der);
    // A parsed request encodes and parses back to the same signed parts.
    const Pkcs10 again(request.derEncoding());
    if (again.certRequestInfo() != request.certRequestInfo() || again.signature() != request.signature() ||
        again.signAlgorithmOid() != request.signAlgorithmOid()) {
        __builtin_trap();
    }
    expected([&] { request.publicKeyInfo(); });
    expected([&] {
        const SubjectDN subject = request.subject();
        SubjectDNParser(subject).encode();
    });
    expected([&] {
        // Whatever was read can be written again (a key-usage mask out of range would throw here).
        der::getRequestedExtensions(Tlv(der::encode(request.extensions())).value());
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes input(data, data + size);
    expected([&] { readRequest(input); });
    if (pkcs10::isPemFormat(input)) {
        try {
            const zs::Bytes der = pkcs10::pem_to_der(input);
            expected([&] { readRequest(der); });
        } catch (const std::invalid_argument&) {
        }
    }
    return 0;
}
