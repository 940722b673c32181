#ifndef VARDO_ASN01_DER_DECODER_H
#define VARDO_ASN01_DER_DECODER_H
/*
 * A streaming DER decoder that walks one TLV structure once, chunk by chunk, and hands every
 * element header and primitive value to the two recognisers of asn01_parser.h. Definite lengths
 * only, at most ASN01_MAX_DEPTH levels below the top. The record lives on the caller's stack and
 * allocates nothing; restricted signing uses it under asn01_mutex.
 */

#include <stddef.h>
#include <stdint.h>

#include "module/asn01_parser.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ASN01_OK 0
#define ASN01_E_MALFORMED (-2) /* not one complete DER element */
#define ASN01_FINISHED (-3)    /* decoded; the recognisers have seen the end */

/* Tag, one length byte and at most four more. */
#define ASN01_HEADER_MAX 6

typedef struct asn01_der_decoder {
    uint8_t carry[ASN01_HEADER_MAX]; /* a header split between chunks */
    uint32_t carry_length;
    int status;
    uint32_t remaining[ASN01_MAX_DEPTH + 1]; /* content bytes left at depths 1..20 */
    int depth;                               /* 0 = top level, -1 once it is complete */
    asn01_element current;
    asn01_parser parser;
} asn01_der_decoder;

void asn01_der_decoder_init(asn01_der_decoder* decoder);
/* Decodes one more chunk: 0, or the status (negative) once decoding has failed or finished. */
int asn01_der_decoder_append(asn01_der_decoder* decoder, const uint8_t* data, size_t length);
/* The last chunk: 0 when everything appended is exactly one complete element (the status becomes
 * ASN01_FINISHED), else the status; a decoding that ends early fails with ASN01_E_MALFORMED. */
int asn01_der_decoder_final(asn01_der_decoder* decoder, const uint8_t* data, size_t length);

#ifdef __cplusplus
}
#endif

#endif
