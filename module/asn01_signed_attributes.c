/* The recogniser of CMS signed attributes: a SET OF Attribute holding exactly one content-type and
 * one message-digest attribute. Attribute values are not examined. */
#include "module/asn01_parser.h"

#include <stddef.h>

const uint8_t AttrContentTypeOID[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};
const uint8_t AttrMessageDigestOID[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};

enum {
    SIGN_SET = 0,       /* the SET OF Attribute */
    SIGN_ATTRIBUTE = 1, /* an Attribute SEQUENCE */
    SIGN_TYPE = 2,      /* its type OID */
    SIGN_VALUES = 3,    /* its value SET */
};

#define NEXT_ATTRIBUTE ASN01_STATE(SIGN_ATTRIBUTE, 1, 0x30)

static void sign_init(asn01_recogniser* r)
{
    r->state = ASN01_STATE(SIGN_SET, 0, 0x31);
    r->data.sign.flags = 0;
}

/* Sets the flag of a known attribute type; a type seen twice fails. */
static int note_type(asn01_recogniser* r, const asn01_element* e)
{
    /* A type split between chunks cannot be told: fail rather than miss a repeated one. */
    if (e->available != e->length) {
        return -1;
    }
    uint32_t flag = 0;
    if (asn01parser_check_OID(e, AttrContentTypeOID, sizeof(AttrContentTypeOID))) {
        flag = ASN01_ATTR_CONTENT_TYPE;
    } else if (asn01parser_check_OID(e, AttrMessageDigestOID, sizeof(AttrMessageDigestOID))) {
        flag = ASN01_ATTR_MESSAGE_DIGEST;
    }
    if ((r->data.sign.flags & flag) != 0) {
        return -1;
    }
    r->data.sign.flags |= flag;
    return 0;
}

/* Step by step (state word: step, depth, tag). */
static const asn01_step sign_steps[] = {
    [SIGN_SET] = {NEXT_ATTRIBUTE, 0, 0, NULL},
    [SIGN_ATTRIBUTE] = {ASN01_STATE(SIGN_TYPE, 2, 0x06), 0, 0, NULL},
    [SIGN_TYPE] = {ASN01_STATE(SIGN_VALUES, 2, 0x31), 0, 0, note_type},
    /* The values are skipped; the next element at depth 1 is the next Attribute. */
    [SIGN_VALUES] = {0, NEXT_ATTRIBUTE, ASN01_MAX_DEPTH, NULL},
};

static int sign_header(asn01_recogniser* r, const asn01_element* e)
{
    return asn01_apply_step(r, e, sign_steps, sizeof(sign_steps) / sizeof(sign_steps[0]));
}

const asn01_ops asn01sign_ops = {sign_init, sign_header, NULL, NULL};

bool asn01sign_is_valid(const asn01_recogniser* r)
{
    const uint32_t both = ASN01_ATTR_CONTENT_TYPE | ASN01_ATTR_MESSAGE_DIGEST;
    return r->state != ASN01_FAILED && r->pending == NEXT_ATTRIBUTE && (r->data.sign.flags & both) == both;
}

const asn01_attr_set* asn01sign_get_attr_set(const asn01_recogniser* r)
{
    return &r->data.sign;
}
