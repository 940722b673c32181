/* Restricted signing: one DER element recognised as CMS signed attributes or as the certification
 * request body of the signing key, hashed on the host and signed by the card. */
#include "module/sign_restricted.h"

#include <string.h>

#include "module/app.h"
#include "module/asn01_der_decoder.h"
#include "module/crypto/digest.h"
#include "module/crypto_state.h"
#include "module/globals.h"
#include "module/intermediate.h"
#include "module/mutex.h"

/* Room for the card's public key in check_request; this size goes to inter_get_pub_key as the
   room, and the key length comes back in card_key_length. */
#define PUBLIC_KEY_ROOM 256u

/* The digest that goes with each key algorithm of a certification request. */
static const struct {
    uint32_t alg;
    CK_MECHANISM_TYPE digest;
} request_digests[] = {
    {ASN01_ALG_GOST2001, CKM_GOSTR3411},
    {ASN01_ALG_GOST2012_256, CKM_GOSTR3411_12_256},
    {ASN01_ALG_GOST2012_512, CKM_GOSTR3411_12_512},
};

/* A recognised request must carry the signing key and an algorithm that goes with the digest. */
static err_code check_request(const asn01_recogniser* cert, struct sc_ctx* card, int index, CK_MECHANISM_TYPE digest)
{
    /* The table is searched for the exact pair of key algorithm and digest. For example, an
       ASN01_ALG_GOST2012_256 key with CKM_GOSTR3411 matches no row and gives
       ERR_RSIGN_WRONG_DIGEST. */
    const uint32_t alg = asn01cert_get_pubkey_alg(cert);
    size_t row = 0;
    while (row < sizeof(request_digests) / sizeof(request_digests[0]) &&
           (request_digests[row].alg != alg || request_digests[row].digest != digest))
        ++row;
    if (row == sizeof(request_digests) / sizeof(request_digests[0]))
        return ERR_RSIGN_WRONG_DIGEST;
    uint8_t card_key[PUBLIC_KEY_ROOM];
    size_t card_key_length = sizeof(card_key);
    /* card_key_length goes in as the room and comes back as the key length, and the comparison
       below uses that length. */
    if (inter_get_pub_key(card, index, card_key, &card_key_length) != ERR_OK)
        return ERR_APP_PUBLIC_KEY;
    const uint8_t* request_key = NULL;
    const uint32_t request_key_length = asn01cert_get_pubkey(cert, &request_key);
    /* The length and every byte must agree, so a request naming any other key, including one of a
       different encoded length, is refused. */
    if (request_key_length != card_key_length || memcmp(request_key, card_key, card_key_length) != 0)
        return ERR_RSIGN_OTHER_KEY;
    return ERR_OK;
}

/* The digest of data, reversed into the card's byte order. */
static err_code hash_reversed(CK_MECHANISM_TYPE digest, const uint8_t* data, size_t length, uint8_t* hash,
                              CK_ULONG* hash_length)
{
    /* The state is freed on every path once allocated, including a failed init, before any result
       is returned. */
    digest_state* state = digest_state_alloc();
    if (state == NULL)
        return ERR_RSIGN_DIGEST_ALLOC;
    err_code rc = ERR_OK;
    uint8_t straight[DIGEST_MAX_LENGTH];
    CK_ULONG n = sizeof(straight);
    if (digest_state_init(state, digest, NULL, 0) != CKR_OK)
        rc = ERR_RSIGN_DIGEST_INIT;
    else if (digest_state_update(state, data, length) != CKR_OK || digest_state_dofinal(state, straight, &n) != CKR_OK)
        rc = ERR_MISSING;
    digest_state_free(&state);
    if (rc != ERR_OK)
        return rc;
    /* The digest is written out backwards. With n = 32, straight[31] becomes hash[0]. hash must
       hold DIGEST_MAX_LENGTH bytes, as the buffer in sign_asn01_data does. */
    for (CK_ULONG i = 0; i < n; ++i)
        hash[i] = straight[n - 1 - i];
    *hash_length = n;
    return ERR_OK;
}

/* Everything before the card operation, under asn01_mutex. */
static err_code recognise_and_hash(struct sc_ctx* card, int index, CK_MECHANISM_TYPE digest, const uint8_t* data,
                                   size_t length, uint8_t* hash, CK_ULONG* hash_length)
{
    asn01_der_decoder decoder;
    asn01_der_decoder_init(&decoder);
    /* The decoder gets the whole buffer in one final call. Any result but ASN01_OK ends here and
       nothing is hashed. */
    if (asn01_der_decoder_final(&decoder, data, length) != ASN01_OK)
        return ERR_RSIGN_NOT_RECOGNISED;
    /* Signed attributes go straight to hashing. Only the request form is checked against the
       digest and the card's own key. */
    if (!asn01sign_is_valid(&decoder.parser.sign)) {
        if (!asn01cert_is_valid(&decoder.parser.cert))
            return ERR_SW_WRONG_DATA;
        const err_code rc = check_request(&decoder.parser.cert, card, index, digest);
        if (rc != ERR_OK)
            return rc;
    }
    /* The hash covers exactly the bytes the recognisers accepted. */
    return hash_reversed(digest, data, length, hash, hash_length);
}

err_code sign_asn01_data(struct sc_ctx* card, int index, CK_MECHANISM_TYPE digest, const uint8_t* data,
                         size_t length, uint8_t* out, size_t* out_length)
{
    /* With data NULL, the recognisers and the digest get this non-null pointer and a length of 0. */
    static const uint8_t nothing[1] = {0};
    const int locking = is_use_mutex();
    /* asn01_mutex covers only recognition and hashing; the card operation at the end runs after it
       is released. A failed lock gives ERR_MISSING. */
    if (locking && lock_mutex(asn01_mutex) != CKR_OK)
        return ERR_MISSING;
    uint8_t hash[DIGEST_MAX_LENGTH];
    CK_ULONG hash_length = 0;
    const err_code rc =
        recognise_and_hash(card, index, digest, data != NULL ? data : nothing, data != NULL ? length : 0, hash, &hash_length);
    if (locking)
        unlock_mutex(asn01_mutex);
    if (rc != ERR_OK)
        return rc;
    /* out and *out_length are passed to app_sign_hash unchanged. */
    return app_sign_hash(card, index, hash, hash_length, out, out_length);
}
