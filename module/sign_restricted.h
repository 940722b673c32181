#ifndef VARDO_SIGN_RESTRICTED_H
#define VARDO_SIGN_RESTRICTED_H
/*
 * Restricted signing: the card signs the host's hash of one DER element only when it is a set of
 * CMS signed attributes (content type and message digest) or the CertificationRequestInfo of the
 * signing key itself.
 */

#include <stddef.h>
#include <stdint.h>

#include "module/cryptoki.h"
#include "module/errors.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sc_ctx;

/*
 * Hashes data with digest (CKM_GOSTR3411, CKM_GOSTR3411_12_256 or CKM_GOSTR3411_12_512) and has
 * key container index of the card sign it; out receives the card's r || s, *out_length is its room
 * on entry and the signature length on return. Takes asn01_mutex for the recognisers.
 * ERR_RSIGN_NOT_RECOGNISED: not exactly one DER element; 0x6A80: neither form; 0x699B: the request's
 * key algorithm does not go with the digest; 0x6A95: the request names another key.
 */
err_code sign_asn01_data(struct sc_ctx* card, int index, CK_MECHANISM_TYPE digest, const uint8_t* data,
                         size_t length, uint8_t* out, size_t* out_length);

#ifdef __cplusplus
}
#endif

#endif
