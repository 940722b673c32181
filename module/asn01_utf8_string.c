/* The UTF-8 to UTF-16 accumulator. */
#include "module/asn01_utf8_string.h"

#include <limits.h>
#include <string.h>

void asn01_utf8_string_init(asn01_utf8_string* s, uint16_t* out, size_t capacity)
{
    memset(s, 0, sizeof(*s));
    s->out = out;
    /* Without a buffer the capacity is 0, so emit and finish both report ASN01_UTF8_FULL. */
    s->capacity = out != NULL ? capacity : 0;
}

static int fail(asn01_utf8_string* s, int status)
{
    s->status = status;
    return status;
}

/* Length of the sequence a lead byte starts: 1 to 3, or the error. */
static int sequence_length(uint8_t lead)
{
    if (lead < 0x80) {
        return 1;
    }
    /* C0 and C1 could only start overlong two-byte forms, so two-byte leads start at C2 and every
       two-byte unit is at least 0x80. */
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return ASN01_UTF8_TOO_LONG;
    }
    return ASN01_UTF8_INVALID; /* a continuation byte, C0, C1 or F5 and above */
}

/* The unit of a complete sequence, or the error. */
static int decode(const uint8_t* b, int n, uint16_t* unit)
{
    if (n == 1) {
        *unit = b[0];
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        if ((b[i] & 0xC0) != 0x80) {
            return ASN01_UTF8_INVALID;
        }
    }
    if (n == 2) {
        *unit = (uint16_t)(((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu));
        return 0;
    }
    /* For example, E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC. Values below 0x800 are overlong
       and D800 to DFFF are surrogates, so both are rejected. */
    const uint32_t cp = ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return ASN01_UTF8_INVALID;
    }
    *unit = (uint16_t)cp;
    return 0;
}

static int emit(asn01_utf8_string* s, uint16_t unit)
{
    /* One unit stays free for the terminating 0. */
    if (s->count + 1 >= s->capacity) {
        /* With capacity 4, units fill indexes 0 to 2; a fourth unit would leave no room for the 0
           and fails. */
        return fail(s, ASN01_UTF8_FULL);
    }
    s->out[s->count++] = unit;
    return 0;
}

int asn01_utf8_string_append(asn01_utf8_string* s, const uint8_t* data, size_t length)
{
    if (s->status != 0) {
        return s->status;
    }
    if (data == NULL && length > 0) {
        return fail(s, ASN01_UTF8_INVALID);
    }
    for (size_t i = 0; i < length; ++i) {
        const uint8_t byte = data[i];
        /* A byte arriving with nothing carried starts a sequence and fixes how many bytes it
           needs. Later bytes must be continuation bytes of the form 10xxxxxx. */
        if (s->carry_length == 0) {
            const int n = sequence_length(byte);
            if (n < 0) {
                return fail(s, n);
            }
            s->needed = (uint8_t)n;
        } else if ((byte & 0xC0) != 0x80) {
            return fail(s, ASN01_UTF8_INVALID);
        }
        s->carry[s->carry_length++] = byte;
        if (s->carry_length == s->needed) {
            uint16_t unit = 0;
            const int rc = decode(s->carry, s->needed, &unit);
            /* The carry is emptied before the result is checked, so a rejected sequence leaves
               nothing carried. */
            s->carry_length = 0;
            if (rc != 0) {
                return fail(s, rc);
            }
            if (emit(s, unit) != 0) {
                return s->status;
            }
        }
    }
    return 0;
}

static int finish(asn01_utf8_string* s, int ignore_trailing)
{
    if (s->status != 0) {
        return s->status;
    }
    if (s->carry_length != 0 && !ignore_trailing) {
        return fail(s, ASN01_UTF8_INVALID);
    }
    s->carry_length = 0;
    /* count must also fit the int result, and the terminating 0 goes at index count. */
    if (s->count >= s->capacity || s->count > INT_MAX) {
        return fail(s, ASN01_UTF8_FULL);
    }
    s->out[s->count] = 0;
    return (int)s->count;
}

int asn01_utf8_string_final(asn01_utf8_string* s)
{
    return finish(s, 0);
}

int asn01_utf8_string_final_ignore_trailing(asn01_utf8_string* s)
{
    return finish(s, 1);
}
