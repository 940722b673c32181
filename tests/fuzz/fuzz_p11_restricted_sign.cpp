// Restricted signing (sign_asn01_data) over an arbitrary DER element and arbitrary card answers, in
// process. Input: byte 0 picks the digest (mod 3) and bit 7 the key container (0 or 1); bytes 1-2
// the element's length (little-endian, cut to what is there); then the element; the rest are the
// card's answers, each a length byte and that many bytes, taken in turn (then 90 00).
// Allowed: any status. An element that is not exactly one DER element fails with 0x9130, one that
// is neither signed attributes nor a request body with 0x6A80, and the card is asked nothing for
// either; a signature is never reported past the room given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "module/asn01_der_decoder.h"
#include "module/sign_restricted.h"
#include "tests/module/p11/AnswerScript.h"
#include "tests/module/p11/FakePcsc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 8192) {
        return 0;
    }
    static const CK_MECHANISM_TYPE digests[] = {CKM_GOSTR3411, CKM_GOSTR3411_12_256, CKM_GOSTR3411_12_512};
    const CK_MECHANISM_TYPE digest = digests[(data[0] & 0x7F) % 3];
    const int index = data[0] >> 7;
    size_t length = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8;
    if (length > size - 3) {
        length = size - 3;
    }
    const uint8_t* element = data + 3;

    vardo_test::FakePcsc fake;
    fake.activeProtocol = SCARD_PROTOCOL_T1;
    vardo_test::AnswerScript answers(element + length, size - 3 - length);
    fake.card = [&](const std::vector<uint8_t>&) { return answers.next(); };
    sc_ctx ctx{};
    if (sc_connect("Fuzz Reader 00 00", "T1", &ctx) != 0) {
        std::abort();
    }
    const int connectTransmits = fake.transmits;
    uint8_t signature[256];
    size_t signatureLength = sizeof(signature);
    const err_code rc = sign_asn01_data(&ctx, index, digest, element, length, signature, &signatureLength);
    // What the recognisers make of the element on their own (card status words may share the
    // codes of the refusals, so the refusal is judged by this).
    asn01_der_decoder decoder;
    asn01_der_decoder_init(&decoder);
    const bool complete = asn01_der_decoder_final(&decoder, element, length) == ASN01_OK;
    const bool recognised =
        complete && (asn01sign_is_valid(&decoder.parser.sign) || asn01cert_is_valid(&decoder.parser.cert));
    if (!recognised && (fake.transmits != connectTransmits ||
                        rc != (complete ? ERR_SW_WRONG_DATA : ERR_RSIGN_NOT_RECOGNISED))) {
        std::abort();
    }
    if (rc == ERR_OK && signatureLength > sizeof(signature)) {
        std::abort();
    }
    if (fake.transmits > static_cast<int>(answers.size()) + 1200) {
        std::abort();
    }
    sc_disconnect(&ctx);
    return 0;
}
