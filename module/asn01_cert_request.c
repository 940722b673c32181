/* The recogniser of a PKCS#10 CertificationRequestInfo with a GOST public key, which it copies. */
#include "module/asn01_parser.h"

#include <string.h>

const uint8_t GOSTR3410_2001_OID[6] = {0x2A, 0x85, 0x03, 0x02, 0x02, 0x13};
const uint8_t GOSTR3410_2012_256_OID[8] = {0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x01, 0x01};
const uint8_t GOSTR3410_2012_512_OID[8] = {0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x01, 0x02};

enum {
    CERT_INFO = 0,       /* CertificationRequestInfo SEQUENCE */
    CERT_VERSION = 1,    /* version INTEGER */
    CERT_SUBJECT = 2,    /* subject Name */
    CERT_SPKI = 3,       /* SubjectPublicKeyInfo */
    CERT_ALGORITHM = 4,  /* AlgorithmIdentifier */
    CERT_ALG_OID = 5,    /* its OID */
    CERT_KEY = 6,        /* subjectPublicKey BIT STRING */
    CERT_ATTRIBUTES = 7, /* [0] attributes */
    CERT_ATTRIBUTE = 8,  /* one attribute */
};

#define KEY_STATE ASN01_STATE(CERT_KEY, 2, 0x03)
#define ATTRIBUTE_STATE ASN01_STATE(CERT_ATTRIBUTE, 2, 0x30)

/* The BIT STRING values a key of each algorithm may have: a prefix, then the key. */
typedef struct key_form {
    uint32_t alg;
    uint32_t value_length;
    uint8_t prefix_length;
    uint8_t prefix[4];
} key_form;

static const key_form key_forms[] = {
    {ASN01_ALG_GOST2001, 67, 3, {0x00, 0x04, 0x40}},
    {ASN01_ALG_GOST2012_256, 67, 3, {0x00, 0x04, 0x40}},
    {ASN01_ALG_GOST2012_512, 128, 0, {0}},
    {ASN01_ALG_GOST2012_512, 129, 1, {0x00}},
    {ASN01_ALG_GOST2012_512, 132, 4, {0x00, 0x04, 0x81, 0x80}},
};

static const key_form* find_form(uint32_t alg, uint32_t value_length)
{
    for (size_t i = 0; i < sizeof(key_forms) / sizeof(key_forms[0]); ++i) {
        if (key_forms[i].alg == alg && key_forms[i].value_length == value_length) {
            return &key_forms[i];
        }
    }
    return NULL;
}

static void cert_init(asn01_recogniser* r)
{
    r->state = ASN01_STATE(CERT_INFO, 0, 0x30);
    memset(&r->data.cert, 0, sizeof(r->data.cert));
}

static uint32_t algorithm_of(const asn01_element* e)
{
    if (asn01parser_check_OID(e, GOSTR3410_2001_OID, sizeof(GOSTR3410_2001_OID))) {
        return ASN01_ALG_GOST2001;
    }
    if (asn01parser_check_OID(e, GOSTR3410_2012_256_OID, sizeof(GOSTR3410_2012_256_OID))) {
        return ASN01_ALG_GOST2012_256;
    }
    if (asn01parser_check_OID(e, GOSTR3410_2012_512_OID, sizeof(GOSTR3410_2012_512_OID))) {
        return ASN01_ALG_GOST2012_512;
    }
    return ASN01_ALG_UNKNOWN;
}

static int note_algorithm(asn01_recogniser* r, const asn01_element* e)
{
    r->data.cert.alg = algorithm_of(e);
    return e->available == e->length ? 0 : -1; /* an OID split between chunks is not read */
}

static int check_key_length(asn01_recogniser* r, const asn01_element* e)
{
    return r->data.cert.alg == ASN01_ALG_UNKNOWN || find_form(r->data.cert.alg, e->length) != NULL ? 0 : -1;
}

/* Step by step (state word: step, depth, tag). */
static const asn01_step cert_steps[] = {
    [CERT_INFO] = {ASN01_STATE(CERT_VERSION, 1, 0x02), 0, 0, NULL},
    [CERT_VERSION] = {ASN01_STATE(CERT_SUBJECT, 1, 0x30), 0, 0, NULL},
    /* The Name's contents are skipped. */
    [CERT_SUBJECT] = {0, ASN01_STATE(CERT_SPKI, 1, 0x30), ASN01_MAX_DEPTH, NULL},
    [CERT_SPKI] = {ASN01_STATE(CERT_ALGORITHM, 2, 0x30), 0, 0, NULL},
    [CERT_ALGORITHM] = {ASN01_STATE(CERT_ALG_OID, 3, 0x06), 0, 0, NULL},
    /* The parameters are skipped; the next element at depth 2 must be the key. */
    [CERT_ALG_OID] = {0, KEY_STATE, ASN01_MAX_DEPTH, note_algorithm},
    /* Nothing may follow inside SubjectPublicKeyInfo: the [0] attributes come next. */
    [CERT_KEY] = {0, ASN01_STATE(CERT_ATTRIBUTES, 1, 0xA0), 1, check_key_length},
    [CERT_ATTRIBUTES] = {ATTRIBUTE_STATE, 0, 0, NULL},
    [CERT_ATTRIBUTE] = {0, ATTRIBUTE_STATE, ASN01_MAX_DEPTH, NULL},
};

static int cert_header(asn01_recogniser* r, const asn01_element* e)
{
    return asn01_apply_step(r, e, cert_steps, sizeof(cert_steps) / sizeof(cert_steps[0]));
}

/* The key's BIT STRING, in pieces: the prefix must match, the rest is the key. */
static int cert_value(asn01_recogniser* r, const asn01_element* e, uint32_t offset, const uint8_t* piece,
                      uint32_t length)
{
    if (r->state != KEY_STATE || e->tag != 0x03 || r->data.cert.alg == ASN01_ALG_UNKNOWN) {
        return 0;
    }
    const key_form* form = find_form(r->data.cert.alg, e->length);
    if (form == NULL || offset > e->length || length > e->length - offset) {
        return -1;
    }
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t at = offset + i;
        if (at < form->prefix_length) {
            if (piece[i] != form->prefix[at]) {
                return -1;
            }
        } else {
            r->data.cert.key[at - form->prefix_length] = piece[i];
        }
    }
    return 0;
}

const asn01_ops asn01cert_ops = {cert_init, cert_header, cert_value, NULL};

bool asn01cert_is_valid(const asn01_recogniser* r)
{
    return r->state == ATTRIBUTE_STATE;
}

uint32_t asn01cert_get_pubkey(const asn01_recogniser* r, const uint8_t** key)
{
    uint32_t length = 0;
    switch (r->data.cert.alg) {
    case ASN01_ALG_GOST2001:
    case ASN01_ALG_GOST2012_256:
        length = 64;
        break;
    case ASN01_ALG_GOST2012_512:
        length = 128;
        break;
    default:
        break;
    }
    if (key != NULL) {
        *key = length != 0 ? r->data.cert.key : NULL;
    }
    return length;
}

uint32_t asn01cert_get_pubkey_alg(const asn01_recogniser* r)
{
    return r->data.cert.alg;
}
