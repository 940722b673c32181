#ifndef VARDO_ASN01_UTF8_STRING_H
#define VARDO_ASN01_UTF8_STRING_H
/*
 * UTF-8 text, chunk by chunk, into UTF-16 code units in a caller's buffer. One-, two- and
 * three-byte sequences only (the Basic Multilingual Plane); a character split between chunks is
 * carried. The record is the caller's, so accumulations in different threads do not meet.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ASN01_UTF8_INVALID (-2)  /* not UTF-8: a stray or missing continuation byte, an overlong form, a surrogate */
#define ASN01_UTF8_FULL (-3)     /* the output (with its terminating 0) does not fit */
#define ASN01_UTF8_TOO_LONG (-4) /* a character of four bytes, beyond what is carried */

typedef struct asn01_utf8_string {
    uint16_t* out;
    size_t capacity; /* units, the terminating 0 included */
    size_t count;
    uint8_t carry[3];
    uint8_t carry_length;
    uint8_t needed; /* bytes of the carried character */
    int status;
} asn01_utf8_string;

void asn01_utf8_string_init(asn01_utf8_string* s, uint16_t* out, size_t capacity);
/* 0, or the error (kept: later calls return it). */
int asn01_utf8_string_append(asn01_utf8_string* s, const uint8_t* data, size_t length);
/* Writes the terminating 0 and returns the number of units before it; a character left incomplete
 * is ASN01_UTF8_INVALID. */
int asn01_utf8_string_final(asn01_utf8_string* s);
/* The same, dropping a character left incomplete at the end. */
int asn01_utf8_string_final_ignore_trailing(asn01_utf8_string* s);

#ifdef __cplusplus
}
#endif

#endif
