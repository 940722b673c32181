/* Hands the decoder's events to the two recognisers and keeps their common rules: the failed
 * state, the maximum depth, skipping under a pending state and the expected depth and tag. */
#include "module/asn01_parser.h"

#include <string.h>

static void recogniser_init(asn01_recogniser* r, const asn01_ops* ops)
{
    /* Zeroing leaves no pending state, no disabled steps and empty recogniser data before
       ops->init sets the starting state. */
    memset(r, 0, sizeof(*r));
    r->ops = ops;
    r->max_depth = ASN01_MAX_DEPTH;
    ops->init(r);
}

void asn01parser_init(asn01_parser* parser)
{
    recogniser_init(&parser->sign, &asn01sign_ops);
    recogniser_init(&parser->cert, &asn01cert_ops);
}

static void parse_tag(asn01_recogniser* r, const asn01_element* e)
{
    /* A failed recogniser ignores every later event. */
    if (r->state == ASN01_FAILED) {
        return;
    }
    const uint32_t c = (uint32_t)e->depth;
    /* A depth beyond max_depth fails. A step that skips contents may change max_depth, and it is
       restored to ASN01_MAX_DEPTH when the pending state is reached. */
    if (e->depth < 0 || c > r->max_depth) {
        r->state = ASN01_FAILED;
        return;
    }
    /* While a state is pending, deeper elements pass unseen and a shallower one fails. The first
       element at the pending depth becomes current and is then checked like any other. */
    if (r->pending != 0) {
        const uint32_t p = ASN01_DEPTH(r->pending);
        if (c > p) {
            return; /* inside the element being skipped */
        }
        if (c < p) {
            r->state = ASN01_FAILED;
            return;
        }
        r->state = r->pending;
        r->pending = 0;
        r->max_depth = ASN01_MAX_DEPTH;
    }
    /* The element must have exactly the depth and tag the state names, its step must not be
       disabled, and the recogniser's header op must accept it. */
    if (ASN01_DEPTH(r->state) != c || ASN01_TAG(r->state) != e->tag ||
        (r->disabled_steps & (1u << ASN01_STEP(r->state))) != 0 || r->ops->header(r, e) != 0) {
        r->state = ASN01_FAILED;
    }
}

void asn01parser_parse_tag(asn01_parser* parser, const asn01_element* e)
{
    parse_tag(&parser->sign, e);
    parse_tag(&parser->cert, e);
}

static void parse_value(asn01_recogniser* r, const asn01_element* e, uint32_t offset, const uint8_t* piece,
                        uint32_t length)
{
    if (r->state != ASN01_FAILED && r->ops->value != NULL && r->ops->value(r, e, offset, piece, length) != 0) {
        r->state = ASN01_FAILED;
    }
}

void asn01parser_parse_value(asn01_parser* parser, const asn01_element* e, uint32_t offset,
                             const uint8_t* piece, uint32_t length)
{
    parse_value(&parser->sign, e, offset, piece, length);
    parse_value(&parser->cert, e, offset, piece, length);
}

static void final(asn01_recogniser* r)
{
    if (r->state != ASN01_FAILED && r->ops->end != NULL && r->ops->end(r) != 0) {
        r->state = ASN01_FAILED;
    }
}

void asn01parser_final(asn01_parser* parser)
{
    final(&parser->sign);
    final(&parser->cert);
}

void asn01parser_halt(asn01_parser* parser)
{
    parser->sign.state = ASN01_FAILED;
    parser->cert.state = ASN01_FAILED;
}

int asn01_apply_step(asn01_recogniser* r, const asn01_element* e, const asn01_step* steps, uint32_t count)
{
    /* The step number in the state indexes the table. The check runs after next and pending are
       applied, so it sees the new state. */
    const uint32_t step = ASN01_STEP(r->state);
    if (step >= count) {
        return -1;
    }
    const asn01_step* s = &steps[step];
    if (s->next != 0) {
        r->state = s->next;
    }
    if (s->pending != 0) {
        r->pending = s->pending;
        r->max_depth = s->max_depth;
    }
    return s->check != NULL ? s->check(r, e) : 0;
}

bool asn01parser_check_OID(const asn01_element* e, const uint8_t* oid, uint32_t length)
{
    /* A value split across chunks (available below length) never matches, even when its first
       bytes agree. */
    return e->length == length && e->available == length && e->value != NULL &&
           memcmp(e->value, oid, length) == 0;
}
