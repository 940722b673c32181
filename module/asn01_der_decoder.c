/* The streaming DER decoder of the restricted-signing recognisers. */
#include "module/asn01_der_decoder.h"

#include <string.h>

#define CONSTRUCTED 0x20u

void asn01_der_decoder_init(asn01_der_decoder* decoder)
{
    /* Zeroing leaves depth 0 (expecting the top-level header), no carried header bytes, no current
       element and status ASN01_OK before the recognisers start. */
    memset(decoder, 0, sizeof(*decoder));
    asn01parser_init(&decoder->parser);
}

static int fail(asn01_der_decoder* d, int status)
{
    /* The status is sticky: every later append returns it, and halting the recognisers makes both
       report failure whatever they had matched so far. */
    d->status = status;
    asn01parser_halt(&d->parser);
    return status;
}

/* A header from the first n bytes: 1 when read, 0 when more bytes are needed, or the error. */
static int read_header(const uint8_t* p, size_t n, uint8_t* tag, uint32_t* header_length, uint32_t* length)
{
    if (n < 2) {
        return 0;
    }
    *tag = p[0];
    const uint8_t first = p[1];
    if ((first & 0x80u) == 0) {
        *header_length = 2;
        *length = first;
        return 1;
    }
    /* Long form: the low seven bits count the length bytes that follow. For example, 0x82 0x01
       0x00 gives count 2, length 256 and a 4-byte header. */
    const uint32_t count = first & 0x7Fu;
    if (count == 0 || count > 4) {
        return ASN01_E_MALFORMED; /* indefinite, or longer than 32 bits */
    }
    if (n < 2 + count) {
        return 0;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        value = (value << 8) | p[2 + i];
    }
    if (value < 0x80) {
        return ASN01_E_MALFORMED; /* the long form is for long lengths only */
    }
    *header_length = 2 + count;
    *length = value;
    return 1;
}

/* Fits the new element into its parent and opens its contents: 0 or the error. */
static int place(asn01_der_decoder* d, const asn01_element* e)
{
    /* A constructed element of length 0 has no contents to open, so it is closed at once like a
       primitive one. */
    const int constructed = (e->tag & CONSTRUCTED) != 0 && e->length > 0;
    if (e->depth == 0) {
        if (constructed) {
            /* remaining[k] counts the content bytes still to come at depth k, and each child's
               header and value are subtracted from it. */
            d->remaining[1] = e->length;
            d->depth = 1;
        } else {
            d->depth = -1;
        }
        return 0;
    }
    const int at = e->depth;
    const uint64_t total = (uint64_t)e->header_length + e->length;
    /* A child must fit inside its parent's unread contents. With remaining[1] = 7, a child 02 01
       05 takes 3 and leaves 4, while an 8-byte child fails. */
    if (total > d->remaining[at]) {
        return ASN01_E_MALFORMED;
    }
    d->remaining[at] -= (uint32_t)total;
    if (constructed) {
        /* remaining has ASN01_MAX_DEPTH + 1 entries, so opening a level below ASN01_MAX_DEPTH has
           no slot and fails. */
        if (at >= ASN01_MAX_DEPTH) {
            return ASN01_E_MALFORMED;
        }
        d->remaining[at + 1] = e->length;
        d->depth = at + 1;
        return 0;
    }
    /* A closed element may also finish its parent and that parent's parents, so climb while their
       counts are 0. Reaching depth 0 means the top element is complete, and any further byte is an
       error. */
    int outer = at;
    while (outer >= 1 && d->remaining[outer] == 0) {
        --outer;
    }
    d->depth = outer >= 1 ? outer : -1;
    return 0;
}

int asn01_der_decoder_append(asn01_der_decoder* d, const uint8_t* data, size_t length)
{
    if (d->status != ASN01_OK) {
        return d->status;
    }
    if (data == NULL && length > 0) {
        return fail(d, ASN01_E_MALFORMED);
    }
    while (length > 0) {
        asn01_element* e = &d->current;
        /* Value bytes of a primitive element come first, possibly over several chunks. The offset
           is how many bytes the recognisers have already been given. */
        if (e->remaining > 0) {
            const uint32_t n = length < e->remaining ? (uint32_t)length : e->remaining;
            asn01parser_parse_value(&d->parser, e, e->length - e->remaining, data, n);
            e->remaining -= n;
            data += n;
            length -= n;
            continue;
        }
        if (d->depth == -1) {
            return fail(d, ASN01_E_MALFORMED); /* bytes after the top-level element */
        }
        /* A header, completed from the carry when one was split. */
        uint8_t joined[ASN01_HEADER_MAX];
        const uint8_t* p = data;
        size_t have = length;
        const uint32_t carried = d->carry_length;
        if (carried > 0) {
            /* At most ASN01_HEADER_MAX bytes are joined, which is enough for any header
               read_header accepts. */
            const size_t take = length < ASN01_HEADER_MAX - carried ? length : ASN01_HEADER_MAX - carried;
            memcpy(joined, d->carry, carried);
            memcpy(joined + carried, data, take);
            p = joined;
            have = carried + take;
        }
        uint8_t tag = 0;
        uint32_t header_length = 0, value_length = 0;
        const int read = read_header(p, have, &tag, &header_length, &value_length);
        if (read < 0) {
            return fail(d, read);
        }
        if (read == 0) {
            /* Fewer than ASN01_HEADER_MAX bytes in all: keep them for the next chunk. */
            memcpy(d->carry, p, have);
            d->carry_length = (uint32_t)have;
            return ASN01_OK;
        }
        d->carry_length = 0;
        /* Only the header bytes that came from this chunk are skipped. For example, a carried tag
           byte plus 82 01 00 here gives header_length 4 and advances data by 3. */
        data += header_length - carried;
        length -= header_length - carried;

        e->depth = d->depth;
        e->tag = tag;
        e->header_length = header_length;
        e->length = value_length;
        /* Constructed elements have no value of their own; their children arrive as headers. */
        e->remaining = (tag & CONSTRUCTED) != 0 ? 0 : value_length;
        /* value points into this call's chunk and available counts the value bytes it holds there.
           The same bytes are delivered again through parse_value on the next pass of the loop. */
        e->value = data;
        e->available = length < value_length ? (uint32_t)length : value_length;
        /* place runs before the recognisers see the header, so an element that overflows its
           parent or nests too deep fails the decoding without reaching them. */
        const int placed = place(d, e);
        if (placed != 0) {
            return fail(d, placed);
        }
        asn01parser_parse_tag(&d->parser, e);
    }
    return ASN01_OK;
}

int asn01_der_decoder_final(asn01_der_decoder* d, const uint8_t* data, size_t length)
{
    const int status = asn01_der_decoder_append(d, data, length);
    if (status != ASN01_OK) {
        return status;
    }
    /* Complete means the top element has closed (depth -1), no partial header is carried and no
       primitive value is still owed bytes. */
    if (d->depth != -1 || d->carry_length != 0 || d->current.remaining != 0) {
        return fail(d, ASN01_E_MALFORMED);
    }
    /* Only a complete decoding gives the recognisers their end event. The status then becomes
       ASN01_FINISHED, so further appends return it. */
    asn01parser_final(&d->parser);
    d->status = ASN01_FINISHED;
    return ASN01_OK;
}
