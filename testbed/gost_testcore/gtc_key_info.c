/* GOST private keys as PKCS#8 PrivateKeyInfo and public keys as SubjectPublicKeyInfo (RFC 4491,
 * RFC 9215 layout): parameters SEQUENCE { curve OID, digest OID (optional) }, the private key as
 * OCTET STRING { OCTET STRING (d little-endian) }, the public key as BIT STRING { OCTET STRING
 * (X little-endian || Y little-endian) }. */

#include <stdlib.h>
#include <string.h>

#include "gtc_internal.h"

#define DER_MAX 512

typedef struct der_buf
{
    uint8_t data[DER_MAX];
    size_t size;
    int failed;
} der_buf;

static void put(der_buf* out, const uint8_t* data, size_t size)
{
    if (out->failed || out->size + size > DER_MAX) {
        out->failed = 1;
        return;
    }
    memcpy(out->data + out->size, data, size);
    out->size += size;
}

static void put_tlv(der_buf* out, uint8_t tag, const uint8_t* content, size_t size)
{
    uint8_t head[4] = {tag};
    size_t head_size = 2;
    if (size < 0x80) {
        head[1] = (uint8_t)size;
    } else if (size < 0x100) {
        head[1] = 0x81;
        head[2] = (uint8_t)size;
        head_size = 3;
    } else {
        head[1] = 0x82;
        head[2] = (uint8_t)(size >> 8);
        head[3] = (uint8_t)size;
        head_size = 4;
    }
    put(out, head, head_size);
    put(out, content, size);
}

static void put_buf(der_buf* out, uint8_t tag, const der_buf* content)
{
    if (content->failed) {
        out->failed = 1;
        return;
    }
    put_tlv(out, tag, content->data, content->size);
}

static void put_oid(der_buf* out, const char* dotted)
{
    uint8_t content[32];
    size_t size = 0;
    unsigned long arcs[16];
    size_t count = 0;
    const char* at = dotted;
    while (*at != '\0' && count < 16) {
        char* end = NULL;
        arcs[count++] = strtoul(at, &end, 10);
        at = *end == '.' ? end + 1 : end;
    }
    if (count < 2) {
        out->failed = 1;
        return;
    }
    arcs[1] += arcs[0] * 40;
    for (size_t i = 1; i < count; ++i) {
        uint8_t base128[8];
        size_t n = 0;
        unsigned long value = arcs[i];
        do {
            base128[n++] = (uint8_t)(value & 0x7F);
            value >>= 7;
        } while (value != 0);
        while (n > 0 && size < sizeof(content)) {
            --n;
            content[size++] = (uint8_t)(base128[n] | (n > 0 ? 0x80 : 0));
        }
    }
    put_tlv(out, 0x06, content, size);
}

static void reverse_into(uint8_t* out, const uint8_t* in, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        out[i] = in[size - 1 - i];
    }
}

static const char* algorithm_oid(gtc_algorithm algorithm, const gtc_curve* curve)
{
    switch (algorithm) {
    case GTC_GOST2001:
        return curve->size == 32 ? "1.2.643.2.2.19" : NULL;
    case GTC_GOST2012_256:
        return curve->size == 32 ? "1.2.643.7.1.1.1.1" : NULL;
    case GTC_GOST2012_512:
        return curve->size == 64 ? "1.2.643.7.1.1.1.2" : NULL;
    }
    return NULL;
}

static void put_algorithm(der_buf* out, gtc_algorithm algorithm, const gtc_curve* curve, const char* oid)
{
    der_buf params = {.size = 0};
    put_oid(&params, curve->oid);
    if (algorithm == GTC_GOST2001 && curve->digest_oid != NULL) {
        put_oid(&params, curve->digest_oid);
    } else if (algorithm == GTC_GOST2012_256 && curve->digest_oid != NULL) {
        put_oid(&params, "1.2.643.7.1.1.2.2");
    }
    der_buf identifier = {.size = 0};
    put_oid(&identifier, oid);
    put_buf(&identifier, 0x30, &params);
    put_buf(out, 0x30, &identifier);
}

static gtc_status finish(const der_buf* der, uint8_t* out, size_t* size)
{
    if (der->failed) {
        return GTC_ERR_CRYPTO;
    }
    if (der->size > *size) {
        return GTC_ERR_ARGS;
    }
    memcpy(out, der->data, der->size);
    *size = der->size;
    return GTC_OK;
}

gtc_status gtc_private_key_info(gtc_algorithm algorithm, const gtc_curve* curve, const uint8_t* d,
                                uint8_t* out, size_t* size)
{
    const char* oid = curve != NULL ? algorithm_oid(algorithm, curve) : NULL;
    if (oid == NULL || d == NULL || out == NULL || size == NULL) {
        return GTC_ERR_ARGS;
    }
    uint8_t little[GTC_MAX_SIZE];
    reverse_into(little, d, curve->size);
    der_buf key = {.size = 0};
    put_tlv(&key, 0x04, little, curve->size);
    der_buf body = {.size = 0};
    const uint8_t version[] = {0x00};
    put_tlv(&body, 0x02, version, sizeof(version));
    put_algorithm(&body, algorithm, curve, oid);
    put_buf(&body, 0x04, &key);
    der_buf info = {.size = 0};
    put_buf(&info, 0x30, &body);
    const gtc_status status = finish(&info, out, size);
    memset(little, 0, sizeof(little));
    memset(&key, 0, sizeof(key));
    memset(&body, 0, sizeof(body));
    memset(&info, 0, sizeof(info));
    return status;
}

gtc_status gtc_subject_public_key_info(gtc_algorithm algorithm, const gtc_curve* curve, const uint8_t* xy,
                                       uint8_t* out, size_t* size)
{
    const char* oid = curve != NULL ? algorithm_oid(algorithm, curve) : NULL;
    if (oid == NULL || xy == NULL || out == NULL || size == NULL) {
        return GTC_ERR_ARGS;
    }
    uint8_t little[2 * GTC_MAX_SIZE];
    reverse_into(little, xy, curve->size);
    reverse_into(little + curve->size, xy + curve->size, curve->size);
    der_buf point = {.size = 0};
    const uint8_t unused_bits = 0;
    put(&point, &unused_bits, 1);
    put_tlv(&point, 0x04, little, 2 * curve->size);
    der_buf body = {.size = 0};
    put_algorithm(&body, algorithm, curve, oid);
    put_buf(&body, 0x03, &point);
    der_buf info = {.size = 0};
    put_buf(&info, 0x30, &body);
    return finish(&info, out, size);
}
