#ifndef GTC_INTERNAL_H
#define GTC_INTERNAL_H
/* Shared by the core's sources: the curve rows and the libcrypto group built from one. */

#include <openssl/bn.h>
#include <openssl/ec.h>

#include "gost_testcore.h"

struct gtc_curve
{
    int param_id; /* CryptoCom parameter id, 0 for the test set */
    const char* oid;
    const char* digest_oid; /* digestParamSet written beside the curve; NULL: none */
    size_t size;
    const char* p;
    const char* a;
    const char* b;
    const char* q;
    const char* x;
    const char* y;
    unsigned cofactor;
};

/* The group with its generator, or NULL. Freed with EC_GROUP_free. */
EC_GROUP* gtc_group_new(const gtc_curve* curve, BN_CTX* ctx);

#endif
