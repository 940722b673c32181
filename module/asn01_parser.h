#ifndef VARDO_ASN01_PARSER_H
#define VARDO_ASN01_PARSER_H
/*
 * Shape recognisers fed by the streaming DER decoder (asn01_der_decoder.h). A recogniser is a small
 * state machine over the element headers and primitive values the decoder hands it: it follows one
 * expected shape or falls into a failed state, after which it ignores everything. It builds no tree
 * and allocates nothing.
 *
 * The state word: bits 0-7 the tag the next element must have, bits 8-15 its depth (0 = top
 * level), bits 16-20 the step number. A pending state (0 = none) is the next expected element while
 * the contents of the current one are skipped: deeper elements pass unseen, the first element back
 * at the pending depth must match it.
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ASN01_STATE(step, depth, tag) (((uint32_t)(step) << 16) | ((uint32_t)(depth) << 8) | (uint32_t)(tag))
#define ASN01_STEP(state) (((state) >> 16) & 0x1Fu)
#define ASN01_DEPTH(state) (((state) >> 8) & 0xFFu)
#define ASN01_TAG(state) ((state) & 0xFFu)
#define ASN01_FAILED 0xFFFFFFFFu
#define ASN01_MAX_DEPTH 20

/* One element as the decoder found it. */
typedef struct asn01_element {
    int depth;
    uint8_t tag;
    uint32_t header_length;
    uint32_t length;        /* value bytes */
    uint32_t remaining;     /* value bytes of a primitive element not yet delivered */
    const uint8_t* value;   /* the value in the chunk that held the header */
    uint32_t available;     /* value bytes at value (fewer than length when the chunk ends first) */
} asn01_element;

/* The signed-attributes recogniser's record: which attribute types it saw. */
#define ASN01_ATTR_CONTENT_TYPE 2u
#define ASN01_ATTR_MESSAGE_DIGEST 4u
typedef struct asn01_attr_set {
    uint32_t flags;
} asn01_attr_set;

/* The public-key algorithm of a certification request. */
enum asn01_pubkey_alg {
    ASN01_ALG_UNKNOWN = 0,
    ASN01_ALG_GOST2001 = 1,
    ASN01_ALG_GOST2012_256 = 2,
    ASN01_ALG_GOST2012_512 = 3,
};
#define ASN01_PUBKEY_MAX 128

typedef struct asn01_cert_data {
    uint32_t alg;
    uint8_t key[ASN01_PUBKEY_MAX];
} asn01_cert_data;

typedef struct asn01_recogniser asn01_recogniser;

/* What a recogniser does with the decoder's events; a non-zero result fails it. value and end
 * may be null (nothing to do). */
typedef struct asn01_ops {
    void (*init)(asn01_recogniser* r);
    int (*header)(asn01_recogniser* r, const asn01_element* e);
    /* piece: length bytes of e's value starting at offset. */
    int (*value)(asn01_recogniser* r, const asn01_element* e, uint32_t offset, const uint8_t* piece,
                 uint32_t length);
    int (*end)(asn01_recogniser* r);
} asn01_ops;

struct asn01_recogniser {
    uint32_t state;
    uint32_t pending;
    uint32_t max_depth;
    uint32_t disabled_steps; /* mask; always 0 in this module */
    union {
        asn01_attr_set sign;
        asn01_cert_data cert;
    } data;
    const asn01_ops* ops;
};

/* The two recognisers the decoder runs side by side. */
typedef struct asn01_parser {
    asn01_recogniser sign;
    asn01_recogniser cert;
} asn01_parser;

extern const asn01_ops asn01sign_ops;
extern const asn01_ops asn01cert_ops;

/* OID contents (no tag and length). */
extern const uint8_t AttrContentTypeOID[9];
extern const uint8_t AttrMessageDigestOID[9];
extern const uint8_t GOSTR3410_2001_OID[6];
extern const uint8_t GOSTR3410_2012_256_OID[8];
extern const uint8_t GOSTR3410_2012_512_OID[8];

/* One step of a recogniser's shape: what follows the element it expects. next (when not 0) is the
 * new state; pending (when not 0) skips the element's contents until that state, with max_depth
 * as the deepest element allowed meanwhile; check (optional) reads the element. */
typedef struct asn01_step {
    uint32_t next;
    uint32_t pending;
    uint32_t max_depth;
    int (*check)(asn01_recogniser* r, const asn01_element* e);
} asn01_step;

/* The header operation of a recogniser over its table of steps: a step outside it fails. */
int asn01_apply_step(asn01_recogniser* r, const asn01_element* e, const asn01_step* steps, uint32_t count);

void asn01parser_init(asn01_parser* parser);
/* One element header to both recognisers. */
void asn01parser_parse_tag(asn01_parser* parser, const asn01_element* e);
/* length bytes of e's value, starting at offset, to both recognisers. */
void asn01parser_parse_value(asn01_parser* parser, const asn01_element* e, uint32_t offset,
                             const uint8_t* piece, uint32_t length);
/* The end of a complete decoding to both recognisers. */
void asn01parser_final(asn01_parser* parser);
/* Both recognisers fail. */
void asn01parser_halt(asn01_parser* parser);
/* True when e's whole value is at hand and equals the bytes. */
bool asn01parser_check_OID(const asn01_element* e, const uint8_t* oid, uint32_t length);

/* A DER SET OF Attribute with exactly one content-type and one message-digest attribute. */
bool asn01sign_is_valid(const asn01_recogniser* r);
const asn01_attr_set* asn01sign_get_attr_set(const asn01_recogniser* r);

/* A CertificationRequestInfo: version, subject, a SubjectPublicKeyInfo of exactly algorithm and
 * key, then the [0] attributes and nothing after them. */
bool asn01cert_is_valid(const asn01_recogniser* r);
/* The key length (64 for algorithms 1 and 2, 128 for 3, 0 otherwise) and *key at the key (null for
 * 0). */
uint32_t asn01cert_get_pubkey(const asn01_recogniser* r, const uint8_t** key);
uint32_t asn01cert_get_pubkey_alg(const asn01_recogniser* r);

#ifdef __cplusplus
}
#endif

#endif
