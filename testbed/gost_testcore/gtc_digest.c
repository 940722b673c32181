/* GOST R 34.11-94 and GOST R 34.11-2012 digests through librhash, in rhash's (conventional) order. */

#include <pthread.h>
#include <rhash.h>
#include <stdlib.h>

#include "gost_testcore.h"

struct gtc_digest
{
    rhash ctx;
    gtc_digest_id id;
};

static unsigned rhash_id(gtc_digest_id id)
{
    switch (id) {
    case GTC_GOST94_TEST:
        return RHASH_GOST94;
    case GTC_GOST94_CRYPTOPRO:
        return RHASH_GOST94_CRYPTOPRO;
    case GTC_STREEBOG_256:
        return RHASH_GOST12_256;
    case GTC_STREEBOG_512:
        return RHASH_GOST12_512;
    }
    return 0;
}

size_t gtc_digest_size(gtc_digest_id id)
{
    return id == GTC_STREEBOG_512 ? 64 : rhash_id(id) != 0 ? 32 : 0;
}

gtc_digest* gtc_digest_new(gtc_digest_id id)
{
    const unsigned hash = rhash_id(id);
    if (hash == 0) {
        return NULL;
    }
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, rhash_library_init);
    gtc_digest* digest = malloc(sizeof(*digest));
    if (digest == NULL) {
        return NULL;
    }
    digest->ctx = rhash_init(hash);
    digest->id = id;
    if (digest->ctx == NULL) {
        free(digest);
        return NULL;
    }
    return digest;
}

gtc_status gtc_digest_update(gtc_digest* digest, const uint8_t* data, size_t size)
{
    if (digest == NULL || (data == NULL && size != 0)) {
        return GTC_ERR_ARGS;
    }
    return size == 0 || rhash_update(digest->ctx, data, size) == 0 ? GTC_OK : GTC_ERR_CRYPTO;
}

gtc_status gtc_digest_final(gtc_digest* digest, uint8_t* out)
{
    if (digest == NULL || out == NULL) {
        return GTC_ERR_ARGS;
    }
    const int failed = rhash_final(digest->ctx, out);
    rhash_reset(digest->ctx);
    return failed == 0 ? GTC_OK : GTC_ERR_CRYPTO;
}

void gtc_digest_free(gtc_digest* digest)
{
    if (digest != NULL) {
        rhash_free(digest->ctx);
        free(digest);
    }
}

gtc_status gtc_digest_once(gtc_digest_id id, const uint8_t* data, size_t size, uint8_t* out)
{
    gtc_digest* digest = gtc_digest_new(id);
    if (digest == NULL) {
        return rhash_id(id) == 0 ? GTC_ERR_ARGS : GTC_ERR_CRYPTO;
    }
    gtc_status status = gtc_digest_update(digest, data, size);
    if (status == GTC_OK) {
        status = gtc_digest_final(digest, out);
    }
    gtc_digest_free(digest);
    return status;
}
