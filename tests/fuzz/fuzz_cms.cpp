// CMS SignedData parser with its SignerInfo and signed-attribute parsers, over arbitrary bytes in
// each format. Only the parsers' own errors may come out; a parsed message must write itself back
// as a message that parses to the same bytes.
#include <cstddef>
#include <cstdint>

#include "pki/AlgorithmIds.h"
#include "pki/CmsErrors.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9.h"
#include "pki/Tlv.h"
#include "pki/X509.h"

namespace {

void exercise(const zs::Bytes& input, pkcs7::Format format)
{
    const Pkcs7 message(input, format);
    for (const auto& signer : message.signerInfos()) {
        for (const auto f : {pkcs7::VELMO, pkcs7::STANDARD, pkcs7::MESSAGE_PRO}) {
            if (pkcs7::exchangeHalves(signer.signature(f)) != signer.signature(pkcs7::VELMO) &&
                signer.signature(f) != signer.signature(pkcs7::VELMO)) {
                __builtin_trap();
            }
        }
        signer.attributes().derEncoding();
        try {
            signer.digest();
        } catch (const pkcs9::SingleValuedException&) {
        }
        // Re-encoding a parsed signer as a new one must give a SignerInfo that parses again.
        const SignerInfo again(signer.derEncoding(pkcs7::VELMO), message.certificates(), pkcs7::VELMO);
        if (again.signature(pkcs7::VELMO) != signer.signature(pkcs7::VELMO) ||
            again.serial() != signer.serial()) {
            __builtin_trap();
        }
    }
    message.content();
    const zs::Bytes written = message.derEncoding(true);
    if (Pkcs7(written, format).derEncoding(true) != written) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zs::Bytes input(data, data + size);
    for (const auto format : {pkcs7::VELMO, pkcs7::STANDARD, pkcs7::MESSAGE_PRO}) {
        try {
            exercise(input, format);
        } catch (const ParseCmsContainerError&) {
        } catch (const Asn1DecodingError&) {
        } catch (const UnsupportedAlgorithm&) {
        } catch (const IncorrectPKCS9Attribute&) {
        }
    }
    return 0;
}
