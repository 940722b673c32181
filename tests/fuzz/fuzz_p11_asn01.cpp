// The DER decoder of restricted signing and its two recognisers over arbitrary bytes, decoded
// whole and again in chunks whose sizes come from the input. Allowed results: decoder status 0 or
// ASN01_E_MALFORMED, the same for both decodings (a split header is carried, so chunking does not
// change the structure); a recogniser valid after the chunked decoding is valid after the whole
// one with the same key (an element the chunking splits may only make it fail). A valid request
// has a key of 0, 64 or 128 bytes by its algorithm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "module/asn01_der_decoder.h"

namespace {

struct Result
{
    int status;
    bool sign;
    bool cert;
    uint32_t alg;
    uint32_t keyLength;
    const uint8_t* key;
};

Result finish(asn01_der_decoder& d, int status)
{
    const uint8_t* key = nullptr;
    const uint32_t keyLength = asn01cert_get_pubkey(&d.parser.cert, &key);
    return {status, asn01sign_is_valid(&d.parser.sign), asn01cert_is_valid(&d.parser.cert),
            asn01cert_get_pubkey_alg(&d.parser.cert), keyLength, key};
}

void check(const Result& r)
{
    if (r.status != ASN01_OK && r.status != ASN01_E_MALFORMED)
        std::abort();
    if (r.status != ASN01_OK && (r.sign || r.cert))
        std::abort();
    if (r.sign && r.cert)
        std::abort(); // a SET and a SEQUENCE at the top at once
    const uint32_t expected = r.alg == 3 ? 128 : (r.alg == 1 || r.alg == 2) ? 64 : 0;
    if (r.alg > 3 || r.keyLength != expected || (r.keyLength == 0) != (r.key == nullptr))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 8192)
        return 0;
    // The first byte seeds the chunk sizes (1..16 bytes, or 0 for a single-byte chunking).
    const uint8_t seed = data[0];
    const uint8_t* der = data + 1;
    const size_t length = size - 1;

    asn01_der_decoder whole;
    asn01_der_decoder_init(&whole);
    const Result w = finish(whole, asn01_der_decoder_final(&whole, der, length));
    check(w);

    asn01_der_decoder chunked;
    asn01_der_decoder_init(&chunked);
    size_t at = 0;
    uint32_t state = seed;
    int status = ASN01_OK;
    while (at < length && status == ASN01_OK) {
        state = state * 1103515245u + 12345u;
        size_t piece = seed == 0 ? 1 : 1 + (state >> 16) % 16;
        if (piece > length - at)
            piece = length - at;
        status = asn01_der_decoder_append(&chunked, der + at, piece);
        at += piece;
    }
    if (status == ASN01_OK)
        status = asn01_der_decoder_final(&chunked, nullptr, 0);
    const Result c = finish(chunked, status);
    check(c);
    if (c.status != w.status)
        std::abort();
    if ((c.sign && !w.sign) || (c.cert && !w.cert))
        std::abort();
    if (c.cert && (c.alg != w.alg || c.keyLength != w.keyLength ||
                   (c.keyLength != 0 && std::memcmp(c.key, w.key, c.keyLength) != 0)))
        std::abort();
    // Finished or failed: later chunks return the status at once.
    if (asn01_der_decoder_append(&whole, der, length) != (w.status == ASN01_OK ? ASN01_FINISHED : w.status))
        std::abort();
    return 0;
}
